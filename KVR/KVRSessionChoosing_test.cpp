// What the user chooses and sees in the running program: a click chooses an object as a step
// naming it does, so G, `group` and Delete act on its group whichever way its home was
// opened; what undo brings back comes back selected; the level notice names the true level
// and count; a flipped object looks flipped on the plan. The built program plays sessions
// off-screen against the web-service stand-in on loopback; what it said, saved and showed is
// read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRHomeBlocks_testing.h"
#include "KVR/KVROnlineProgram_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "platform/PngFile.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;
using kvr_program_testing::ObjectBlocks;
using velmora::platform::Process;
using velmora::testing::Deadline;

namespace {

using Online = kvr_program_testing::OnlineProgram;
using kvr_program_testing::Missing;

std::string HomeFile(const std::string& head, const std::string& objects) {
    return kvr_program_testing::HomeFile("Choosing", head, objects);
}


// Two chairs of one group and a table of none; Chair A at (-2, 2) lies at (560, 464) on the
// plan.
const std::string kGrouped =
    "    Object { ID = \"Chair_A\"; Asset = 12; Position = -2, 0, 2; Name = \"Chair A\"; Group = 1; }\n"
    "    Object { ID = \"Chair_B\"; Asset = 12; Position = 2, 0, 2; Name = \"Chair B\"; Group = 1; }\n"
    "    Object { ID = \"Table\"; Asset = 7; Position = 0, 0, -2; Name = \"Table\"; }\n";


// A click on a grouped chair, then G, a click again and `group`, then Delete, its undo and
// `delete`, on a home opened each way: G and `group` select the chair's group, the Delete
// takes both chairs, the undo brings them back selected, and the next delete takes them
// again. A chair placed in the run comes back selected from Ctrl+Z as well.
TEST(SessionChoosing, AClickedObjectsGroupWhicheverWayItsHomeWasOpened) {
    const Deadline deadline = Deadline::OfThisTest();
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    run.Write("Grouped.home", HomeFile("", kGrouped));
    run.Write("QuickSave.home", HomeFile("", kGrouped));
    run.Write("Grouped Room.home", "version 1.00\nRoom\n{\n    RoomID = 5;\n" + kGrouped + "}\n");
    velmora::testing::WriteFile(run.catalogue / "homes" / "71.home", HomeFile("", kGrouped));
    const std::string grouped = (run.homes / "Grouped.home").string();

    // The home recovered: a run that worked on it (a flip of the table) is killed once its
    // autosave holds it (the clock runs 50 times as fast: the autosave comes after 6 s).
    {
        auto started = run.Start("load \"Grouped.home\"\nwait-download 3000\nselect Table\nflip\nwait 86400\n",
                                 {{"VELMORA_CLOCK_RATE", "50"}});
        ASSERT_TRUE(started) << started.status().message;
        Process program = std::move(*started);
        const bool kept = velmora::testing::PollUntil(deadline.End(), [&] {
            return ObjectBlocks(run.Home("AutoSave.home")).size() == 3 || program.Wait(std::chrono::milliseconds(0)).has_value();
        });
        program.Kill();
        program.Wait();
        ASSERT_TRUE(kept && ObjectBlocks(run.Home("AutoSave.home")).size() == 3) << run.Output();
    }

    const std::string choose = "click 560 464\nkey g\nclick 560 464\ngroup\nkey delete\nundo\ndelete\nquit\n";
    const std::vector<std::string> grouping = {
        "click at (560, 464): selected Chair A", "key G: selected its group: 2 objects selected",
        "click at (560, 464): selected Chair A", "group: selected its group: 2 objects selected",
        "key Delete: deleted 2 objects",         "undid the delete of 2 objects",
        "delete: deleted 2 objects"};
    struct Case {
        const char* name;
        std::string steps;              // from the start to the last line
        std::vector<std::string> args;  // on the command line
        std::vector<std::string> said;  // in order
    } cases[] = {
        // First: the start after the killed run.
        {"the autosave recovered", "load AutoSave.home\nwait-download 3000\n" + choose, {}, {"the last run did not end properly"}},
        {"load", "load \"Grouped.home\"\nwait-download 3000\n" + choose, {}, {"loaded the home " + grouped + " (3 objects)"}},
        {"the command line", "wait-download 3000\n" + choose, {grouped}, {"loaded the home " + grouped + " named on the command line"}},
        {"quick-load", "quick-load\nwait-download 3000\n" + choose, {}, {"quick-loaded the home"}},
        {"merged into a new home", "new\nmerge \"Grouped Room.home\"\nwait-download 3000\n" + choose, {},
         {"merged room "}},
        {"fetched from the home share", "login 1001 demo demo-password\nshare-fetch 71\nwait-download 3000\n" + choose, {},
         {"fetched shared home 71 into the home-share folder "}},
        // A chair placed in the run, deleted with Delete and brought back with Ctrl+Z: the
        // next Delete takes it again.
        {"a placed chair and Ctrl+Z", "insert 12 at -2 0 2 name \"Chair P\"\nwait-download 3000\nclick 560 464\nkey delete\nkey ctrl+z\nkey delete\nquit\n",
         {},
         {"click at (560, 464): selected Chair P", "key Delete: deleted 1 object", "key Ctrl+Z: undid the delete of Chair P",
          "key Delete: deleted 1 object"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.steps.find("click 560 464\nkey g\n") != std::string::npos) c.said.insert(c.said.end(), grouping.begin(), grouping.end());
        const auto played = run.Play("camera plan\n" + c.steps, c.args);
        ASSERT_EQ(played.code, 0) << played.output;
        EXPECT_EQ(Missing(played.output, c.said), "") << played.output;
    }
}

// The selection is one state, and its highlight is the object the user chose last among the
// selected, however it was chosen: G, F, `group` and `flip` act on it, an undo brings back
// what it removed selected with that highlight, a redo brings back everything it restores
// selected, and when the highlighted object leaves the home the highlight passes to one
// still selected. A click chooses as `select` does, down to the object `paint` and `set-slot
// last` work on, and leaves the download of a crate inserted before it awaited. One run
// plays the rows one after the other, each from a home of its own.
TEST(SessionChoosing, TheHighlightIsTheObjectChosenLast) {
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    run.Write("Grouped.home", HomeFile("", kGrouped));
    run.Write("Grouped Room.home", "version 1.00\nRoom\n{\n    RoomID = 5;\n" + kGrouped + "}\n");
    // Chair B stands on the upper of two levels, the level worked on.
    run.Write("Two Levels.home",
              HomeFile("    Levels = 2;\n    CurrentLevel = 1;\n",
                       "    Object { ID = \"Chair_A\"; Asset = 12; Position = -2, 0, 2; Name = \"Chair A\"; Group = 1; }\n"
                       "    Object { ID = \"Chair_B\"; Asset = 12; Position = 2, 0, 2; Name = \"Chair B\"; Group = 1; Level = 1; }\n"));
    const std::string load = "load \"Grouped.home\"\nwait-download 3000\n";
    struct Row {
        const char* name;
        std::string steps;
        std::vector<std::string> said;  // in order
    } rows[] = {
        // Chair A at (560, 464) and Chair B at (720, 464) on the plan, of one group.
        {"clicks, keys and Ctrl+Z", load + "click 560 464\nkey g\nkey delete\nkey ctrl+z\nclick 720 464\nkey g\nkey delete\nkey ctrl+z\nkey f\n",
         {"click at (720, 464): selected Chair B", "key Ctrl+Z: undid the delete of 2 objects", "key F: flipped Chair B"}},
        {"select, group, delete and undo", load + "select \"Chair A\"\ngroup\ndelete\nundo\nselect \"Chair B\"\ngroup\ndelete\nundo\nflip\n",
         {"selected Chair B", "group: selected its group: 2 objects selected", "undid the delete of 2 objects",
          "flip: flipped Chair B"}},
        // Chair B, chosen last, leaves the home with its level: Chair A, still selected, is
        // the highlight, and its group is itself now.
        {"the highlighted object leaves the home", "load \"Two Levels.home\"\nselect \"Chair B\"\ngroup\nremove-level\nkey g\ngroup\nflip\n",
         {"group: selected its group: 2 objects selected", "key G: selected its group: 1 object selected",
          "group: selected its group: 1 object selected", "flip: flipped Chair A"}},
        // The redo brings back the room and its three objects, all selected.
        {"a merge redone", "new\nmerge \"Grouped Room.home\"\nundo\nredo\ndelete\n",
         {"undid the merge of a room", "redid the merge of a room", "delete: deleted 4 objects; the home holds 0 objects"}},
        // A click while a crate's files download chooses the chair; wait-download still
        // awaits the crate.
        {"a click while a crate downloads", load + "insert 40 at 3 0 1 name \"Shelf\"\nclick 560 464\nwait-download 60\nflip\n",
         {"inserted component 40 as", "click at (560, 464): selected Chair A", "download of component 40 completed: the crate ",
          "flip: flipped Chair A"}},
        // The table at (640, 304).
        {"a click for paint and set-slot last", load + "click 560 464\npaint Seat 40\nclick 640 304\nset-slot last Lamp 31\n",
         {"click at (560, 464): selected Chair A", "painted material 40 in the slot Seat",
          "click at (640, 304): selected Table", "slot Lamp of Table "}},
    };
    std::string session = "camera plan\n";
    for (const Row& row : rows) session += row.steps;
    const auto played = run.Play(session + "quit\n");
    EXPECT_EQ(played.code, 0) << played.output;
    std::size_t from = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string missing = Missing(played.output.substr(from), row.said);
        EXPECT_EQ(missing, "") << played.output;
        if (missing.empty()) from = played.output.find(row.said.back(), from) + row.said.back().size();
    }
}

// The level notice on a home of 16 levels names the level the user went to and the count, on
// any level; on a home of one level it names the level alone.
TEST(SessionChoosing, TheLevelNoticeNamesTheTrueLevelAndCount) {
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    run.Write("Sixteen.home", HomeFile("    Levels = 16;\n    CurrentLevel = 0;\n", kGrouped));
    run.Write("Top.home", HomeFile("    Levels = 16;\n    CurrentLevel = 14;\n", kGrouped));
    run.Write("Five.home", HomeFile("    Levels = 5;\n    CurrentLevel = 4;\n", kGrouped));
    std::string eightUp;
    for (int i = 0; i < 8; ++i) eightUp += "level up\n";
    struct Case {
        const char* name;
        std::string steps;
        std::vector<std::string> said;  // in order
    } cases[] = {
        // The home is read again once its missing parts came: the level the user went to
        // stays (the first row: the parts are missing until a run downloads them).
        {"up while the parts come", "load \"Sixteen.home\"\nlevel up\nlevel up\nlevel up\nwait-download 3000\nlevel up\n",
         {"the home's missing parts are downloaded", "level up: working on level 5 of 16", "level notice: level 5 of 16\n"}},
        {"one up on 16 levels", "load \"Sixteen.home\"\nlevel up\n",
         {"level up: working on level 2 of 16", "level notice: level 2 of 16\n"}},
        {"eight up on 16 levels", "load \"Sixteen.home\"\n" + eightUp,
         {"level up: working on level 9 of 16", "level notice: level 9 of 16\n"}},
        {"to the top of 16 levels and down again", "load \"Top.home\"\nlevel up\nlevel down\n",
         {"level up: working on level 16 of 16", "level notice: level 16 of 16\n", "level down: working on level 15 of 16",
          "level notice: level 15 of 16\n"}},
        {"a sixth level added", "load \"Five.home\"\nadd-level\n", {"level notice: level 6 of 6\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto played = run.Play(c.steps + "quit\n");
        ASSERT_EQ(played.code, 0) << played.output;
        EXPECT_EQ(Missing(played.output, c.said), "") << played.output;
    }
}

// A flipped chair looks flipped on the plan: the picture of it flipped differs from the one
// before, and only about the chair; flipped back, the plan is as it was.
TEST(SessionChoosing, AFlippedObjectLooksFlippedOnThePlan) {
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    const auto played = run.Play(R"(camera plan
insert 12 at 3 0 1 name "Chair"
wait-download 3000
select none
screenshot
select Chair
flip
select none
screenshot
select Chair
flip
select none
screenshot
quit
)");
    ASSERT_EQ(played.code, 0) << played.output;
    EXPECT_EQ(Missing(played.output, {"flip: flipped Chair", "flip: flipped Chair back"}), "") << played.output;
    const fs::path shots = run.tree.folders.documents() / "Velmora" / "Screenshots";
    auto before = velmora::platform::ReadPng(shots / "Screenshot1.png");
    auto flipped = velmora::platform::ReadPng(shots / "Screenshot2.png");
    auto back = velmora::platform::ReadPng(shots / "Screenshot3.png");
    ASSERT_TRUE(before && flipped && back) << played.output;
    ASSERT_EQ(before->width, 1280);
    ASSERT_EQ(before->height, 768);
    ASSERT_EQ(flipped->pixels.size(), before->pixels.size());
    // The pixels that changed, all within 2 m of the chair at (3, 1), (760, 424) on the plan.
    std::size_t changed = 0, away = 0;
    for (int32_t y = 0; y < before->height; ++y)
        for (int32_t x = 0; x < before->width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(before->width) + static_cast<std::size_t>(x);
            if (before->pixels[i] == flipped->pixels[i]) continue;
            ++changed;
            if (std::abs(x - 760) > 80 || std::abs(y - 424) > 80) ++away;
        }
    EXPECT_GT(changed, 50u) << "the flip shows";
    EXPECT_EQ(away, 0u) << "only the chair changed";
    EXPECT_EQ(back->pixels, before->pixels) << "flipped back, the plan is as before";
}

}  // namespace
