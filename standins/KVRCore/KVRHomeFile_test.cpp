#include "standins/KVRCore/KVRHomeFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSite.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "testing/TempDir.h"

namespace {

using velmora::testing::ReadFile;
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
        EXPECT_NE(logged.find("not loaded: it holds more than a home may"), std::string::npos) << logged;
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

// A file larger than a home may be is refused before it is read, and the log says how
// large it is against the bound.
TEST(HomeFileTest, AHomeLargerThanAHomeMayBeIsRefusedWithItsSize) {
    TempDir dir;
    WriteFile(dir / "huge.home", kGood);
    ASSERT_EQ(::truncate((dir / "huge.home").c_str(), static_cast<off_t>(KVRHomeFile::kMaxFileBytes + 5'000'000)), 0);
    std::string logged;
    Pyx::Log::SetConsole([&](std::u16string_view line) { logged += Pyx::N(line); });
    KVRHome home;
    home.AddObjects(2);
    EXPECT_EQ(home.LoadHome(P(dir / "huge.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadError);
    Pyx::Log::SetConsole(nullptr);
    EXPECT_NE(logged.find("not loaded: it is larger than a home may be: 140 MB of at most 128 MiB"), std::string::npos)
        << logged;
    EXPECT_EQ(home.GetObjectCount(), 2u);
}

// What a user makes of a placed object (its turn, flip, name, level, group, materials and
// slots; a placed room being a room) is written with it and read back, in either encoding.
TEST(HomeFileTest, WhatTheUserMadeOfAnObjectComesBack) {
    const Pyx::PString kMaterial = KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE;
    const Pyx::PString kComponent = KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE;
    const std::u16string material(kMaterial.View()), component(kComponent.View());
    struct Case {
        const char* what;
        std::function<void(KVRObject&, KVRObject& root, KVRObjectGroup& group)> make;
        std::function<void(KVRHomeObject&)> expect;  // applied to an untouched record of the object
        bool room = false;
    };
    const Pyx::Quaternion turned = Pyx::Quaternion::FromYaw(0.7f);
    const Case cases[] = {
        {"untouched", [](KVRObject&, KVRObject&, KVRObjectGroup&) {}, [](KVRHomeObject&) {}},
        {"turned", [&](KVRObject& o, KVRObject&, KVRObjectGroup&) { o.GetParticle()->SetOrientation(turned); },
         [&](KVRHomeObject& r) {
             r.turn[1] = turned.y;
             r.turn[3] = turned.w;
         }},
        {"flipped", [](KVRObject& o, KVRObject&, KVRObjectGroup&) { o.Flip(true); },
         [](KVRHomeObject& r) { r.flipped = true; }},
        {"named", [](KVRObject& o, KVRObject&, KVRObjectGroup&) { o.SetObjectDisplayName(Pyx::PString(u"Reading \"chair\", ü")); },
         [](KVRHomeObject& r) { r.name = u"Reading \"chair\", ü"; }},
        {"on level 2", [](KVRObject& o, KVRObject&, KVRObjectGroup&) { o.SetLevelNumber(2); },
         [](KVRHomeObject& r) { r.level = 2; }},
        {"in a group",
         [](KVRObject& o, KVRObject& root, KVRObjectGroup& group) {
             group.Add(&o);
             root.SetSnappedObjectGroup(&group);
         },
         [](KVRHomeObject& r) { r.group = 1; }},
        {"painted",
         [&](KVRObject& o, KVRObject&, KVRObjectGroup&) {
             o.SetServiceValue(o.GetLocalUniqueID(), kMaterial, Pyx::PString(u"Seat"), Pyx::PString(u"40"));
             o.SetServiceValue(o.GetLocalUniqueID(), kMaterial, Pyx::PString(u"Legs"), Pyx::PString(u"TEMP:11050:42"));
         },
         [&](KVRHomeObject& r) {
             r.materials = {40, 42};
             r.slots = {{material, u"Seat", u"40"}, {material, u"Legs", u"TEMP:11050:42"}};
         }},
        {"a component in a slot",
         [&](KVRObject& o, KVRObject&, KVRObjectGroup&) {
             o.SetServiceValue(o.GetLocalUniqueID(), kComponent, Pyx::PString(u"Lamp"), Pyx::PString(u"7"));
         },
         [&](KVRHomeObject& r) { r.slots = {{component, u"Lamp", u"7"}}; }},
        {"a room", [](KVRObject&, KVRObject&, KVRObjectGroup&) {}, [](KVRHomeObject& r) { r.room = true; }, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (utf8 ? " (UTF-8)" : " (UTF-16)"));
            KVRWorldManager world;
            KVRHome& home = *world.GetHome();
            const std::filesystem::path file = dir / "made.home";
            if (utf8) {  // the home was read from a UTF-8 file
                WriteFile(file, kGood);
                ASSERT_EQ(home.LoadHome(P(file), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
                home.GetObjects().clear();
            }
            KVRObjectGroup group;
            Pyx::AutoReference<KVRObject> object;
            if (c.room)
                object.Attach(new KVRRoomObject(3, nullptr));
            else
                object.Attach(new KVRObject(12));
            KVRObject& root = *world.GetRootObject();
            root.AttachObject(object.Get(), Pyx::PString(u""));
            object->GetParticle()->SetPosition({1.5f, 0.0f, -2.0f});
            c.make(*object, root, group);
            KVRHomeObject expected;
            expected.id = std::u16string(object->GetLocalUniqueID().View());
            expected.assetId = c.room ? 3 : 12;
            expected.position[0] = 1.5f;
            expected.position[2] = -2.0f;
            c.expect(expected);

            const uint32_t said = home.GetSavedObjectCount();
            ASSERT_EQ(home.SaveHome(P(file)), KVRHomeFile::SaveOk);
            const std::string bytes = ReadFile(file);
            EXPECT_EQ(bytes.rfind("\xFF\xFE", 0) == 0, !utf8) << "written in the encoding it was read in";
            KVRHome again;
            ASSERT_EQ(again.LoadHome(P(file), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
            ASSERT_EQ(again.GetObjectCount(), 1u);
            EXPECT_EQ(again.GetSavedObjectCount(), said);
            EXPECT_EQ(again.GetObjects()[0], expected);
            EXPECT_EQ(again.GetRoomCount(), c.room ? 1u : 0u);
            // Saved again as it was read, the file is the same.
            ASSERT_EQ(again.SaveHome(P(dir / "again.home")), KVRHomeFile::SaveOk);
            EXPECT_EQ(ReadFile(dir / "again.home"), bytes);
            // The object's state put on an untouched object of its kind makes the same
            // record: the one copy of an object's state, which undo keeps too, holds all
            // that the file keeps (group membership is the home's, not the object's).
            Pyx::AutoReference<KVRObject> copy;
            copy.Attach(c.room ? static_cast<KVRObject*>(new KVRRoomObject(3, nullptr)) : new KVRObject(12));
            root.AttachObject(copy.Get(), Pyx::PString(u""));
            copy->RestoreState(object->SaveState());
            KVRHomeObject copied = home.GetSavedObjects().back();
            copied.id = expected.id;
            copied.group = expected.group;
            EXPECT_EQ(copied, expected);
            copy->DeleteObject();
            root.SetSnappedObjectGroup(nullptr);
        }
    }
}

// A home written before objects kept what the user made of them loads, its objects
// untouched, and saves and loads again alike.
TEST(HomeFileTest, AnOldFormHomeLoadsWithDefaults) {
    TempDir dir;
    KVRHome home;
    ASSERT_EQ(home.LoadHome(P(std::filesystem::path(KVRCORE_TESTDATA) / "old-form.home"), false, false, Pyx::PString(u"")),
              KVRHomeFile::LoadOk);
    ASSERT_EQ(home.GetObjectCount(), 2u);
    KVRHomeObject first;
    first.id = u"obj-1";
    first.assetId = 12;
    first.position[0] = 1.5f;
    first.position[2] = -2.0f;
    first.materials = {40};
    EXPECT_EQ(home.GetObjects()[0], first);
    EXPECT_EQ(home.GetObjects()[1].data.View(), std::string_view("\x0A\x0B\x0C", 3));
    EXPECT_EQ(home.GetObjects()[1].name, u"");
    EXPECT_EQ(home.GetHomeInfo().texts[0].View(), u"Old cottage");
    ASSERT_EQ(home.SaveHome(P(dir / "new.home")), KVRHomeFile::SaveOk);
    KVRHome again;
    ASSERT_EQ(again.LoadHome(P(dir / "new.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
    EXPECT_EQ(again.GetObjects(), home.GetObjects());
}

// A home of objects with much saved data, as a UTF-8 file of 69 MiB: it loads, saves (in
// UTF-8, within the bound) and loads again. In UTF-16 its text would pass the bound.
TEST(HomeFileTest, ALargeUtf8HomeThatLoadsSavesAndLoadsAgain) {
    TempDir dir;
    const std::size_t kTarget = std::size_t{69} << 20;
    std::string text =
        "version 1.00\nHome { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 0,0,0,0,0,0; SaveFlags = 0;"
        " Restriction = 0; Lightmapped = 0;\n";
    text.reserve(kTarget + (1 << 20));
    std::string data;  // 8 MiB of saved data: lines of 32 byte pairs, as the writer writes them
    for (int i = 0; i < 32; ++i) data += "A5";
    data += "\n";
    while (data.size() < (std::size_t{16} << 20)) data += data;
    int objects = 0;
    while (text.size() < kTarget) {
        text += "Object { ID = o" + std::to_string(objects++) + "; Asset = 12; Position = 0,0,0; Name = \"Café\"; Data = :\n";
        text.append(data, 0, std::max<std::size_t>(65, std::min(data.size(), kTarget - text.size()) / 65 * 65));
        text += "; }\n";
    }
    text += "}\n";
    WriteFile(dir / "large.home", text);
    text = std::string();
    KVRHome home;
    ASSERT_EQ(home.LoadHome(P(dir / "large.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
    ASSERT_EQ(home.GetObjectCount(), static_cast<uint32_t>(objects));
    EXPECT_EQ(home.GetObjects()[0].name, u"Café");
    ASSERT_EQ(home.SaveHome(P(dir / "saved.home")), KVRHomeFile::SaveOk);
    EXPECT_LE(std::filesystem::file_size(dir / "saved.home"), KVRHomeFile::kMaxFileBytes);
    KVRHome again;
    ASSERT_EQ(again.LoadHome(P(dir / "saved.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
    EXPECT_EQ(again.GetObjects(), home.GetObjects());
}

// A home or room whose file would pass a bound (its size; more different texts than a
// home may hold) is refused before anything is written: the file it was to replace stays
// byte for byte, and the log says why.
TEST(HomeFileTest, ASaveBeyondTheBoundsKeepsTheEarlierFile) {
    TempDir dir;
    KVRHome large;
    // Three objects of 11 MiB of saved data each: 132 MiB of hexadecimal text as UTF-16.
    const std::string data(std::size_t{11} << 20, '\x5A');
    large.AddObjects(3);
    for (KVRHomeObject& object : large.GetObjects()) object.data = Pyx::Bytes(data);
    KVRHome many;  // an id of its own for each object: more texts than a home may hold
    many.AddObjects(static_cast<uint32_t>(KVRHomeFile::kMaxTexts));
    const struct {
        const char* what;
        const char* file;
        std::function<bool()> save;
        const char* logged;
        std::string why;  // what the log says after "not saved: "; a size follows "be: "
    } cases[] = {
        {"a room file too large", "room.home", [&] { return large.SaveAsRoomFile(P(dir / "room.home")); },
         "Room file ", "it is larger than a home may be: "},
        {"a home file too large", "home.home",
         [&] { return large.SaveHome(P(dir / "home.home")) == KVRHomeFile::SaveOk; }, "Home file ",
         "it is larger than a home may be: "},
        {"a room file of too many texts", "room.home", [&] { return many.SaveAsRoomFile(P(dir / "room.home")); },
         "Room file ", "it holds more than a home may"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string earlier = "version 1.00\nRoom { RoomID = 1; }\n";
        WriteFile(dir / c.file, earlier);
        std::string logged;
        Pyx::Log::SetConsole([&](std::u16string_view line) { logged += Pyx::N(line); });
        EXPECT_FALSE(c.save());
        Pyx::Log::SetConsole(nullptr);
        EXPECT_EQ(ReadFile(dir / c.file), earlier);
        const std::string said = std::string(c.logged) + (dir / c.file).string() + " not saved: " + c.why;
        const std::size_t at = logged.find(said);
        ASSERT_NE(at, std::string::npos) << logged;
        if (c.why.back() != ' ') continue;
        const std::string size = logged.substr(at + said.size());
        EXPECT_GT(std::stoi(size), 134) << size;  // more than the bound, in MB
        EXPECT_EQ(size.substr(size.find(' '), 22), " MB of at most 128 MiB") << size;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2)
        << "no temporary file is left";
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
