// The home model's behaviour in the running program: the built program, as a child process
// in a temporary installed tree, plays sessions against the web-service stand-in on
// loopback; what the home model, the database and the program's services did is read back
// from the saved homes, the asset database, the log and the recording helper programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KVR/KVRProgramTree_testing.h"
#include "platform/PngFile.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;
using kvr_program_testing::NarrowFile;
using kvr_program_testing::ProgramTree;
using kvr_program_testing::RunProgram;

namespace {

std::string Config(const std::string& url, const std::string& general = "") {
    return "ApplicationConfig\n{\n  GeneralConfig\n  {\n" + general + "  }\n  OnlineConfig\n  {\n    DataURL = \"" + url +
           "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n";
}

fs::path WriteSession(const ProgramTree& tree, const std::string& name, const std::string& steps) {
    const fs::path file = tree.folders.root() / name;
    velmora::testing::WriteFile(file, steps);
    return file;
}

// How often `part` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string Row(const fs::path& db, const std::string& sql) { return kvrdb_testing::Query(db, sql); }

// One run places, paints, undoes, merges and saves. (The autosave of such edits is
// MainWindowOffScreen.TheWindowsCloseSaysWhatWasNotSaved's: it waits for the autosave itself.)
TEST(SessionModel, EditsUndoRoomsSearchPaintUpdatesAndARestart) {
    ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(Config(web.Url(""), "    BasementByDefault = True;\n"));
    const fs::path session = WriteSession(tree, "model.session", R"(camera plan
insert 12 at 1 0 2 name "Oak Chair"
wait-download 3000
search "chair"
paint Seat 42 3000
insert 7 at 3 0 1 name "Pine Table"
wait-download 3000
paint Top 40 3000
insert 31 at 5 0 1 name "Writing Desk"
wait-download 3000
search "wood"
save "Placed.home"
undo
save "Undone.home"
redo
save "Redone.home"
save-room "Room.home"
new
merge "Room.home"
save "Merged.home"
add-level
remove-level
quick-save
quick-load
set-option APP_SRV_PROP_PREFS_RENDERING_API DirectX9
wait 1
accept-restart
hide-message
test-suite Program
quit
)");
    fs::create_directories(tree.App() / "Plugins" / "UnitTests");
    fs::copy_file(VELMORA_UNITTEST_PLUGIN, tree.App() / "Plugins" / "UnitTests" / "unittests.so");
    const auto [code, log] = RunProgram(tree, {"-run_internal", "-Session=" + session.string()});
    ASSERT_EQ(code, 0) << log;
    const fs::path homes = tree.App() / "Homes";

    // The placed home; undo took the desk away, redo brought it back.
    const std::string placed = NarrowFile(homes / "Placed.home");
    for (const char* asset : {"Asset = 12;", "Asset = 7;", "Asset = 31;"})
        EXPECT_NE(placed.find(asset), std::string::npos) << asset << "\n" << placed;
    const std::string undone = NarrowFile(homes / "Undone.home");
    EXPECT_NE(undone.find("Asset = 7;"), std::string::npos) << undone;
    EXPECT_EQ(undone.find("Asset = 31;"), std::string::npos) << undone;
    EXPECT_NE(NarrowFile(homes / "Redone.home").find("Asset = 31;"), std::string::npos);

    // The painted finishes: the checkerboard gave way to the downloaded materials.
    EXPECT_NE(placed.find("Materials = (42);"), std::string::npos) << placed;
    EXPECT_NE(placed.find("Materials = (40);"), std::string::npos) << placed;
    EXPECT_NE(log.find("painting material 42 in the slot Seat of component 12: it shows the checkerboard"),
              std::string::npos) << log;
    EXPECT_NE(log.find("painted material 42 in the slot Seat: its download completed"), std::string::npos) << log;
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Materials", "MaterialID = 42"), 1);

    // The desk brought newer records of the table and the walnut finish: every kind updated.
    const fs::path db = tree.Database();
    EXPECT_EQ(Row(db, "SELECT VersionFactor FROM Components WHERE ComponentID = 7"), "2");
    EXPECT_EQ(Row(db, "SELECT VersionFactor FROM Materials WHERE MaterialID = 40"), "2");
    EXPECT_EQ(Row(db, "SELECT GroupName FROM MaterialSlots WHERE MaterialSlotID = 71"), "Top v2");
    EXPECT_EQ(Row(db, "SELECT GroupName FROM ComponentSlots WHERE ComponentSlotID = 72"), "Lamp v2");
    EXPECT_EQ(Row(db, "SELECT SystemName FROM Files WHERE FileID = 72"), "Pine Table Config v2");
    for (const char* table : {"ComponentAssetTypes WHERE ComponentID = 7", "MaterialAssetTypes WHERE MaterialID = 40",
                              "ComponentSlotAssetTypes WHERE ComponentSlotID = 72",
                              "MaterialSlotAssetTypes WHERE MaterialSlotID = 71"})
        EXPECT_EQ(Row(db, std::string("SELECT StringSet FROM ") + table), "v2") << table;

    // The keyword search lists the installed components that match, by name.
    EXPECT_NE(log.find("searched the catalogue for \"chair\": 1 component, best first: Oak Chair (12)"),
              std::string::npos) << log;
    const std::size_t wood = log.find("searched the catalogue for \"wood\": 3 components, best first: ");
    ASSERT_NE(wood, std::string::npos) << log;
    const std::string woodLine = log.substr(wood, log.find('\n', wood) - wood);
    for (const char* hit : {"Oak Chair (12)", "Pine Table (7)", "Writing Desk (31)"})
        EXPECT_NE(woodLine.find(hit), std::string::npos) << hit << "\n" << woodLine;

    // A new home (named by the program, above a basement as the settings ask) took the room
    // file's objects in plan view.
    const std::string merged = NarrowFile(homes / "Merged.home");
    EXPECT_NE(merged.find("Info = NewHome,"), std::string::npos) << merged;
    EXPECT_NE(merged.find("Levels = 2;"), std::string::npos) << merged;
    EXPECT_NE(merged.find("Basement = 0;"), std::string::npos) << merged;
    EXPECT_EQ(Count(merged, "Asset = 31;"), 1u) << merged;
    EXPECT_NE(log.find("merged room 1"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(homes / "QuickSave.home"));

    // The remaining requests, each in the session's report.
    const std::vector<std::string> lines = {
        "the camera looks down on the plan (rooms can be placed)",
        "added a level on top: the home has 3 levels; working on level 3",
        "level notice: level 3 of 3",
        "removed level 3: the home has 2 levels; working on level 2; the home holds 4 objects",
        // The merged room is kept as a room: the quick save holds the three objects and it.
        "quick-loaded the home " + (homes / "QuickSave.home").string() + " (4 objects)",
        "accepted the restart",
        "the persistent message is hidden",
        "ran the test suite Program (1 test): Log is kept passed"};
    for (const std::string& line : lines)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const std::string tests = velmora::testing::ReadFile(homes / "KVRUnitTests.txt");
    EXPECT_NE(tests.find("Initializing Log is kept"), std::string::npos) << tests;
    EXPECT_EQ(tests.find("Needs a printer"), std::string::npos) << tests;

    // The restart the user accepted: the restart helper started the launcher.
    const std::string record = tree.RecordWith({"Kickstand", "-restart"});
    EXPECT_NE(record.find("Kickstand"), std::string::npos) << record;
    EXPECT_NE(record.find("-restart"), std::string::npos) << record;
    EXPECT_EQ(record.find("KVRPatch"), std::string::npos) << record;
}

// A second run on a database the program may only read, with the web service holding back
// the chair's files: a write of the home model fails and reaches the error record, the
// download of a loaded home's missing parts is cancelled, and an accepted update starts
// the patch program when the program ends.
TEST(SessionModel, AFailedWriteACancelledHomeDownloadAndAnAcceptedUpdate) {
    if (!kvr_program_testing::CanMountPrivately()) GTEST_SKIP() << "no private mounts on this machine";
    ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE, {"--stall", "chair mesh"});
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(Config(web.Url("")));
    fs::copy_file(fs::path(WEBSERVICE_CATALOGUE) / "homes" / "7.home", tree.App() / "Homes" / "Start.home");
    const fs::path session = WriteSession(tree, "failures.session", R"(load "Start.home"
cancel-download 60
accept-update update-5.0.175.patch
wait 1
quit
)");
    const std::string folder = tree.Database().parent_path().string();
    const auto [code, log] = RunProgram(tree, {"-run_internal", "-Session=" + session.string()},
                                        "mount --bind '" + folder + "' '" + folder + "' && mount -o remount,bind,ro '" +
                                            folder + "'");
    ASSERT_EQ(code, 0) << log;
    // The store of the core assets failed: the home model told the program, whose error
    // record keeps the first error for the user.
    EXPECT_NE(log.find("Database error from the home model: UNABLETOWRITETOLOCALDATABASE"), std::string::npos) << log;
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components"), 0);
    EXPECT_NE(log.find("cancelled the download of the home's missing parts; the home stays without them"),
              std::string::npos) << log;
    EXPECT_NE(log.find("the program asks to be restarted: a new version is to be installed"), std::string::npos) << log;
    // The patch program starts as the program ends: its record is waited for.
    const std::string record = tree.RecordWith({"KVRPatch", "update-5.0.175.patch"});
    EXPECT_NE(record.find("KVRPatch"), std::string::npos) << record;
    EXPECT_NE(record.find("update-5.0.175.patch"), std::string::npos) << record;
}

// Quitting while a loaded home's missing parts still download (the web service holds
// back the chair's files): the program ends cleanly and its download job goes with it, so
// the sanitizer's leak check at the program's end finds nothing.
TEST(SessionModel, QuittingWhileAHomesPartsDownloadEndsCleanly) {
    ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE, {"--stall", "chair mesh"});
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(Config(web.Url("")));
    fs::copy_file(fs::path(WEBSERVICE_CATALOGUE) / "homes" / "7.home", tree.App() / "Homes" / "Start.home");
    const fs::path session = WriteSession(tree, "quit.session", "load \"Start.home\"\nwait 1\nquit\n");
    const auto [code, log] = RunProgram(tree, {"-run_internal", "-Session=" + session.string()});
    EXPECT_EQ(code, 0) << log;
    EXPECT_NE(log.find("downloading the missing parts of the home"), std::string::npos) << log;
    EXPECT_NE(log.find("KVRTask - Shutdown complete"), std::string::npos) << log;
}

// With AllowHomeMerge, loading a room file merges its room into the home: the program says
// so (not that it loaded a home), and the room's objects are in the home it saves.
TEST(SessionModel, WithHomeMergeOnLoadingARoomFileMergesItsRoom) {
    ProgramTree tree;
    tree.WriteConfig(Config("http://127.0.0.1:1/", "    AllowHomeMerge = True;\n"));  // no web service is needed
    const fs::path room = tree.App() / "Homes" / "Kitchen.home";
    velmora::testing::WriteFile(room, R"(version 1.00
Room
{
    RoomID = 3;
    Object
    {
        ID = "obj-1";
        Asset = 12;
        Position = 1, 0, 2;
        Name = "Oak Chair";
    }
    Object
    {
        ID = "obj-2";
        Asset = 7;
        Position = -1, 0, 0.25;
    }
}
)");
    const fs::path session = WriteSession(tree, "merge.session", "load \"Kitchen.home\"\nsave \"Merged.home\"\nquit\n");
    const auto [code, log] = RunProgram(tree, {"-run_internal", "-Session=" + session.string()});
    ASSERT_EQ(code, 0) << log;
    EXPECT_NE(log.find("merged the room " + room.string() + " into the home (2 objects)"), std::string::npos) << log;
    EXPECT_EQ(log.find("loaded the home"), std::string::npos) << log;
    const std::string merged = NarrowFile(tree.App() / "Homes" / "Merged.home");
    EXPECT_NE(merged.find("Name = \"Oak Chair\";"), std::string::npos) << merged;
    EXPECT_EQ(Count(merged, "Asset = 12;"), 1u) << merged;
    EXPECT_EQ(Count(merged, "Asset = 7;"), 1u) << merged;
}

// The section of the object named `name` in a home file's text ("" when none).
std::string ObjectNamed(const std::string& home, const std::string& name) {
    const std::size_t named = home.find("Name = \"" + name + "\";");
    if (named == std::string::npos) return "";
    const std::size_t from = home.rfind("Object", named);
    const std::size_t to = home.find('}', named);
    return from == std::string::npos || to == std::string::npos ? "" : home.substr(from, to - from);
}

// The web service's catalogue copied into the test's tree, so that what the program
// uploads lands there and can be served back.
fs::path CatalogueCopy(const ProgramTree& tree) {
    const fs::path copy = tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, copy, fs::copy_options::recursive);
    return copy;
}

bool SamePicture(const fs::path& a, const fs::path& b, std::string& why) {
    auto first = velmora::platform::ReadPng(a);
    auto second = velmora::platform::ReadPng(b);
    if (!first || !second) {
        why = "a screenshot is missing: " + a.string() + ", " + b.string();
        return false;
    }
    why = a.filename().string() + " and " + b.filename().string() + " differ";
    return first->width == second->width && first->height == second->height && first->pixels == second->pixels;
}

// What the user makes of the home survives its files: the object turned with the Rotate
// tool, flipped and named comes back from a home file, a quick save, a room file and the
// home share as it was made, and a merged room is counted, written and read back alike.
// What the program said, the files it wrote and its screenshots are compared.
TEST(SessionModel, WhatTheUserMadeOfAnObjectComesBackFromEveryFile) {
    ProgramTree tree;
    const fs::path catalogue = CatalogueCopy(tree);
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(Config(web.Url("")));
    // The plan shows 40 pixels a metre with the home's origin in the middle of the
    // 1280x768 window: the chair at (1, 2) lies at (680, 464); the drag turns it by a
    // radian with the Rotate tool.
    const fs::path session = WriteSession(tree, "made.session", R"(resize 1280 768
camera plan
insert 12 at 1 0 2 name "Oak Chair"
wait-download 3000
tool Rotate
drag 680 464 720 464
flip
select none
screenshot
save "Made.home"
new
load "Made.home"
screenshot
save "Reloaded.home"
quick-save
new
quick-load
screenshot
save-room "Chair Room.home"
new
merge "Chair Room.home"
save "Merged.home"
new
load "Merged.home"
ask home
login 1001 demo demo-password
share-upload
quit
)");
    const auto run = RunProgram(tree, {"-run_internal", "-Session=" + session.string()});
    const std::string& log = run.second;
    ASSERT_EQ(run.first, 0) << log;
    auto said = [&log](const std::string& line) { return log.find(line) != std::string::npos; };
    const fs::path homes = tree.App() / "Homes";

    // The object as the user made it: turned, flipped and named in the saved home.
    EXPECT_TRUE(said("turned Oak Chair to 57 degrees")) << log;
    const std::string made = NarrowFile(homes / "Made.home");
    const std::string chair = ObjectNamed(made, "Oak Chair");
    ASSERT_FALSE(chair.empty()) << made;
    EXPECT_NE(chair.find("Turn = "), std::string::npos) << chair;
    EXPECT_NE(chair.find("Flipped = 1;"), std::string::npos) << chair;

    // Loaded, quick-saved and quick-loaded: the same object, the same picture.
    EXPECT_EQ(NarrowFile(homes / "Reloaded.home"), made);
    EXPECT_EQ(ObjectNamed(NarrowFile(homes / "QuickSave.home"), "Oak Chair"), chair);
    const fs::path shots = tree.folders.documents() / "Velmora" / "Screenshots";
    std::string why;
    EXPECT_TRUE(SamePicture(shots / "Screenshot1.png", shots / "Screenshot2.png", why)) << why;
    EXPECT_TRUE(SamePicture(shots / "Screenshot1.png", shots / "Screenshot3.png", why)) << why;

    // The room file holds the chair as made, and so does the home it was merged into.
    EXPECT_EQ(ObjectNamed(NarrowFile(homes / "Chair Room.home"), "Oak Chair"), chair);
    const std::string merged = NarrowFile(homes / "Merged.home");
    EXPECT_EQ(ObjectNamed(merged, "Oak Chair"), chair);

    // The merged room: the count the save said is what the file holds and what the reload gives.
    const std::string mergedPath = (homes / "Merged.home").string();
    EXPECT_TRUE(said("saved the home to " + mergedPath + " (2 objects)")) << log;
    std::size_t objects = 0;
    for (std::size_t at = merged.find("Object\r\n"); at != std::string::npos; at = merged.find("Object\r\n", at + 1))
        ++objects;
    EXPECT_EQ(objects, 2u) << merged;
    EXPECT_NE(merged.find("Room = 1;"), std::string::npos) << "the room is kept as a room\n" << merged;
    EXPECT_TRUE(said("loaded the home " + mergedPath + " (2 objects)")) << log;
    EXPECT_TRUE(said("home: " + mergedPath + ", 2 objects")) << log;

    // The home share: the uploaded home, served back as shared home 70, is fetched with the
    // chair as made.
    const std::size_t at = log.find("shared the home: its code is ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string shareCode = log.substr(at + 29, 8);
    ASSERT_TRUE(fs::exists(catalogue / "homeshare" / (shareCode + ".home"))) << shareCode;
    fs::copy_file(catalogue / "homeshare" / (shareCode + ".home"), catalogue / "homes" / "70.home");
    const fs::path fetch = WriteSession(tree, "fetch.session", R"(login 1001 demo demo-password
share-fetch 70
save "Fetched.home"
quit
)");
    const auto [fetchCode, fetchLog] = RunProgram(tree, {"-run_internal", "-Session=" + fetch.string()});
    ASSERT_EQ(fetchCode, 0) << fetchLog;
    EXPECT_EQ(ObjectNamed(NarrowFile(homes / "Fetched.home"), "Oak Chair"), chair);
    EXPECT_NE(fetchLog.find("saved the home to " + (homes / "Fetched.home").string() + " (2 objects)"), std::string::npos)
        << fetchLog;
}


// A component whose files download while the user works on level 2 takes the crate's place
// there, and `last` follows the crate to it: selected, flipped and given a slot after the
// download, the component is what the saved home holds, and the reload gives it back.
TEST(SessionModel, ADownloadedComponentKeepsTheCratesLevelAndNamesFollowIt) {
    ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(Config(web.Url("")));
    const fs::path session = WriteSession(tree, "level.session", R"(camera plan
add-level
insert 7 at 1 0 2 name "Pine Table"
wait-download 3000
select last
flip
set-slot last Lamp 60
save "Level.home"
new
load "Level.home"
save "Reloaded.home"
quit
)");
    const auto [code, log] = RunProgram(tree, {"-run_internal", "-Session=" + session.string()});
    ASSERT_EQ(code, 0) << log;
    const std::string insertedAs = "inserted component 7 as ";
    const std::size_t inserted = log.find(insertedAs);
    ASSERT_NE(inserted, std::string::npos) << log;
    const std::size_t from = inserted + insertedAs.size();
    const std::string crate = log.substr(from, log.find(' ', from) - from);
    const std::string became = "the crate " + crate + " became Pine Table (";
    const std::size_t at = log.find(became);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string table = log.substr(at + became.size(), log.find(')', at + became.size()) - at - became.size());
    EXPECT_NE(table, crate) << "last names the component, not the crate that gave way";
    EXPECT_NE(log.find("selected Pine Table"), std::string::npos) << log;
    EXPECT_NE(log.find("flip: flipped Pine Table"), std::string::npos) << log;
    EXPECT_NE(log.find("slot Lamp of " + table + " holds component 60"), std::string::npos) << log;

    const fs::path homes = tree.App() / "Homes";
    const std::string saved = ObjectNamed(NarrowFile(homes / "Level.home"), "Pine Table");
    ASSERT_FALSE(saved.empty()) << NarrowFile(homes / "Level.home");
    EXPECT_NE(saved.find("Level = 1;"), std::string::npos) << "on level 2, as the plan numbers it\n" << saved;
    EXPECT_NE(saved.find("Flipped = 1;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Lamp"), std::string::npos) << saved;
    EXPECT_EQ(ObjectNamed(NarrowFile(homes / "Reloaded.home"), "Pine Table"), saved);
}

}  // namespace
