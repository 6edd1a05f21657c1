// The waits on the web service as the user sees them: shown after a moment, stopped by
// Escape only once shown, and told in the notices.
#include "KVR/core/KVRWebWaits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"

namespace {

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
    waits.Frame(true);
    EXPECT_EQ(waits.GetStatus(), "");
    EXPECT_FALSE(waits.Cancelled(fetch));
    clock.Advance(0.6);
    const KVRWebWaits::Id records = waits.Begin("the records of component 12");
    waits.Frame(false);
    EXPECT_EQ(waits.GetStatus(), "Waiting for the web service: the shared home 7 (Esc stops waiting)");
    EXPECT_EQ(KVRPlanView::Get()->GetStatus(), waits.GetStatus()) << "the plan's status band shows it";
    clock.Advance(1.0);
    waits.Frame(false);
    EXPECT_EQ(waits.GetStatus(),
              "Waiting for the web service: the shared home 7, the records of component 12 (Esc stops waiting)");
    waits.Frame(true);
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(waits.Cancelled(fetch));
    EXPECT_TRUE(waits.Cancelled(records));
    EXPECT_EQ(waits.GetStatus(), "") << "what is stopped shows no more";
    waits.End(fetch);
    waits.End(records);
    EXPECT_FALSE(waits.Any());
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
    clock.Advance(0.9);
    waits.Frame(false);
    waits.End(quick);
    clock.Advance(5.0);
    waits.Frame(true);
    EXPECT_EQ(waits.GetStatus(), "");
    EXPECT_TRUE(waits.TakeNotices().empty());
    EXPECT_EQ(KVRPlanView::Get()->GetStatus(), "");
}

}  // namespace
