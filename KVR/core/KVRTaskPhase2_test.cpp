#include <gtest/gtest.h>

#include "KVR/core/KVRProgram_testing.h"

namespace {

// A phase-2 step whose pump re-enters InitPhase2, as a slide ending its fade-in would.
struct ReenteringTask : KVRTask {
    bool InitPhase2Step(float dt) override {
        ++steps;
        if (steps == 1) reentryAnswer = InitPhase2(1.5f);
        return dt < 10.0f;
    }
    int steps = 0;
    bool reentryAnswer = false;
};

TEST(KVRTaskPhase2, AStepNeverRunsInsideAnother) {
    velmora::testing::ScopedFolders folders;
    ReenteringTask task;
    EXPECT_TRUE(task.InitPhase2(0.25f));
    EXPECT_EQ(task.steps, 1);          // the inner call ran no step
    EXPECT_TRUE(task.reentryAnswer);   // and answered at once
    EXPECT_FALSE(task.InitPhase2(20.0f));  // the next call runs its step again
    EXPECT_EQ(task.steps, 2);
}

}  // namespace
