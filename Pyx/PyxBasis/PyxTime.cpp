#include "Pyx/PyxBasis/PyxTime.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace Pyx {

namespace {

class SystemClock : public Clock {
public:
    uint64_t NowUs() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }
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
    now_.fetch_add(static_cast<uint64_t>(ms) * 1000u);
}

void ManualClock::Advance(double seconds) {
    if (!(seconds > 0.0))
        return;
    now_.fetch_add(static_cast<uint64_t>(std::llround(seconds * 1e6)));
}

Clock& Time::GetClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : System();
}

Clock* Time::SetClock(Clock* clock) { return g_clock.exchange(clock, std::memory_order_acq_rel); }

uint64_t Time::Us() { return GetClock().NowUs(); }
uint64_t Time::TimeStamp() { return Us() / 1000000u; }
double Time::GetSeconds() { return static_cast<double>(Us()) / 1e6; }
void Time::Sleep(uint32_t ms) { GetClock().SleepMs(ms); }

}  // namespace Pyx
