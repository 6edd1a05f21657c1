// What the user gives a crate (the stand-in for a component whose files download) is the
// component's afterwards, and what a slot takes is checked whatever is downloaded: the
// built program plays sessions against the web-service stand-in on loopback, and what it
// said, saved and drew is read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "platform/PngFile.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;
using kvr_program_testing::NarrowFile;
using kvr_program_testing::ProgramTree;

namespace {

std::string Config(const std::string& url) {
    return "ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + url +
           "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n";
}

struct Played {
    int code = -100;
    std::string output;  // what the program printed
};

// Plays `steps` in `tree` off-screen; at most four minutes.
Played Play(const ProgramTree& tree, const std::string& steps) {
    const fs::path session = tree.folders.root() / "steps.session";
    velmora::testing::WriteFile(session, steps);
    const auto run = kvr_program_testing::RunCapturing(VELMORA_PROGRAM, {"-run_internal", "-Session=" + session.string()},
                                                       tree.App(), tree.folders.root() / "output.txt",
                                                       {{"DISPLAY", ""}});
    return Played{run.code, run.output};
}

// The object block of the home file that carries `name`.
std::string ObjectNamed(const std::string& home, const std::string& name) {
    const std::size_t named = home.find("Name = " + name + ";");
    if (named == std::string::npos) return "";
    const std::size_t from = home.rfind("Object", named);
    const std::size_t to = home.find('}', named);
    return from == std::string::npos || to == std::string::npos ? "" : home.substr(from, to - from);
}

// The turn about the vertical an object block's "Turn = x,y,z,w;" holds, in whole degrees
// (0 without one).
long TurnDegrees(const std::string& object) {
    const std::size_t at = object.find("Turn = ");
    if (at == std::string::npos) return 0;
    float x = 0, y = 0, z = 0, w = 1;
    if (std::sscanf(object.c_str() + at, "Turn = %f,%f,%f,%f", &x, &y, &z, &w) != 4) return -1;
    return std::lround(2.0 * std::atan2(y, w) * 180.0 / M_PI);
}

bool SamePicture(const fs::path& a, const fs::path& b) {
    auto first = velmora::platform::ReadPng(a);
    auto second = velmora::platform::ReadPng(b);
    return first && second && first->width == second->width && first->height == second->height &&
           first->pixels == second->pixels;
}

// One session gives two crates what a user gives objects while their files download: the
// table a lamp-slot component and a turn, the chair a move and a finish. Whenever each
// download completes (before, during or after the drags), the components keep what the
// lines said: in the saved home, and on the plan (a second turn starts from the first, and
// the plan drawn from the saved home is the plan the user saw).
TEST(SessionCrates, WhatACrateIsGivenIsItsComponentsAfterTheDownload) {
    ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(Config(web.Url("")));
    // The plan shows 40 pixels a metre with the origin in the middle of the 1280x768
    // window: the table at (3, 1) lies at (760, 424), the chair at (1, 2) at (680, 464). A
    // 60-pixel drag with the Rotate tool turns by 1.5 radians; with Move it moves 1.5 m.
    const Played run = Play(tree, R"(resize 1280 768
camera plan
insert 7 at 3 0 1 name "Tisch"
set-slot last Lamp 60
tool Rotate
drag 760 424 820 424
wait-download 3000
insert 12 at 1 0 2 name "Chair"
tool Move
drag 680 464 740 464
paint Seat 42 3000
wait-download 3000
select none
screenshot
save "Given.home"
tool Rotate
drag 760 424 820 424
wait-download 3000
new
load "Given.home"
screenshot
quit
)");
    ASSERT_EQ(run.code, 0) << run.output;
    auto said = [&run](const std::string& line) { return run.output.find(line) != std::string::npos; };
    EXPECT_TRUE(said("turned Tisch to 86 degrees")) << run.output;
    // (The words name the id too while the crate and its component both stand.)
    const std::size_t dragged = run.output.find("dragged Chair");
    ASSERT_NE(dragged, std::string::npos) << run.output;
    EXPECT_NE(run.output.substr(dragged, run.output.find('\n', dragged) - dragged).find(" to (2.50, 2.00)"),
              std::string::npos)
        << run.output;

    const std::string home = NarrowFile(tree.App() / "Homes" / "Given.home");
    const std::string table = ObjectNamed(home, "Tisch");
    ASSERT_FALSE(table.empty()) << home;
    EXPECT_NE(table.find("Asset = 7;"), std::string::npos) << table;
    EXPECT_EQ(TurnDegrees(table), 86) << table;
    EXPECT_NE(table.find("Lamp"), std::string::npos) << "the slot given to the crate\n" << table;
    const std::string chair = ObjectNamed(home, "Chair");
    ASSERT_FALSE(chair.empty()) << home;
    EXPECT_NE(chair.find("Asset = 12;"), std::string::npos) << chair;
    EXPECT_NE(chair.find("Position = 2.5,0.0,2.0;"), std::string::npos) << chair;
    EXPECT_NE(chair.find("Materials = (42);"), std::string::npos) << chair;

    // On the plan: the component carried the first turn (the second adds to it), and the
    // saved home draws as the plan did.
    EXPECT_TRUE(said("turned Tisch to 172 degrees")) << run.output;
    const fs::path shots = tree.folders.documents() / "Velmora" / "Screenshots";
    EXPECT_TRUE(SamePicture(shots / "Screenshot1.png", shots / "Screenshot2.png")) << run.output;
    // A wait with nothing to wait for says so.
    EXPECT_TRUE(said("nothing to wait for: no inserted component, slot or loaded home is waiting for a download"))
        << run.output;
}

// What a slot takes is checked before the files are here: the chair's files never come
// (the web service holds them back), the table's and the materials' records come from the
// catalogue. Each refusal ends its session with its cause; the steps that are not refused
// say why nothing happened; the chair's download cancelled fails no other.
TEST(SessionCrates, SlotsAndMaterialsAreCheckedWhateverIsDownloaded) {
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE, {"--stall", "chair mesh"});
    ASSERT_GT(web.port, 0) << "the web service did not start";
    const std::string chair = "insert 12 at 1 0 2 name \"Oak Chair\"\n";
    const std::string table = "insert 7 at 3 0 1 name \"Pine Table\"\nwait-download 3000\n";
    const std::string crate = "Oak Chair (a crate waiting for component 12 while its files download)";
    struct Case {
        const char* name;
        std::string steps;
        std::string failure;  // what the session's failure says (empty: it succeeds)
        std::vector<std::string> lines = {};
    } cases[] = {
        {"a chair in the lamp slot of a table", table + "set-slot last Lamp 12\n",
         "set-slot: component 12 refused in slot Lamp: the slot Lamp of Pine Table does not take component 12"},
        {"a component the catalogue does not have", table + "set-slot last Lamp 99999\n",
         "set-slot: component 99999 refused in slot Lamp: component 99999 cannot be checked: its records are neither "
         "in the asset database nor to be had from the web service"},
        {"a slot the chair's crate does not have", chair + "set-slot last Lamp 7\n",
         "set-slot: component 7 refused in slot Lamp: " + crate +
             " has no component slot Lamp (component 12 has none of that name)"},
        {"slate on the seat of the chair's crate", chair + "paint Seat 41\n",
         "paint: material 41 in the slot Seat: Material not supported. Press Ctrl key while painting to override. "
         "(the slot Seat of component 12 does not take material 41)"},
        {"slate on a table top", table + "paint Top 41\n",
         "paint: material 41 in the slot Top: Material not supported. Press Ctrl key while painting to override. "
         "(the slot Top of component 7 does not take material 41)"},
        {"a room file that is not there", "merge \"Nowhere.home\"\n", "there is no such file"},
        {"a crate flipped, and an eye height out of range",
         "wait-download 5\n" + chair + "select last\nflip\nset-option APP_SRV_PROP_PREFS_USERS_HEIGHT 5\n",
         "does not suit the preference", {"nothing to wait for", "flip: the selection cannot be flipped: " + std::string("Oak Chair") +
                                           " is a crate standing in for component 12 while its files download",
                                           "it takes a number from 1.2 to 2.13"}},
        // The chair's download, cancelled by the load, ends as a failure while the table's waits
        // in the queue: the table's still comes.
        {"a table inserted while a cancelled download ends", "save \"Empty.home\"\n" + chair + "load \"Empty.home\"\n" + table,
         "", {"download of component 7 completed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramTree tree;
        tree.WriteConfig(Config(web.Url("")));
        const Played run = Play(tree, c.steps + "quit\n");
        EXPECT_EQ(run.code, c.failure.empty() ? 0 : 1) << run.output;
        EXPECT_EQ(run.output.find("session failed: ") != std::string::npos, !c.failure.empty()) << run.output;
        EXPECT_NE(run.output.find(c.failure), std::string::npos) << run.output;
        for (const std::string& line : c.lines) EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
}

}  // namespace
