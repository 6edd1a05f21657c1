// Engine clock. Every time the engine and the main program read (whole-second
// time stamps, floating seconds, microseconds) comes from one process-wide
// clock, and every sleep goes through the same object. The default clock is the
// monotonic system clock; tests install a ManualClock, whose time moves only when
// told (or when code sleeps on it), so frame timing, idle throttling and
// watchdogs run without waiting.
//
// Timer pinning (off until library start-up copies the processor detection's
// decision in; on for processors whose per-core counters drift apart): the
// system clock then reads on processor 0 and gives the calling thread its own
// processors back afterwards.
#pragma once

#include <atomic>
#include <cstdint>

namespace Pyx {

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since an arbitrary fixed origin; never goes backwards.
    virtual uint64_t NowUs() = 0;
    // Blocks the calling thread for the given milliseconds (0 yields).
    virtual void SleepMs(uint32_t ms) = 0;
};

// A clock for tests and tools: starts at the given time and moves only through
// Advance / SetUs, or by the length of each sleep taken on it. Thread-safe.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t startUs = 0) : now_(startUs) {}
    uint64_t NowUs() override { return now_.load(); }
    void SleepMs(uint32_t ms) override;
    void Advance(double seconds);
    void AdvanceUs(uint64_t us) { now_.fetch_add(us); }
    void SetUs(uint64_t us) { now_.store(us); }
    // Sleeps taken so far and their total length.
    uint64_t SleepCount() const { return sleeps_.load(); }
    uint64_t SleptMs() const { return sleptMs_.load(); }

private:
    std::atomic<uint64_t> now_;
    std::atomic<uint64_t> sleeps_{0};
    std::atomic<uint64_t> sleptMs_{0};
};

class Time {
public:
    // Whole seconds as a 64-bit count.
    static uint64_t TimeStamp();
    // Seconds with fractions.
    static double GetSeconds();
    // Microseconds.
    static uint64_t Us();
    // Sleeps through the current clock.
    static void Sleep(uint32_t ms);

    // Installs a clock (not owned; it must outlive its use). Null puts back the
    // system clock. Returns the clock that was installed before.
    static Clock* SetClock(Clock* clock);
    static Clock& GetClock();

    static void SetTimerPinning(bool pin);
    static bool GetTimerPinning();
};

// Installs a clock for the lifetime of the object and restores the previous one.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(Time::SetClock(&clock)) {}
    ~ScopedClock() { Time::SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace Pyx
