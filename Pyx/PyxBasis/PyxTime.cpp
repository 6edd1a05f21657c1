/*
 * Supplies time and sleeping through one replaceable clock. Time's readings and sleeps go through
 * GetClock, which picks the installed clock or, when there is none, a system clock built on
 * steady_clock. The installed clock and the pinning flag are process-wide atomics, and pinning
 * matters only to the system clock.
 */
#include "Pyx/PyxBasis/PyxTime.h"

#include "Pyx/PyxBasis/PyxAffinity.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace Pyx {

namespace {

std::atomic<bool> g_pinning{false};

uint64_t SteadyUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Reads on processor 0 and gives the calling thread its processors back; reads
// in place when the thread may not move there.
uint64_t PinnedUs() {
    AffinitySet own, first;
    // The thread's own set must be read before the move, or there would be nothing to restore.
    if (!own.Read(0) || !first.Read(0) || !first.AssignMask(1) || !first.Apply(0)) return SteadyUs();
    const uint64_t now = SteadyUs();
    own.Apply(0);
    return now;
}

class SystemClock : public Clock {
public:
    uint64_t NowUs() override { return g_pinning.load(std::memory_order_relaxed) ? PinnedUs() : SteadyUs(); }
    void SleepMs(uint32_t ms) override {
        if (ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

SystemClock& System() {
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

void ManualClock::SleepMs(uint32_t ms) {
    sleeps_.fetch_add(1);
    sleptMs_.fetch_add(ms);
    // Widened before multiplying, as 32 bits would wrap from 4294968 ms.
    now_.fetch_add(static_cast<uint64_t>(ms) * 1000u);
}

void ManualClock::Advance(double seconds) {
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!(seconds > 0.0))
        return;
    now_.fetch_add(static_cast<uint64_t>(std::llround(seconds * 1e6)));
}

Clock& Time::GetClock() {
    // Pairs with the exchange in SetClock: a thread that sees the new pointer also sees the
    // clock's construction.
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : System();
}

Clock* Time::SetClock(Clock* clock) { return g_clock.exchange(clock, std::memory_order_acq_rel); }

uint64_t Time::Us() { return GetClock().NowUs(); }
uint64_t Time::TimeStamp() { return Us() / 1000000u; }
double Time::GetSeconds() { return static_cast<double>(Us()) / 1e6; }
void Time::Sleep(uint32_t ms) { GetClock().SleepMs(ms); }


void Time::SetTimerPinning(bool pin) { g_pinning.store(pin, std::memory_order_relaxed); }
bool Time::GetTimerPinning() { return g_pinning.load(std::memory_order_relaxed); }

}  // namespace Pyx
