#include "Pyx/PyxBasis/PyxClock.h"

#include <atomic>
#include <cerrno>
#include <sched.h>
#include <time.h>

namespace Pyx {

namespace {

// The monotonic clock counts nanoseconds whatever its resolution; a constant
// frequency is ready before any static initialiser takes a time.
constexpr int64_t g_frequency = 1000000000;
std::atomic<bool> g_pinning{false};

uint64_t ReadCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Runs `read` on processor 0 and gives the calling thread its own processors
// back afterwards; reads in place when the thread may not move there.
uint64_t ReadPinned() {
    for (size_t cpus = 1024; cpus <= (size_t{1} << 20); cpus *= 2) {
        cpu_set_t* old = CPU_ALLOC(cpus);
        if (!old) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, old);
        if (sched_getaffinity(0, size, old) != 0) {
            CPU_FREE(old);
            if (errno == EINVAL) continue;
            break;
        }
        cpu_set_t* first = CPU_ALLOC(cpus);
        if (!first) {
            CPU_FREE(old);
            break;
        }
        CPU_ZERO_S(size, first);
        CPU_SET_S(0, size, first);
        const bool moved = sched_setaffinity(0, size, first) == 0;
        const uint64_t value = ReadCounter();
        if (moved) sched_setaffinity(0, size, old);
        CPU_FREE(first);
        CPU_FREE(old);
        return value;
    }
    return ReadCounter();
}

}  // namespace

uint64_t Time::TimeStamp() { return g_pinning.load(std::memory_order_relaxed) ? ReadPinned() : ReadCounter(); }

double Time::GetSeconds() { return static_cast<double>(TimeStamp()) / static_cast<double>(g_frequency); }

int64_t Time::GetFrequency() { return g_frequency; }

void Time::SetTimerPinning(bool pin) { g_pinning.store(pin, std::memory_order_relaxed); }

bool Time::GetTimerPinning() { return g_pinning.load(std::memory_order_relaxed); }

}  // namespace Pyx
