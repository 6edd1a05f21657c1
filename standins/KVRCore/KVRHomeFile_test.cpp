#include "standins/KVRCore/KVRHomeFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxConfigWriter.h"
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
    EXPECT_TRUE(home.IsRestricted(KVRHome::RestrictionSave));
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

// A home file's encoding is told by its content, not by its first line: UTF-8 with or
// without a mark and whatever comes before the version line, UTF-16LE with or without its
// mark. Each loads, saves back in its encoding and loads again as the same home.
TEST(HomeFileTest, TheEncodingIsToldByTheContent) {
    const std::string body = kGood.substr(kGood.find('\n') + 1);
    const std::string named = "version 1.00\r\n" + body.substr(0, body.size() - 3) + " Name = \"K\u00fcche \u2013 Stuhl\"; } }";
    auto utf16 = [](const std::string& utf8) {
        const std::u16string wide = Pyx::Utf8ToUtf16(utf8);
        return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    };
    const struct {
        const char* what;
        std::string bytes;
        bool wide;
    } cases[] = {
        {"UTF-8", named, false},
        {"UTF-8 after a blank line", "\r\n\n" + named, false},
        {"UTF-8 after spaces", "  \t" + named, false},
        {"UTF-8 after comments", "# saved by hand\n// and edited\n" + named, false},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + named, false},
        {"UTF-8 with its mark and a blank line", "\xEF\xBB\xBF\n" + named, false},
        {"UTF-16 with its mark", "\xFF\xFE" + utf16(named), true},
        {"UTF-16 without its mark", utf16(named), true},
        {"UTF-16 without its mark after a comment", utf16("# old\r\n" + named), true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "in.home", c.bytes);
        KVRHome home;
        ASSERT_EQ(home.LoadHome(P(dir / "in.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
        EXPECT_EQ(home.GetEncoding(), c.wide ? KVRHome::EncodingUtf16 : KVRHome::EncodingUtf8);
        ASSERT_EQ(home.GetObjectCount(), 1u);
        EXPECT_EQ(home.GetObjects()[0].name, u"K\u00fcche \u2013 Stuhl");
        EXPECT_EQ(home.GetHomeInfo().texts[7].View(), u"h");
        ASSERT_EQ(home.SaveHome(P(dir / "out.home")), KVRHomeFile::SaveOk);
        const std::string saved = ReadFile(dir / "out.home");
        EXPECT_EQ(saved.rfind(c.wide ? "\xFF\xFEv\0" : "version", 0), 0u) << saved.substr(0, 8);
        EXPECT_EQ(saved.find('\0') == std::string::npos, !c.wide);
        KVRHome again;
        ASSERT_EQ(again.LoadHome(P(dir / "out.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
        EXPECT_EQ(again.GetEncoding(), home.GetEncoding());
        EXPECT_EQ(again.GetObjects(), home.GetObjects());
        EXPECT_EQ(again.GetCameraSnapshots(), home.GetCameraSnapshots());
    }
}

// A home file of objects with these ids (and, where given, these groups).
std::string HomeOf(const std::vector<std::string>& ids, const std::vector<int64_t>& groups = {}) {
    std::string text = kGood.substr(0, kGood.find("Object {"));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        text += "Object { ID = \"" + ids[i] + "\"; Asset = 12; Position = 1,0," + std::to_string(i) + ";";
        if (i < groups.size()) text += " Group = " + std::to_string(groups[i]) + ";";
        text += " } ";
    }
    return text + "}";
}

std::vector<std::u16string> IdsOf(const std::vector<KVRHomeObject>& objects) {
    std::vector<std::u16string> ids;
    for (const KVRHomeObject& object : objects) ids.push_back(object.id);
    return ids;
}

bool AllDifferent(std::vector<std::u16string> ids) {
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// Every object of a home has an id of its own after a load, a merge and an insert: an old
// home that holds equal ids loads with the first of them kept and saves them apart; an
// object placed after a load never takes a loaded object's id, whatever ids the file holds.
TEST(HomeFileTest, ObjectIdsStayUniqueThroughLoadMergeAndInsert) {
    const struct {
        const char* what;
        std::vector<std::string> ids;
    } cases[] = {
        {"fresh ids of an earlier run", {"obj-1", "obj-2", "obj-3"}},
        {"two equal ids", {"obj-2", "obj-5", "obj-2"}},
        {"equal names", {"chair", "chair", "chair"}},
        {"an id far ahead", {"obj-900000000", "obj-1"}},
        {"ids no fresh id is written as", {"obj-007", "obj-99999999999999999999999", "obj-", "obj-12x", ""}},
        {"a fresh id's number past any count", {"obj-18446744073709551615", "obj-18446744073709551615"}},
        // The counter notes numbers below 2^48 only: the fresh ids it gives next are taken.
        {"ids at the counter's limit",
         {"obj-281474976710655", "obj-281474976710656", "obj-281474976710656", "obj-281474976710658"}},
        // The load looks ids up a few ahead: repeats right after, within and past that reach.
        {"equal ids near and far apart",
         {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11", "k0", "k11", "k11", "k3", "k12",
          "k5", "k13", "k14", "k15", "k16", "k17", "k18", "k19", "k20", "k3"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "ids.home", HomeOf(c.ids));
        KVRWorldManager world;
        KVRHome& home = *world.GetHome();
        ASSERT_EQ(home.LoadHome(P(dir / "ids.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
        std::vector<std::u16string> ids = IdsOf(home.GetObjects());
        ASSERT_EQ(ids.size(), c.ids.size());
        EXPECT_TRUE(AllDifferent(ids));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const bool first = std::find(c.ids.begin(), c.ids.begin() + static_cast<std::ptrdiff_t>(i), c.ids[i]) ==
                               c.ids.begin() + static_cast<std::ptrdiff_t>(i);
            if (first) EXPECT_EQ(ids[i], Pyx::W(c.ids[i])) << "the first of equal ids is kept, at " << i;
        }
        // A room saved from this very home, merged back, and a new object placed.
        ASSERT_TRUE(home.SaveAsRoomFile(P(dir / "room.home")));
        int32_t roomId = 0;
        Pyx::ConfigData* room = nullptr;
        ASSERT_TRUE(KVRHome::GetRoomIDFromHomeFile(P(dir / "room.home"), roomId, room));
        ASSERT_TRUE(home.MergeRoom(roomId, *room));
        delete room;
        Pyx::AutoReference<KVRObject> placed;
        placed.Attach(new KVRObject(12));
        world.GetRootObject()->AttachObject(placed.Get(), Pyx::PString(u""));
        ids = IdsOf(home.GetSavedObjects());
        ASSERT_EQ(ids.size(), 2 * c.ids.size() + 1);
        EXPECT_TRUE(AllDifferent(ids));
        // Saved and loaded again, the ids are those the home held.
        ASSERT_EQ(home.SaveHome(P(dir / "saved.home")), KVRHomeFile::SaveOk);
        KVRHome again;
        ASSERT_EQ(again.LoadHome(P(dir / "saved.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
        EXPECT_EQ(IdsOf(again.GetObjects()), ids);
    }
}

// Group numbers never overflow: a home whose objects carry extreme group numbers, with
// objects placed in groups beside them, saves, loads and saves again; the placed groups
// take numbers of their own.
TEST(HomeFileTest, ExtremeGroupNumbersSaveAndLoadAgain) {
    const struct {
        const char* what;
        std::vector<int64_t> groups;
    } cases[] = {
        {"none", {0, 0}},
        {"small", {1, 2}},
        {"the largest", {INT32_MAX, 1}},
        {"the largest two", {INT32_MAX, INT32_MAX - 1}},
        {"just below the largest", {INT32_MAX - 2, 3}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "groups.home", HomeOf({"a", "b"}, c.groups));
        KVRWorldManager world;
        KVRHome& home = *world.GetHome();
        ASSERT_EQ(home.LoadHome(P(dir / "groups.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
        KVRObject& root = *world.GetRootObject();
        KVRObjectGroup first, second;
        std::vector<Pyx::AutoReference<KVRObject>> placed(3);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            placed[i].Attach(new KVRObject(12));
            root.AttachObject(placed[i].Get(), Pyx::PString(u""));
            (i == 0 ? first : second).Add(placed[i].Get());
            placed[i]->SetSnappedObjectGroup(i == 0 ? &first : &second);
        }
        ASSERT_EQ(home.SaveHome(P(dir / "saved.home")), KVRHomeFile::SaveOk);
        KVRHome again;
        ASSERT_EQ(again.LoadHome(P(dir / "saved.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
        const std::vector<KVRHomeObject>& objects = again.GetObjects();
        ASSERT_EQ(objects.size(), 5u);
        EXPECT_EQ(objects[0].group, c.groups[0]);
        EXPECT_EQ(objects[1].group, c.groups[1]);
        const int32_t one = objects[2].group, other = objects[3].group;
        EXPECT_GT(one, 0);
        EXPECT_GT(other, 0);
        EXPECT_NE(one, other);
        EXPECT_EQ(objects[4].group, other) << "one group, one number";
        for (int64_t own : c.groups) {
            EXPECT_NE(one, own);
            EXPECT_NE(other, own);
        }
        ASSERT_EQ(again.SaveHome(P(dir / "again.home")), KVRHomeFile::SaveOk);
        EXPECT_EQ(ReadFile(dir / "again.home"), ReadFile(dir / "saved.home"));
        for (auto& object : placed) object->SetSnappedObjectGroup(nullptr);
    }
}

// A room file's number follows the rooms merged into the home it is saved from, and starts
// again with each home.
TEST(HomeFileTest, TheRoomNumberStartsAgainWithEachHome) {
    TempDir dir;
    WriteFile(dir / "room7.home", "version 1.00\nRoom { RoomID = 7; Object { ID = r; Asset = 3; Position = 0,0,0; } }");
    WriteFile(dir / "other.home", kGood);
    auto roomNumberOf = [&](const std::filesystem::path& file) {
        int32_t id = 0;
        Pyx::ConfigData* room = nullptr;
        EXPECT_TRUE(KVRHome::GetRoomIDFromHomeFile(P(file), id, room));
        delete room;
        return id;
    };
    KVRHome home;
    int32_t id = 0;
    Pyx::ConfigData* room = nullptr;
    ASSERT_TRUE(KVRHome::GetRoomIDFromHomeFile(P(dir / "room7.home"), id, room));
    ASSERT_TRUE(home.MergeRoom(id, *room));
    delete room;
    ASSERT_TRUE(home.SaveAsRoomFile(P(dir / "a.room")));
    EXPECT_EQ(roomNumberOf(dir / "a.room"), 8);
    ASSERT_EQ(home.LoadHome(P(dir / "other.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
    ASSERT_TRUE(home.SaveAsRoomFile(P(dir / "b.room")));
    EXPECT_EQ(roomNumberOf(dir / "b.room"), 1);
    ASSERT_TRUE(KVRHome::GetRoomIDFromHomeFile(P(dir / "room7.home"), id, room));
    ASSERT_TRUE(home.MergeRoom(id, *room));
    delete room;
    ASSERT_EQ(home.NewHome(), 0);
    ASSERT_TRUE(home.SaveAsRoomFile(P(dir / "c.room")));
    EXPECT_EQ(roomNumberOf(dir / "c.room"), 1);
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
        // A place or turn beyond a float's range, however it is written, or no number at all.
        {"a place beyond a float", "Home { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; Restriction = 0; Lightmapped = 0; Object { ID = x; Asset = 1; Position = 0,1.0e39,0; } }"},
        {"a place beyond a float, written out", "Home { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; Restriction = 0; Lightmapped = 0; Object { ID = x; Asset = 1; Position = 0,1" + std::string(39, '0') + ",0; } }"},
        {"a turn of no number", "Home { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; Restriction = 0; Lightmapped = 0; Object { ID = x; Asset = 1; Position = 0,0,0; Turn = 0,0,-1.#IND,1; } }"},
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

// A load reads the objects as the parse meets them: it takes those of the file's first
// "Home" section (not one nested deeper, at the top or in another section), and names the
// first damaged one; a merge takes those of the room file's room.
TEST(HomeFileTest, TheObjectsOfTheHomesOwnSectionLoad) {
    const std::string head = "Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 1,2,3,4,5,6; SaveFlags = 1; "
                             "Restriction = 0; Lightmapped = 0;";
    const std::string room = "Room { RoomID = 2; Object { ID = r; Asset = 2; Position = 1,1,1; } }\n";
    const struct {
        const char* why;
        std::string text;
        bool merge;
        KVRHomeLoad outcome;
        std::vector<int32_t> assets;
        std::string cause;
    } cases[] = {
        {"among others",
         "Object { ID = top; Asset = 1; Position = 0,0,0; }\n" + room + "Home { " + head +
             " Object (Base) { ID = a; Asset = 3; Position = 2,2,2; Object { ID = in; Asset = 4; Position = 3,3,3; } }"
             " Land { Object { ID = deep; Asset = 5; Position = 0,0,0; } } Object { ID = b; Asset = 6; Position = 4,4,4; } }\n"
             "Home { " + head + " Object { ID = c; Asset = 7; Position = 5,5,5; } }",
         false, KVRHomeLoad::Loaded, {3, 6}, ""},
        {"second damaged", "Home { " + head + " Object { ID = a; Asset = 1; Position = 0,0,0; } Object { ID = b; Asset = 1; Position = 0,0; } }",
         false, KVRHomeLoad::Failed, {}, "it is damaged: object 2 has no valid position"},
        {"a value first", "Home = 1;\nHome { " + head + " Object { ID = a; Asset = 1; Position = 0,0,0; } }", false,
         KVRHomeLoad::Failed, {}, "it is damaged: its format number is missing or unknown"},
        {"room merged", room, true, KVRHomeLoad::MergedRoom, {2}, ""},
        {"damaged room", "Room { RoomID = 2; Object { ID = r; Asset = 2; } }", true, KVRHomeLoad::Failed, {},
         "it is a room file whose room is damaged"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "some.home", "version 1.00\n" + c.text);
        KVRHome home;
        const KVRHomeLoadResult result = home.LoadHome(P(dir / "some.home"), c.merge, false, Pyx::PString(u""));
        EXPECT_EQ(result.outcome, c.outcome) << c.why;
        EXPECT_EQ(result.cause, c.cause) << c.why;
        std::vector<int32_t> assets;
        for (const KVRHomeObject& object : home.GetObjects()) assets.push_back(object.assetId);
        EXPECT_EQ(assets, c.assets) << c.why;
    }
}

// An object kept by a static made before any object (as a benchmark keeps its home to the
// end) is let go at the process's exit after every later static: the registry of objects
// it leaves must still be there (the exit once read a destroyed one, and under ASan fails).
TEST(HomeFileTest, AnObjectKeptToTheProcesssExitLeavesCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct Kept {
                KVRObject* object = nullptr;
                ~Kept() {
                    if (object) object->ReleaseReference();
                }
            };
            static Kept kept;
            kept.object = new KVRObject(Pyx::PString(u"kept-to-the-end"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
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
// The bound counts characters: a UTF-8 file may take 128 MiB, a UTF-16 one twice that.
TEST(HomeFileTest, AHomeLargerThanAHomeMayBeIsRefusedWithItsSize) {
    const struct {
        const char* what;
        std::string head;
        uint64_t bytes;
        const char* said;
    } cases[] = {
        {"UTF-8", kGood, KVRHomeFile::kMaxFileBytes + 5'000'000, "140 MB of at most 128 MiB"},
        {"UTF-16", std::string("\xFF\xFEv\0e\0r\0", 8), KVRHomeFile::MaxFileBytes(true) + 5'000'000, "274 MB of at most 256 MiB"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "huge.home", c.head);
        ASSERT_EQ(::truncate((dir / "huge.home").c_str(), static_cast<off_t>(c.bytes)), 0);
        std::string logged;
        Pyx::Log::SetConsole([&](std::u16string_view line) { logged += Pyx::N(line); });
        KVRHome home;
        home.AddObjects(2);
        EXPECT_EQ(home.LoadHome(P(dir / "huge.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadError);
        Pyx::Log::SetConsole(nullptr);
        EXPECT_NE(logged.find(std::string("not loaded: it is larger than a home may be: ") + c.said), std::string::npos)
            << logged;
        EXPECT_EQ(home.GetObjectCount(), 2u);
    }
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

// A save writes the home's text as it goes; the file is the one the configuration writer
// makes of the home's tree, in either encoding: every kind of entry, arrays long enough to
// wrap, texts that need quotes, saved data of many lines, and enough objects that the
// writer's pieces pass its buffers many times, among them texts and data longer than those
// buffers and texts that are not ASCII between ASCII ones.
TEST(HomeFileTest, TheStreamedSaveIsTheConfigurationWritersText) {
    struct Utf8Sink : Pyx::ConfigData::Writer {
        std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
            text.append(static_cast<const char*>(data), size * count);
            return count;
        }
        int GetEncoding() const override { return Pyx::File::kEncodingUtf8; }
        std::string text;
    };
    TempDir dir;
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
        KVRWorldManager world;
        KVRHome& home = *world.GetHome();
        if (utf8) {
            WriteFile(dir / "utf8.home", kGood);
            ASSERT_EQ(home.LoadHome(P(dir / "utf8.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
        }
        home.SetNumLevels(3);
        home.SetBasementLevel(0);
        home.CaptureCameraSnapshot(u"Front door");
        home.AddObjects(600);
        home.GetObjects()[300].name = std::u16string(17'000, u'x') + u" long";
        home.GetObjects()[301].name = u"Küche";
        home.GetObjects()[302].name = std::u16string(20'000, u'y');
        KVRHomeObject& full = home.GetObjects().back();
        full.id = u"Küche – Stuhl \"1\"";
        full.name = u"Reading chair\tby the window";
        full.data = Pyx::Bytes(std::string(20'000, '\x7E'));
        for (int i = 0; i < 40; ++i) full.materials.push_back(1'000'000 + i * 7919);
        for (int i = 0; i < 20; ++i)
            full.slots.push_back({u"Material", u"Slot number " + Pyx::W(std::to_string(i)), Pyx::W(std::to_string(i * 13))});
        full.turn[1] = 0.34202015f;
        full.turn[3] = 0.9396926f;
        full.position[0] = -1.0e-7f;
        full.position[1] = 123456789.0f;
        full.flipped = full.room = true;
        full.level = 2;
        full.group = INT32_MAX;
        ASSERT_EQ(home.SaveHome(P(dir / "streamed.home")), KVRHomeFile::SaveOk);

        Pyx::ConfigParser parser;
        Pyx::ConfigData& root = parser.NewConfig(P(dir / "tree.home"));
        KVRHomeFile::Write(home, home.GetSavedObjects(), root);
        std::string expected;
        if (utf8) {
            Utf8Sink sink;
            ASSERT_TRUE(Pyx::WriteConfigTree(root, sink));
            expected = "version 1.00\r\n" + sink.text;
        } else {
            ASSERT_TRUE(parser.Save(P(dir / "tree.home").Text()));
            expected = ReadFile(dir / "tree.home");
        }
        EXPECT_EQ(ReadFile(dir / "streamed.home"), expected);
    }
}

// Any home under the byte bound opens: the bounds on entries and texts grow with the file,
// so a home of more entries and more different texts than fixed bounds admitted loads,
// saves and loads again; a file of nothing but different texts is still refused.
TEST(HomeFileTest, AHomeBeyondFixedBoundsLoadsAndOneOfManyTextsIsRefused) {
    TempDir dir;
    // Objects of 200 materials and 46 slots each with a text of its own: 1.9 million entries
    // and 254,000 different texts.
    constexpr int kObjects = 5'500, kMaterials = 200, kSlots = 46;
    std::string text = kGood.substr(0, kGood.find("Object {"));
    for (int i = 0; i < kObjects; ++i) {
        text += "\n  Object\n  {\n    ID = d" + std::to_string(i) + ";\n    Asset = 12;\n    Position = 1,2,3;\n    Materials = ";
        for (int k = 0; k < kMaterials; ++k) text += (k ? "," : "") + std::to_string(1'000'000 + k);
        text += ";\n    Slots = ";
        for (int k = 0; k < kSlots; ++k)
            text += (k ? ",M,s" : "M,s") + std::to_string(k) + ",v" + std::to_string(i) + "_" + std::to_string(k);
        text += ";\n  }\n";
    }
    text += "}\n";
    WriteFile(dir / "dense.home", text);
    KVRHome home;
    ASSERT_EQ(home.LoadHome(P(dir / "dense.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
    ASSERT_EQ(home.GetObjectCount(), static_cast<uint32_t>(kObjects));
    ASSERT_EQ(home.SaveHome(P(dir / "saved.home")), KVRHomeFile::SaveOk);
    KVRHome again;
    ASSERT_EQ(again.LoadHome(P(dir / "saved.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadOk);
    EXPECT_EQ(again.GetObjects(), home.GetObjects());

    // Short texts, each different, in a file of about the same size.
    std::string texts = kGood.substr(0, kGood.size() - 1) + " Snapshots = ";
    for (int i = 0; texts.size() < text.size(); ++i) texts += "s" + std::to_string(i) + ",";
    texts += "s; }";
    WriteFile(dir / "texts.home", texts);
    std::string logged;
    Pyx::Log::SetConsole([&](std::u16string_view line) { logged += Pyx::N(line); });
    EXPECT_EQ(again.LoadHome(P(dir / "texts.home"), false, false, Pyx::PString(u"")), KVRHomeFile::LoadError);
    Pyx::Log::SetConsole(nullptr);
    EXPECT_NE(logged.find("not loaded: it holds more than a home may"), std::string::npos) << logged.substr(0, 2000);
    EXPECT_EQ(again.GetObjectCount(), static_cast<uint32_t>(kObjects));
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
    // Three objects of 23 MiB of saved data each: 138 Mi characters of hexadecimal text, past
    // the bound in either encoding (276 MiB as UTF-16, of at most 256 MiB).
    const std::string data(std::size_t{23} << 20, '\x5A');
    large.AddObjects(3);
    for (KVRHomeObject& object : large.GetObjects()) object.data = Pyx::Bytes(data);
    // Objects whose slots hold short texts, each different: more texts than a home of its
    // size may hold (the bound grows with the file, a text per kCharsPerText characters).
    KVRHome many;
    many.AddObjects(300);
    int text = 0;
    for (KVRHomeObject& object : many.GetObjects())
        for (int k = 0; k < 1000; ++k, ++text)
            object.slots.push_back({u"m", u"s" + Pyx::W(std::to_string(text)), u"v" + Pyx::W(std::to_string(text))});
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
        EXPECT_GT(std::stoi(size), 268) << size;  // more than the bound, in MB
        EXPECT_EQ(size.substr(size.find(' '), 22), " MB of at most 256 MiB") << size;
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
