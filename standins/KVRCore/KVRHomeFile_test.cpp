#include "standins/KVRCore/KVRHomeFile.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRSite.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "testing/TempDir.h"

namespace {

using velmora::testing::TempDir;
using velmora::testing::WriteFile;

Pyx::PString P(const std::filesystem::path& path) { return Pyx::PString(std::u16string_view(Pyx::W(path.string()))); }

const std::string kGood =
    "version 1.00\nHome { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; Restriction = 2;"
    " Lightmapped = 1; Snapshots = \"Front\", \"Back\"; Object { ID = \"O1\"; Asset = 12; Position = 1.5,2,-3; Data = : 00FF10; } }";

TEST(HomeFileTest, ReadsEveryEntryBack) {
    TempDir dir;
    WriteFile(dir / "a.home", kGood);
    KVRHome home;
    ASSERT_EQ(home.LoadHome(P(dir / "a.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
    ASSERT_EQ(home.GetObjectCount(), 1u);
    const KVRHomeObject& o = home.GetObjects()[0];
    EXPECT_EQ(o.id, u"O1");
    EXPECT_EQ(o.assetId, 12);
    EXPECT_EQ(o.position[0], 1.5f);
    EXPECT_EQ(o.position[2], -3.0f);
    EXPECT_EQ(o.data.View(), std::string_view("\x00\xFF\x10", 3));
    EXPECT_EQ(home.GetHomeInfo().texts[7].View(), u"h");
    EXPECT_EQ(home.GetHomeInfo().bytes[5], 6);
    EXPECT_TRUE(home.IsRestricted(2));
    EXPECT_TRUE(home.HasLightmaps());
    EXPECT_EQ(home.GetCameraSnapshots(), (std::vector<std::u16string>{u"Front", u"Back"}));
    EXPECT_EQ(home.GetFileName(false).View(), u"a.home");

    // A save that is not asked to keep the lighting writes the home unlit.
    ASSERT_EQ(home.SaveHome(P(dir / "b.home")), KVRHomeFile::SaveOk);
    KVRHome again;
    ASSERT_EQ(again.LoadHome(P(dir / "b.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
    EXPECT_FALSE(again.HasLightmaps());
    EXPECT_EQ(again.GetObjects(), home.GetObjects());
}

TEST(HomeFileTest, DamagedFilesLeaveTheHomeAsItWas) {
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"no home section", "Room { RoomID = 1; }"},
        {"other format", "Home { Format = 2; }"},
        {"ten texts", "Home { Format = 1; Info = a,b,c,d,e,f,g,h,i,j; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; Restriction = 0; Lightmapped = 0; }"},
        {"five bytes", "Home { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5; SaveFlags = 1; Restriction = 0; Lightmapped = 0; }"},
        {"object without id", "Home { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; Restriction = 0; Lightmapped = 0; Object { Asset = 1; Position = 0,0,0; } }"},
        {"two coordinates", "Home { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; Restriction = 0; Lightmapped = 0; Object { ID = x; Asset = 1; Position = 0,0; } }"},
        {"text as data", "Home { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; Restriction = 0; Lightmapped = 0; Object { ID = x; Asset = 1; Position = 0,0,0; Data = \"00\"; } }"},
        {"cut short", kGood.substr(13, kGood.size() / 2)},
        {"empty", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "bad.home", "version 1.00\n" + c.text);
        KVRHome home;
        home.AddObjects(2);
        EXPECT_EQ(home.LoadHome(P(dir / "bad.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadError) << c.why;
        EXPECT_EQ(home.GetObjectCount(), 2u) << c.why;
        EXPECT_EQ(home.GetFileName(true).View(), u"") << c.why;
    }
}

// A home whose file holds what no home holds (a sea of tiny entries beside its objects, or
// sections nested deeper than any home's) is refused like a damaged one, home and room
// reading alike, and the home keeps what it held.
TEST(HomeFileTest, HomesHoldingMoreThanAHomeMayAreRefused) {
    const std::string head = kGood.substr(0, kGood.size() - 1);  // without the home's closing brace
    std::string tiny;
    for (int i = 0; i < 200000; ++i) tiny += "a;";
    std::string deep;
    for (int i = 0; i < KVRHomeFile::kMaxNesting; ++i) deep += "s{";
    deep += "x=1;";
    for (int i = 0; i < KVRHomeFile::kMaxNesting; ++i) deep += "}";
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"tiny entries", head + tiny + "}"},
        {"deep sections", head + deep + "}"},
        {"tiny entries in a room", "version 1.00\nRoom { RoomID = 3; " + tiny + "}"},
    };
    TempDir dir;
    std::string logged;  // the reason is told as it is
    Pyx::Log::SetConsole([&](std::u16string_view line) { logged += Pyx::N(line); });
    for (const auto& c : cases) {
        WriteFile(dir / "big.home", c.text);
        KVRHome home;
        home.AddObjects(2);
        logged.clear();
        EXPECT_EQ(home.LoadHome(P(dir / "big.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadError) << c.why;
        EXPECT_NE(logged.find("not loaded: it is larger, or holds more, than a home file may"), std::string::npos) << logged;
        EXPECT_EQ(home.GetObjectCount(), 2u) << c.why;
        int32_t room = 0;
        Pyx::ConfigData* data = nullptr;
        EXPECT_FALSE(KVRHome::GetRoomIDFromHomeFile(P(dir / "big.home"), room, data)) << c.why;
        delete data;
    }
    Pyx::Log::SetConsole(nullptr);
    // One level less nesting reads.
    deep = deep.substr(2, deep.size() - 3);
    WriteFile(dir / "ok.home", head + deep + "}");
    KVRHome home;
    EXPECT_EQ(home.LoadHome(P(dir / "ok.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
}

TEST(HomeFileTest, TerrainRoundTripAndDamagedTerrainKeepsTheOld) {
    TempDir dir;
    KVRTerrain terrain;
    terrain.SetHeights(3, {1.0f, 2.5f, -1.0f, 0.0f, 4.0f, 5.5f});
    terrain.SetLightmapped(true);
    ASSERT_TRUE(terrain.SaveTerrain(P(dir / "t.terrain")));
    KVRTerrain read;
    ASSERT_TRUE(read.LoadTerrain(P(dir / "t.terrain"), true));
    EXPECT_EQ(read.GetWidth(), 3);
    EXPECT_EQ(read.GetHeights(), terrain.GetHeights());
    EXPECT_TRUE(read.HasLightmaps());
    for (const char* bad : {"Terrain { Width = 4; Heights = 1,2,3; }", "Terrain { Heights = 1; }", "Terrain { Width = -1; }"}) {
        WriteFile(dir / "t.terrain", std::string("version 1.00\n") + bad);
        EXPECT_FALSE(read.LoadTerrain(P(dir / "t.terrain"), true)) << bad;
        EXPECT_EQ(read.GetHeights(), terrain.GetHeights()) << bad;
    }
}

}  // namespace
