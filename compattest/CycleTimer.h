// CycleTimer: a stopwatch over the processor's time-stamp counter.
//
// Construction measures the overhead of one start-and-read (overhead := 0,
// Start, overhead := Elapsed). Elapsed is the counter now minus start minus the
// overhead; when the difference is below the overhead (or the counter went
// backwards) it is 0, never a wrapped-around huge count. The counter is a seam
// so tests can drive the timer.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora::compat {

class CycleTimer {
public:
    using Counter = std::function<uint64_t()>;
    // The processor's own counter.
    static uint64_t ReadProcessorCounter();

    explicit CycleTimer(Counter counter = ReadProcessorCounter);

    void Start() { start_ = counter_(); }
    uint64_t Elapsed() const;
    uint64_t Overhead() const { return overhead_; }

private:
    Counter counter_;
    uint64_t start_ = 0;
    uint64_t overhead_ = 0;
};

}  // namespace velmora::compat
