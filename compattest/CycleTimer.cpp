/*
 * Measures elapsed ticks as the gap between two counter reads, less the cost of an empty
 * start-and-read pair timed once during construction.
 */
#include "compattest/CycleTimer.h"

#include <x86intrin.h>

namespace velmora::compat {

uint64_t CycleTimer::ReadProcessorCounter() { return __rdtsc(); }

CycleTimer::CycleTimer(Counter counter) : counter_(std::move(counter)) {
    overhead_ = 0;
    Start();
    overhead_ = Elapsed();
}

uint64_t CycleTimer::Elapsed() const {
    uint64_t now = counter_();
    if (now < start_) return 0;
    uint64_t difference = now - start_;
    return difference < overhead_ ? 0 : difference - overhead_;
}

}  // namespace velmora::compat
