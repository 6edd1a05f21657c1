// The waits on the web service as the user sees them: shown after a moment, stopped by
// Escape only once shown, and told in the notices.
#include "KVR/core/KVRWebWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"

namespace {

// The engine's clock moves only when a test advances it, so the moment a wait shows is exact;
// limits still run in real time. The plan view is shared by the whole process, so its status is
// cleared after each test.
struct ClockedWaits : ::testing::Test {
    Pyx::ManualClock clock{1'000'000};
    Pyx::ScopedClock scoped{clock};
    KVRWebWaits waits;
    void TearDown() override { KVRPlanView::Get()->SetStatus(""); }
};

TEST_F(ClockedWaits, AWaitShowsAfterAMomentAndEscapeStopsOnlyWhatShows) {
    int stopped = 0;
    const KVRWebWaits::Id fetch = waits.Begin("the shared home 7", [&] { ++stopped; });
    // Escape before the wait shows is the user's for something else.
    clock.Advance(0.5);
    // At 0.5 s the wait is short of the 1 s it needs to show, so this Escape must leave it
    // running.
    waits.Frame(true);
    EXPECT_EQ(waits.GetStatus(), "");
    EXPECT_FALSE(waits.Cancelled(fetch));
    clock.Advance(0.6);
    // Begun at 1.1 s, when the first wait is already due to show. The next frame therefore lists
    // only the first one.
    const KVRWebWaits::Id records = waits.Begin("the records of component 12");
    waits.Frame(false);
    EXPECT_EQ(waits.GetStatus(), "Waiting for the web service: the shared home 7 (Esc stops waiting)");
    EXPECT_EQ(KVRPlanView::Get()->GetStatus(), waits.GetStatus()) << "the plan's status band shows it";
    // Brings the second wait to exactly 1.0 s, which is enough: the comparison includes the
    // threshold.
    clock.Advance(1.0);
    waits.Frame(false);
    EXPECT_EQ(waits.GetStatus(),
              "Waiting for the web service: the shared home 7, the records of component 12 (Esc stops waiting)");
    // One Escape stops both waits, but only the first was given a cancel, so the counter ends at
    // 1. The second shows that a wait without a cancel can be stopped too.
    waits.Frame(true);
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(waits.Cancelled(fetch));
    EXPECT_TRUE(waits.Cancelled(records));
    EXPECT_EQ(waits.GetStatus(), "") << "what is stopped shows no more";
    // Stopped waits are still listed, and Any stays true until whoever began them ends them.
    waits.End(fetch);
    waits.End(records);
    EXPECT_FALSE(waits.Any());
    // The two waits became visible in different frames and so were noted apart; the Escape lines
    // follow in the order the waits began.
    const std::vector<std::string> expected = {
        "waiting for the web service: the shared home 7 (Escape stops waiting)",
        "waiting for the web service: the records of component 12 (Escape stops waiting)",
        "Escape: stopped waiting for the web service: the shared home 7",
        "Escape: stopped waiting for the web service: the records of component 12",
    };
    EXPECT_EQ(waits.TakeNotices(), expected);
    EXPECT_TRUE(waits.TakeNotices().empty());
}

TEST_F(ClockedWaits, AWaitThatEndsInTimeIsNeverShown) {
    const KVRWebWaits::Id quick = waits.Begin("the download settings");
    // Just under the 1 s threshold, so the frame has nothing to show or note.
    clock.Advance(0.9);
    waits.Frame(false);
    waits.End(quick);
    clock.Advance(5.0);
    // Long after the threshold and with Escape pressed, an ended wait must leave no trace in the
    // status or the notices.
    waits.Frame(true);
    EXPECT_EQ(waits.GetStatus(), "");
    EXPECT_TRUE(waits.TakeNotices().empty());
    EXPECT_EQ(KVRPlanView::Get()->GetStatus(), "");
}

// The limits are real time: the engine's clock may stand still (here) or race.
TEST_F(ClockedWaits, AWaitIsGivenUpAtItsLimitSayingWhatTheProgramGoesOnWithout) {
    int cancelled = 0;
    // The three limits are far apart: only 0.05 s can run out during the sleep of 100 ms, while 60
    // s and 30 s cannot. The engine's clock stands still, so no wait ever shows and the notices
    // hold only the lines about giving up.
    const KVRWebWaits::Id settings =
        waits.Begin("the download settings", [&] { ++cancelled; }, 0.05, "the program goes on offline");
    const KVRWebWaits::Id fetch = waits.Begin("the shared home 7", [&] { ++cancelled; }, 60.0, "the home stays");
    const KVRWebWaits::Id records = waits.Begin("the records of component 12", {}, 30.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waits.Frame(false);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(waits.GaveUp(settings));
    EXPECT_TRUE(waits.Cancelled(settings));
    EXPECT_FALSE(waits.GaveUp(fetch));
    // The wait is still listed as it has not been ended, but a cancelled one is skipped, so
    // neither its cancel nor its notice comes again.
    waits.Frame(false);
    EXPECT_EQ(cancelled, 1) << "a wait is given up once";
    // Says that it timed out although the frame already found that; the expected list has a single
    // line for it.
    waits.End(settings, true);
    // A request that gave up by itself says so as the frame would, once.
    waits.End(records, true);
    // Ended normally before its limit, so it leaves no notice and its words "the home stays"
    // appear nowhere.
    waits.End(fetch);
    // Both lines say 1 s for different reasons: the limit of 0.05 s is rounded up to 1, and the
    // roughly 0.1 s the records waited rounds to 0 and is raised to the least value told. The
    // second has no words after its name, as it was begun without any.
    const std::vector<std::string> expected = {
        "gave up waiting for the web service after 1 s: the download settings; the program goes on offline",
        "gave up waiting for the web service after 1 s: the records of component 12",
    };
    EXPECT_EQ(waits.TakeNotices(), expected);
}

// A wait for a step on another thread: once stopped, every round cancels the step again
// (a cancel before its request would be lost) until it has ended; Finish tells how it ended.
TEST_F(ClockedWaits, AStepsWaitCancelsItsStepEveryRoundOnceStoppedAndTellsHowItEnded) {
    // The cancels column counts calls made by Round. A step that gave up by itself is never
    // stopped through its wait, so it has none.
    const struct {
        const char* name;
        bool escape;
        bool unanswered;
        KVRWebWaitStep::Outcome outcome;
        int cancels;  // in three rounds
        const char* notice;
    } cases[] = {
        {"answered", false, false, KVRWebWaitStep::Outcome::Ended, 0, nullptr},
        {"Escape", true, false, KVRWebWaitStep::Outcome::Stopped, 3,
         "Escape: stopped waiting for the web service: the core assets"},
        {"unanswered by itself", false, true, KVRWebWaitStep::Outcome::GaveUp, 0,
         "gave up waiting for the web service after 1 s: the core assets; the program goes on without them"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int cancels = 0;
        KVRWebWaitStep step(waits, "the core assets", [&] { ++cancels; }, 60.0, "the program goes on without them");
        // Past the 1 s threshold, so the wait shows in each case and the first notice is the same
        // for all. With Escape, the same frame both shows and stops it.
        clock.Advance(1.5);
        waits.Frame(c.escape);
        // The frame's cancel only set the step's flag; each of the three rounds then calls the
        // step's own cancel, which makes 3.
        for (int round = 0; round < 3; ++round) step.Round(false);
        EXPECT_EQ(step.Stopped(), c.escape);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_EQ(step.Finish(c.unanswered), c.outcome);
        EXPECT_FALSE(waits.Any()) << "the wait ended";
        const std::vector<std::string> notices = waits.TakeNotices();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.front(), "waiting for the web service: the core assets (Escape stops waiting)");
        // A second notice is there only when the wait was stopped or given up; an answered step
        // leaves just the first one.
        EXPECT_EQ(notices.size() > 1 ? notices.back() : std::string(), c.notice ? c.notice : "");
    }
    int cancels = 0;
    // Never finished: its destructor ends the wait, while the fixture's waits still exist.
    KVRWebWaitStep quitting(waits, "the core assets", [&] { ++cancels; }, 60.0, "");
    EXPECT_TRUE(quitting.Round(true)) << "quitting cancels the step whether or not the wait was stopped";
    EXPECT_EQ(cancels, 1);
}

TEST(WebWaitLimits, TheSettingsSetThemAndAValueBelowASecondKeepsTheDefault) {
    KVRWebWaits waits;
    EXPECT_EQ(waits.GetLimits().shortSeconds, 20u);
    EXPECT_EQ(waits.GetLimits().longSeconds, 60u);
    // Each value is taken by itself: 3 is used, and 0 leaves the long limit at 60.
    waits.SetLimits(3, 0);
    EXPECT_EQ(waits.GetLimits().shortSeconds, 3u);
    EXPECT_EQ(waits.GetLimits().longSeconds, 60u);
    // The -5 brings back the default of 20, not the 3 set just before.
    waits.SetLimits(-5, 90);
    EXPECT_EQ(waits.GetLimits().shortSeconds, 20u);
    EXPECT_EQ(waits.GetLimits().longSeconds, 90u);
}

}  // namespace
