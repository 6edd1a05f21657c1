#include "interface/InterfaceLoading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVR/core/KVRAppMsg.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace velmora::ui {
namespace {

using Pyx::PString;

void Send(Pyx::EventMsgBase& payload) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

// The events of a load as the home model and the home manager send them, on a clock the test moves.
struct LoadEvents {
    Pyx::ManualClock clock;
    Pyx::ScopedClock installed{clock};
    PString file{u"/h/Homes/Big.home"};
    double began = 0.0;

    void Progress(uint64_t objects, bool ended = false) {
        KVRMsgLoadHomeProgress progress(file, objects, Pyx::Time::GetSeconds() - began, ended);
        Send(progress);
    }
    void Begin() {
        began = Pyx::Time::GetSeconds();
        Progress(0);
    }
    void Started(int32_t count) {
        KVRMsgLoadHomeStarted started(count);
        Send(started);
    }
    void Placed(int32_t count, int32_t placed) {
        KVRAppMsgHomeLoadSaveObjectProcessed processed(count, placed);
        Send(processed);
    }
    void Completed() {
        KVRMsgLoadHomeCompleted completed(file);
        Send(completed);
    }
};

struct Shown {
    bool loading;
    std::string status;
    bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* os) { *os << (s.loading ? "loading: " : "plan: ") << s.status; }

Shown Now() { return Shown{KVRPlanView::Get()->IsLoading(), KVRPlanView::Get()->GetStatus()}; }

// A load that goes on for more than a second shows what it does in the status band, over
// paper instead of a plan, a few times a second, and in a line every few seconds; its end
// gives the band back as it was.
TEST(InterfaceLoading, ALongLoadShowsItsProgressUntilItEnds) {
    const std::string before = "Waiting for the web service: the catalogue (Esc stops waiting)";
    KVRPlanView::Get()->SetStatus(before);
    std::vector<std::string> lines;
    InterfaceLoading loading([&](const std::string& line) { lines.push_back(line); });
    LoadEvents load;
    const Shown plan{false, before};

    load.Begin();
    load.clock.Advance(0.5);
    load.Progress(2048);
    EXPECT_EQ(Now(), plan) << "half a second in, nothing shows";
    load.clock.Advance(0.7);
    load.Progress(5120);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 5120 objects read (1 s)"}));
    load.clock.Advance(0.1);
    load.Progress(6144);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 5120 objects read (1 s)"})) << "at most four times a second";
    load.clock.Advance(0.2);
    load.Progress(7168);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 7168 objects read (1 s)"}));
    load.clock.Advance(5.0);
    load.Progress(50000);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 50000 objects read (6 s)"}));
    // The file is read: the home is made of it, and a line says so at once.
    load.clock.Advance(0.1);
    load.Started(60000);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 0 of 60000 objects placed (6 s)"}));
    load.clock.Advance(0.3);
    load.Placed(60000, 30000);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 30000 of 60000 objects placed (6 s)"}));
    load.clock.Advance(0.1);
    load.Placed(60000, 30050);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 30000 of 60000 objects placed (6 s)"})) << "every 5000 objects";
    load.clock.Advance(4.7);
    load.Placed(60000, 55000);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 55000 of 60000 objects placed (11 s)"}));
    load.Completed();
    EXPECT_EQ(Now(), plan) << "the whole home's plan is drawn again";
    load.Progress(60000, true);
    EXPECT_EQ(Now(), plan);
    EXPECT_EQ(lines, (std::vector<std::string>{"loading the home /h/Homes/Big.home: 5120 objects read so far (1 s)",
                                               "loading the home /h/Homes/Big.home: 50000 objects read so far (6 s)",
                                               "loading the home /h/Homes/Big.home: 0 of 60000 objects placed (6 s)",
                                               "loading the home /h/Homes/Big.home: 55000 of 60000 objects placed (11 s)",
                                               "loading the home /h/Homes/Big.home: 60000 of 60000 objects placed (11 s)"}));

    // A save's objects are no load's.
    load.clock.Advance(2.0);
    load.Placed(100, 50);
    EXPECT_EQ(Now(), plan);

    // A load that fails after showing gives the home as it was back; one that ends within a
    // second shows nothing.
    lines.clear();
    load.Begin();
    load.clock.Advance(1.5);
    load.Progress(1024);
    EXPECT_EQ(Now(), (Shown{true, "Loading Big.home: 1024 objects read (1 s)"}));
    load.Progress(1024, true);
    EXPECT_EQ(Now(), plan);
    load.Begin();
    load.clock.Advance(0.9);
    load.Progress(4096);
    load.Started(5000);
    load.Placed(5000, 4950);
    load.Completed();
    load.Progress(5000, true);
    EXPECT_EQ(Now(), plan);
    EXPECT_EQ(lines, std::vector<std::string>{"loading the home /h/Homes/Big.home: 1024 objects read so far (1 s)"});
    KVRPlanView::Get()->SetStatus("");
}

}  // namespace
}  // namespace velmora::ui
