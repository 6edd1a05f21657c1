#include "standins/PyxCore/PyxApp.h"

#include <atomic>

#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxCore/PyxTask.h"

namespace Pyx {

namespace {

std::atomic<App*> g_app{nullptr};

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
