#include "standins/KVRCore/KVRHomeReadAhead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRCore/KVRHomeReader.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "testing/TempDir.h"

namespace {

using velmora::testing::TempDir;
using velmora::testing::WriteFile;

Pyx::PString P(const std::filesystem::path& path) { return Pyx::PString(std::u16string_view(Pyx::W(path.string()))); }

// A home of `count` plain objects whose ids start with `prefix`, and `repeats` more that
// repeat the first ones' ids.
std::string HomeText(const std::string& prefix, int count, int repeats = 0) {
    std::string text = "version 1.00\nHome { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 0,0,0,0,0,0; "
                       "SaveFlags = 0; Restriction = 0; Lightmapped = 0;\n";
    for (int i = 0; i < count + repeats; ++i)
        text += "Object { ID = \"" + prefix + std::to_string(i < count ? i : (i - count) % count) +
                "\"; Asset = 7; Position = 1,2,3; }\n";
    return text + "}\n";
}

std::u16string FirstId(const KVRHome& home) { return home.GetObjects().empty() ? u"" : home.GetObjects()[0].id; }

// A load takes the reading made ahead only while the file is the one that was read; a file
// changed since (rewritten, replaced, removed) is read again, so the load never shows an
// older home than the file holds.
TEST(HomeReadAheadTest, ALoadTakesTheReadingOnlyOfTheFileAsItWasRead) {
    const struct {
        const char* what;
        std::function<void(const TempDir&)> between;
        std::u16string firstId;  // empty: the load fails
        std::size_t count;
    } cases[] = {
        {"as it was read", [](const TempDir&) {}, u"old0", 2000},
        {"rewritten", [](const TempDir& dir) { WriteFile(dir / "a.home", HomeText("new", 3)); }, u"new0", 3},
        {"replaced by a rename",
         [](const TempDir& dir) {
             WriteFile(dir / "b.home", HomeText("new", 2000));
             std::filesystem::rename(dir / "b.home", dir / "a.home");
         },
         u"new0", 2000},
        {"removed", [](const TempDir& dir) { std::filesystem::remove(dir / "a.home"); }, u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "a.home", HomeText("old", 2000));
        KVRHomeReadAhead ahead(P(dir / "a.home"));
        c.between(dir);
        KVRHome home;
        ASSERT_TRUE(home.SetReadAhead(&ahead));
        const KVRHomeLoadResult result = home.LoadHome(P(dir / "a.home"), false, false, Pyx::PString(u""));
        EXPECT_EQ(result.HomeLoaded(), c.count != 0);
        EXPECT_EQ(FirstId(home), c.firstId);
        EXPECT_EQ(home.GetObjectCount(), c.count);
        // A reading is taken once: a second load reads the file again.
        EXPECT_EQ(ahead.Take(P(dir / "a.home")), nullptr);
    }
}

// Another file loads as ever while the reading goes on, in the home it was handed to or in
// another, and leaves the reading to the load of its own file. Both give repeated ids fresh
// ones meanwhile, each home's ids all its own.
TEST(HomeReadAheadTest, AnotherFileLoadsWhileTheReadingGoesOn) {
    TempDir dir;
    WriteFile(dir / "big.home", HomeText("obj-", 20000, 50));
    WriteFile(dir / "small.home", HomeText("small", 5, 50));
    KVRHomeReadAhead ahead(P(dir / "big.home"));
    KVRHome home;
    ASSERT_TRUE(home.SetReadAhead(&ahead));
    KVRHome other;
    ASSERT_TRUE(other.LoadHome(P(dir / "small.home"), false, false, Pyx::PString(u"")).HomeLoaded());
    EXPECT_EQ(FirstId(other), u"small0");
    ASSERT_TRUE(home.LoadHome(P(dir / "small.home"), false, false, Pyx::PString(u"")).HomeLoaded());
    EXPECT_FALSE(ahead.Spent());
    ASSERT_TRUE(home.LoadHome(P(dir / "big.home"), false, false, Pyx::PString(u"")).HomeLoaded());
    ASSERT_EQ(home.GetObjectCount(), 20050u);
    EXPECT_EQ(home.GetObjects()[19999].id, u"obj-19999");
    for (const KVRHome* h : {&home, &other}) {
        std::set<std::u16string> ids;
        for (const KVRHomeObject& object : h->GetObjects()) ids.insert(object.id);
        EXPECT_EQ(ids.size(), h->GetObjectCount());
    }
    EXPECT_TRUE(ahead.Spent());
}

// One reading at a time: a read-ahead made while another lives is refused and reads
// nothing, and a home that holds a reading not yet taken refuses a second; the first is
// the one its load takes. Once the first has ended, a new one reads again.
TEST(HomeReadAheadTest, OneReadingAtATime) {
    TempDir dir;
    WriteFile(dir / "a.home", HomeText("first", 3));
    WriteFile(dir / "b.home", HomeText("second", 4));
    {
        KVRHomeReadAhead first(P(dir / "a.home"));
        KVRHomeReadAhead second(P(dir / "b.home"));
        EXPECT_FALSE(first.Refused());
        EXPECT_TRUE(second.Refused());
        EXPECT_EQ(second.Take(P(dir / "b.home")), nullptr);
        KVRHome home;
        ASSERT_TRUE(home.SetReadAhead(&first));
        EXPECT_FALSE(home.SetReadAhead(&second));
        ASSERT_TRUE(home.LoadHome(P(dir / "a.home"), false, false, Pyx::PString(u"")).HomeLoaded());
        EXPECT_EQ(FirstId(home), u"first0");
        EXPECT_TRUE(first.Spent());
        // Its load has come: the home takes another.
        EXPECT_TRUE(home.SetReadAhead(&second));
    }
    KVRHomeReadAhead again(P(dir / "b.home"));
    EXPECT_FALSE(again.Refused());
    ASSERT_NE(again.Take(P(dir / "b.home")), nullptr);
}

// A load tells how far it has come as it reads its file, whether it reads it itself or waits
// for the reading made ahead: as it begins, a few times a second with the objects read so
// far, and as it ends (the clock here moves a tenth of a second each time it is read).
TEST(HomeReadAheadTest, ALoadTellsHowFarItsReadingHasCome) {
    struct Stepping : Pyx::Clock {
        std::atomic<uint64_t> now{0};
        uint64_t NowUs() override { return now += 100000; }
        void SleepMs(uint32_t) override {}
    } clock;
    Pyx::ScopedClock installed(clock);
    struct Told {
        uint64_t objects;
        bool ended;
    };
    std::vector<Told> told;
    struct Listener {
        std::vector<Told>* told;
        void On(const Pyx::PString&, Pyx::EventMsgBase* payload) {
            const auto* p = static_cast<KVRMsgLoadHomeProgress*>(payload);
            told->push_back(Told{p->objectsRead, p->ended});
        }
    } listener{&told};
    const auto callback = [&] {
        return Pyx::EventCallBackExternal(
            new Pyx::EventCallCppP<Listener>(Pyx::PString(u"Listener"), &listener, &Listener::On));
    };
    Pyx::EventSystem::GetSingleton()->ExpressInterest(KVRMsg::LoadHomeProgress, callback(), true);
    constexpr int kObjects = 30000;
    TempDir dir;
    WriteFile(dir / "big.home", HomeText("o", kObjects));
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "the reading made ahead" : "the load's own reading");
        told.clear();
        const uint64_t reads = clock.now / 100000;
        std::optional<KVRHomeReadAhead> reading;
        KVRHome home;
        if (ahead) {
            reading.emplace(P(dir / "big.home"));
            ASSERT_TRUE(home.SetReadAhead(&*reading));
        }
        ASSERT_TRUE(home.LoadHome(P(dir / "big.home"), false, false, Pyx::PString(u"")).HomeLoaded());
        ASSERT_GE(told.size(), 3u);
        EXPECT_EQ(told.front().objects, 0u);
        EXPECT_FALSE(told.front().ended);
        EXPECT_TRUE(told.back().ended);
        // Between them: the objects read so far, growing, each telling at least a quarter of a
        // second (of the clock here: two and a half of its reads) after the one before.
        const std::vector<Told> between(told.begin() + 1, told.end() - 1);
        EXPECT_LE(between.size() * 2, clock.now / 100000 - reads) << "told more often than a few times a second";
        for (std::size_t i = 0; i < between.size(); ++i) {
            EXPECT_FALSE(between[i].ended);
            EXPECT_LE(between[i].objects, static_cast<uint64_t>(kObjects));
            if (i > 0) EXPECT_GE(between[i].objects, between[i - 1].objects);
        }
        EXPECT_GT(between.back().objects, 0u) << "what was read so far";
    }
    Pyx::EventSystem::GetSingleton()->RevokeInterest(KVRMsg::LoadHomeProgress, callback());
}

}  // namespace
