// The task loop stepped on a manual clock: frame times come from the clock and
// the loop's frame sleeps move the clock instead of waiting.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"

#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/PyxCore/PyxApp.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxCore/PyxEvent_testing.h"
#include "standins/PyxCore/PyxTask.h"

namespace {

using Pyx::PString;
using Pyx::Task;

// Scripted task: Init answers come from a list (R = resume and answer true),
// Update answers 2 after `frames` updates; every call is logged.
class ScriptedTask : public Task {
public:
    ScriptedTask(const char16_t* name, float priority, std::vector<char> inits, int frames, std::vector<std::string>* log)
        : Task(PString(name), priority, true), inits_(std::move(inits)), frames_(frames), log_(log) {}
    bool Init(Pyx::OS* os) override {
        os_ = os;
        char a = calls_ < inits_.size() ? inits_[calls_] : 'T';
        ++calls_;
        log_->push_back(Pyx::N(GetName().View()) + ".Init");
        if (a == 'R')
            Resume();
        return a != 'F';
    }
    UpdateCode Update(float dt) override {
        dts.push_back(dt);
        log_->push_back(Pyx::N(GetName().View()) + ".Update");
        if (onUpdate)
            onUpdate(static_cast<int>(dts.size()));
        return static_cast<int>(dts.size()) >= frames_ ? UpdateDone : UpdateContinue;
    }
    void Done() override { log_->push_back(Pyx::N(GetName().View()) + ".Done"); }

    std::vector<float> dts;
    std::function<void(int)> onUpdate;
    Pyx::OS* os_ = nullptr;

private:
    std::vector<char> inits_;
    size_t calls_ = 0;
    int frames_;
    std::vector<std::string>* log_;
};

class TaskLoop : public ::testing::Test {
protected:
    Pyx::ManualClock clock{1'000'000'000};
    Pyx::ScopedClock useClock{clock};
    Pyx::App app;
    std::vector<std::string> log;
    void SetUp() override { ASSERT_TRUE(app.Init(PString(u"Tarnwick"), PString(u"-run_internal -splitPump"), nullptr, nullptr)); }
    void TearDown() override { Pyx::EventSystem::StaticShutdown(); }
};

TEST_F(TaskLoop, InitUntilDoneThenUpdatesThenDone) {
    struct Case {
        const char* label;
        std::vector<char> inits;
        int frames;
        std::vector<std::string> expected;
    } cases[] = {
        {"plain", {'T'}, 2, {"K.Init", "K.Update", "K.Update", "K.Done"}},
        {"resume_in_init_runs_init_again", {'R', 'T'}, 1, {"K.Init", "K.Init", "K.Update", "K.Done"}},
        {"failed_init_ends_task", {'F'}, 5, {"K.Init", "K.Done"}},
    };
    for (const auto& c : cases) {
        log.clear();
        ScriptedTask k(u"K", 0.0f, c.inits, c.frames, &log);
        EXPECT_EQ(app.Main(false), 0) << c.label;
        EXPECT_EQ(log, c.expected) << c.label;
        EXPECT_EQ(k.os_, app.GetOS()) << c.label;
    }
}

TEST_F(TaskLoop, FramesFollowTheClockWithoutWaiting) {
    app.SetFrameTime(0.1);
    ScriptedTask k(u"KVRTask", 0.0f, {'T'}, 30, &log);
    // A task that stalls for 10 s in frame 5 (the clock jumps).
    k.onUpdate = [&](int frame) {
        if (frame == 5)
            clock.Advance(10.0);
    };
    uint64_t start = clock.NowUs();
    EXPECT_EQ(app.Main(false), 0);
    ASSERT_EQ(k.dts.size(), 30u);
    EXPECT_NEAR(k.dts[0], 0.1, 1e-3);  // frame 1 was the Init frame
    EXPECT_NEAR(k.dts[4], 0.1, 1e-3);
    EXPECT_NEAR(k.dts[5], 10.0, 1e-3);  // the stall shows in the next frame
    EXPECT_NEAR(k.dts[6], 0.1, 1e-3);
    // 31 frames of 0.1 s with the 10 s stall; frame sleeps moved the clock.
    EXPECT_NEAR((clock.NowUs() - start) / 1e6, 31 * 0.1 + 10.0, 0.2);
    EXPECT_GE(clock.SleepCount(), 29u);
}

TEST_F(TaskLoop, PriorityOrderNamedUpdatesAndEventPump) {
    ScriptedTask ui(u"Interface", 5.0f, {'T'}, 1000, &log);
    ScriptedTask k(u"KVRTask", 0.0f, {'T'}, 3, &log);
    Pyx::testing::Recorder recorder;
    PString msg(u"Counted_Test");
    recorder.Listen(msg);
    Pyx::EventObsolescence* noKey = nullptr;
    static Pyx::SendInfo info(__FILE__, __LINE__);
    int deliveredBeforeFrame2 = -1;
    k.onUpdate = [&](int frame) {
        if (frame == 1) {
            Pyx::testing::CountedPayload p(7);
            Pyx::EventSystem::GetSingleton()->SendEvent(p, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
            // Named update of another task, as the start-up pump does.
            EXPECT_TRUE(Pyx::GetTaskManager()->UpdateTask(PString(u"Interface"), 1.0f / 60.0f));
            EXPECT_FALSE(Pyx::GetTaskManager()->UpdateTask(PString(u"NoSuchTask"), 1.0f / 60.0f));
        }
        if (frame == 2)
            deliveredBeforeFrame2 = static_cast<int>(recorder.Take().size());
        if (frame == 3)
            app.Quit(5);
    };
    EXPECT_EQ(app.Main(false), 5);
    EXPECT_EQ(deliveredBeforeFrame2, 1) << "queued events arrive at the start of the next frame";
    std::vector<std::string> firstFrames(log.begin(), log.begin() + 5);
    EXPECT_EQ(firstFrames, (std::vector<std::string>{"KVRTask.Init", "Interface.Init", "KVRTask.Update",
                                                     "Interface.Update", "Interface.Update"}));
    EXPECT_FLOAT_EQ(ui.dts[0], 1.0f / 60.0f);
}

}  // namespace
