#include "standins/PyxCore/PyxApp.h"

#include <atomic>
#include <cstdlib>

#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxCore/PyxTask.h"

namespace Pyx {

namespace {

std::atomic<App*> g_app{nullptr};

// A test seam of the engine stand-in: with VELMORA_CLOCK_RATE=<n> (n > 1) in the
// environment, the application's time runs n times as fast as the system's (and its
// sleeps are n times shorter), so a program test sees the program's timed work (an
// autosave due after minutes) without waiting for it. Time stays continuous where the
// clock is installed.
class ScaledClock : public Clock {
public:
    ScaledClock(Clock& base, double rate) : base_(base), rate_(rate), origin_(base.NowUs()) {}
    uint64_t NowUs() override {
        const uint64_t now = base_.NowUs();
        return origin_ + static_cast<uint64_t>(static_cast<double>(now - origin_) * rate_);
    }
    void SleepMs(uint32_t ms) override { base_.SleepMs(static_cast<uint32_t>(ms / rate_)); }

private:
    Clock& base_;
    double rate_;
    uint64_t origin_;
};

void InstallClockRate() {
    const char* text = std::getenv("VELMORA_CLOCK_RATE");
    if (!text) return;
    char* end = nullptr;
    const double rate = std::strtod(text, &end);
    if (end == text || *end != 0 || !(rate > 1.0) || rate > 1000.0) return;
    static ScaledClock clock(Time::GetClock(), rate);
    Time::SetClock(&clock);
}

// Delivers the queued events on the main thread, first in every frame.
class EventPumpTask : public Task {
public:
    EventPumpTask() : Task(PString(u"EventThreadManager"), -1000.0f, true) {}
    UpdateCode Update(float) override {
        EventSystem::GetSingleton()->ProcessQueue();
        return UpdateContinue;
    }
};

}  // namespace

App::App() = default;

App::~App() {
    pump_.reset();
    if (initialised_) {
        App* self = this;
        g_app.compare_exchange_strong(self, nullptr);
        if (GetTaskManager()->GetOS() == &os_)
            GetTaskManager()->SetOS(nullptr);
    }
}

App* App::Get() { return g_app.load(); }

bool App::Init(const PString& name, const PString& commandLine, void* instance, void* parentWindow) {
    if (initialised_)
        return false;
    App* expected = nullptr;
    if (!g_app.compare_exchange_strong(expected, this))
        return false;
    initialised_ = true;
    InstallClockRate();
    name_ = name;
    os_.GetOptions().Init(name.View(), commandLine.View());
    os_.SetInstance(instance);
    EventSystem::StaticInit();
    EventSystem::GetSingleton()->SetMainThread();
    GetTaskManager()->SetOS(&os_);
    pump_ = std::make_unique<EventPumpTask>();
    GetTaskManager()->SetBackground(pump_.get(), true);
    return true;
}

void App::Quit(int32_t exitCode) {
    quit_ = true;
    exitCode_ = exitCode;
}

int32_t App::Main(bool) {
    if (!initialised_)
        return -1;
    TaskManager* tm = GetTaskManager();
    double last = Time::GetSeconds() - frameTime_;
    while (!quit_) {
        double start = Time::GetSeconds();
        float dt = static_cast<float>(start - last);
        last = start;
        ++frames_;
        if (tm->Step(dt) == 0)
            break;
        double spent = Time::GetSeconds() - start;
        if (spent < frameTime_)
            Time::Sleep(static_cast<uint32_t>((frameTime_ - spent) * 1000.0 + 0.5));
    }
    return exitCode_;
}

}  // namespace Pyx
