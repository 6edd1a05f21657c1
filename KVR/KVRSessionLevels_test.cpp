// Levels and merged rooms in the running program: undo and redo leave the level the user works
// on where the user went (the level steps act on the level the last line named), and a merged
// room stands on the level worked on with groups of its own, adding the levels it needs. The
// built program plays one session per table off-screen against the web-service stand-in; what
// it said and saved is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "KVR/KVRHomeBlocks_testing.h"
#include "KVR/KVROnlineProgram_testing.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;
using kvr_program_testing::NarrowFile;
using kvr_program_testing::ProgramTree;

namespace {

// The program online; the plan puts (x, z) at (640 + 40 x, 384 + 40 z).
using Online = kvr_program_testing::OnlineProgram;
using kvr_program_testing::Missing;

std::string HomeFile(const std::string& head, const std::string& objects) {
    return kvr_program_testing::HomeFile("Levels", head, objects);
}


// A home file's text without its "CurrentLevel" line: the level the user works on.
std::string WithoutCurrentLevel(std::string text) {
    const std::size_t at = text.find("CurrentLevel = ");
    if (at != std::string::npos) text.erase(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at));
    return text;
}

// The output of each run of steps that begins with a load (the last one to the end).
std::vector<std::string> Parts(const std::string& output) {
    std::vector<std::string> parts;
    const std::string mark = "loaded the home ";
    for (std::size_t at = output.find(mark); at != std::string::npos;) {
        const std::size_t next = output.find(mark, at + mark.size());
        parts.push_back(output.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return parts;
}


using kvr_program_testing::Block;
using kvr_program_testing::ObjectBlocks;

// The value of a block's `key` ("Group = 3;" gives "3"; "" without one).
std::string Value(const Block& block, const std::string& key) {
    for (const std::string& line : block)
        if (line.rfind(key + " = ", 0) == 0) {
            std::string value = line.substr(key.size() + 3);
            if (!value.empty() && value.back() == ';') value.pop_back();
            if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
            return value;
        }
    return "";
}

std::string Text(const std::vector<Block>& blocks) {
    std::string text;
    for (const Block& block : blocks) {
        text += "Object\n";
        for (const std::string& line : block) text += "  " + line + "\n";
    }
    return text;
}

// Four levels, a chair and a table on each, apart on the plan; loaded on level 1.
std::string FourLevels() {
    std::string objects;
    for (int level = 0; level < 4; ++level) {
        const std::string n = std::to_string(level + 1), x = std::to_string(level * 2 - 3), l = std::to_string(level);
        objects += "    Object { ID = \"Chair_" + n + "\"; Asset = 12; Position = " + x + ", 0, 2; Name = \"Chair " + n +
                   "\"; Level = " + l + "; }\n";
        objects += "    Object { ID = \"Table_" + n + "\"; Asset = 7; Position = " + x + ", 0, -2; Name = \"Table " + n +
                   "\"; Level = " + l + "; }\n";
    }
    return HomeFile("    Levels = 4;\n    CurrentLevel = 0;\n", objects);
}

// Undo, redo and the level steps, each case from the home as loaded: an edit and its undo
// never move the level worked on, so `remove-level` takes the level the last line named; the
// undo of that brings it back (its line says so), and the home saved then is the loaded one
// but for the level worked on.
TEST(SessionLevels, UndoLeavesTheLevelWorkedOnWhereTheUserWent) {
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    run.Write("Four.home", FourLevels());
    struct Case {
        const char* name;
        std::string steps;
        std::vector<std::string> said;  // in order, before `remove-level`
        int removed;                    // the level `remove-level` takes, from 1
    } cases[] = {
        {"a flip on the top level, undone, redone and undone",
         "level up\nlevel up\nlevel up\nselect \"Chair 4\"\nflip\nundo\nredo\nundo\n",
         {"level up: working on level 4 of 4", "flip: flipped Chair 4", "undid the flip of Chair 4; the home holds 8 objects (0 steps to undo, 1 to redo)",
          "redid the flip of Chair 4; the home holds 8 objects (1 step to undo, 0 to redo)",
          "undid the flip of Chair 4; the home holds 8 objects (0 steps to undo, 1 to redo)"},
         4},
        // Up once more at the top switches the view of the levels above on, which the next
        // `level down` switches off, staying.
        {"a delete on the top level", "level up\nlevel up\nlevel up\nlevel up\nlevel down\nlevel down\nlevel up\n"
                                      "select \"Table 4\"\ndelete\nundo\n",
         {"level up: working on level 4 of 4\n", "level up: working on level 4 of 4 (the top level)",
          "level down: working on level 4 of 4 (the level stays: this switched off the view of the levels above",
          "level down: working on level 3 of 4\n", "level up: working on level 4 of 4\n", "delete: deleted 1 object",
          "undid the delete of Table 4; the home holds 8 objects (0 steps to undo, 1 to redo)"},
         4},
        {"a flip after level down, then up and down again",
         "level up\nlevel up\nlevel down\nselect \"Chair 2\"\nflip\nundo\nlevel up\nlevel down\n",
         {"level down: working on level 2 of 4", "flip: flipped Chair 2", "undid the flip of Chair 2; the home holds 8 objects (0 steps to undo, 1 to redo)",
          "level up: working on level 3 of 4", "level down: working on level 2 of 4"},
         2},
        {"a move on level 3", "level up\nlevel up\ntool Move\ndrag 680 464 720 464\nundo\n",
         {"level up: working on level 3 of 4", "dragged Chair 3 to (2.00, 2.00)", "undid the move of Chair 3; the home holds 8 objects (0 steps to undo, 1 to redo)"}, 3},
        {"a flip, then level down, then its undo", "level up\nlevel up\nselect \"Chair 3\"\nflip\nlevel down\nundo\n",
         {"flip: flipped Chair 3", "level down: working on level 2 of 4", "undid the flip of Chair 3; the home holds 8 objects (0 steps to undo, 1 to redo)"}, 2},
    };
    std::string session = "camera plan\n";
    bool first = true;
    for (const Case& c : cases) {
        session += "load \"Four.home\"\nwait-download 3000\n";
        if (first) session += "save \"Loaded.home\"\n";
        first = false;
        session += c.steps + "remove-level\nundo\nsave \"Undone " + c.name + ".home\"\n";
    }
    const auto played = run.Play(session + "quit\n");
    ASSERT_EQ(played.code, 0) << played.output;
    const std::vector<std::string> parts = Parts(played.output);
    ASSERT_EQ(parts.size(), std::size(cases)) << played.output;
    const std::string loaded = run.Home("Loaded.home");
    ASSERT_EQ(ObjectBlocks(loaded).size(), 8u) << loaded;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(c.removed);
        std::vector<std::string> said = c.said;
        said.push_back("removed level " + n + " and the 2 objects on it: the home has 3 levels");
        said.push_back("undid the removal of a level and its objects; the home holds 8 objects; it brought back level " + n + ": working on level " + n +
                       " of 4 (0 steps to undo, 1 to redo)");
        EXPECT_EQ(Missing(parts[k], said), "") << parts[k];
        const std::string undone = run.Home(std::string("Undone ") + c.name + ".home");
        EXPECT_EQ(WithoutCurrentLevel(undone), WithoutCurrentLevel(loaded));
        EXPECT_NE(undone.find("CurrentLevel = " + std::to_string(c.removed - 1) + ";"), std::string::npos) << undone;
    }
}

// Merged rooms, each case from its home as loaded: the room's groups stay among themselves
// (`group` and Delete take only the home's group), its objects stand on the level worked on
// and those above as they stood in the room's file, the levels they need are added, undo
// takes the merge back with its levels and redo brings both again. A room the home has no levels for is refused with
// its cause (last: a failed step ends the session).
TEST(SessionLevels, AMergedRoomStandsOnTheLevelWorkedOnWithGroupsOfItsOwn) {
    Online run;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    const std::string grouped =
        "    Object { ID = \"Chair_A\"; Asset = 12; Position = -3, 0, 2; Name = \"Chair A\"; Group = 1; }\n"
        "    Object { ID = \"Table_A\"; Asset = 7; Position = -3, 0, -2; Name = \"Table A\"; Group = 1; }\n"
        "    Object { ID = \"Chair_B\"; Asset = 12; Position = 3, 0, 2; Name = \"Chair B\"; Group = 2; }\n"
        "    Object { ID = \"Table_B\"; Asset = 7; Position = 3, 0, -2; Name = \"Table B\"; Group = 2; }\n";
    run.Write("One.home", HomeFile("", grouped));
    run.Write("Three.home", HomeFile("    Levels = 3;\n    CurrentLevel = 0;\n", grouped));
    run.Write("Sixteen.home", HomeFile("    Levels = 16;\n    CurrentLevel = 15;\n", grouped));
    run.Write("Grouped Room.home", "version 1.00\nRoom\n{\n    RoomID = 5;\n"
                                   "    Object { ID = \"R_1\"; Asset = 12; Position = 1, 0, 1; Group = 1; }\n"
                                   "    Object { ID = \"R_2\"; Asset = 7; Position = 1, 0, -1; Group = 1; }\n}\n");
    run.Write("Two Level Room.home", "version 1.00\nRoom\n{\n    RoomID = 6;\n"
                                     "    Object { ID = \"Low_1\"; Asset = 12; Position = 1, 0, 1; Group = 2; }\n"
                                     "    Object { ID = \"Low_2\"; Asset = 7; Position = 1, 0, -1; Group = 2; }\n"
                                     "    Object { ID = \"High_1\"; Asset = 12; Position = 0, 0, 0; Level = 1; }\n}\n");
    struct Case {
        const char* name;
        std::string home, before, room;  // the home, steps before the merge, the room file
        std::string merged;              // what the merge said
        std::string after;               // steps after the group's delete, with what they said
        std::vector<std::string> afterSaid;
        int undos;                       // undo steps back to the home as loaded
        std::string lastUndo;            // what the last one said
        std::string levels;              // the merged home's "Levels" line ("" for one level)
        std::vector<std::string> roomLevels;  // each merged object's "Level" ("" for level 1)
        std::size_t roomGroups;               // the groups of the room's file (pairs of objects)
        std::string redone;                   // what a redo of the merge says then ("": none)
    } cases[] = {
        {"a room saved from the home and merged back", "One.home", "save-room \"Own.home\"\n", "Own.home",
         "(on level 1: working on level 1 of 1)", "", {}, 2, "undid the merge of a room; the home holds 4 objects (0 steps to undo, 2 to redo)", "", {"", "", "", ""}, 2, ""},
        {"a room whose group numbers the home uses", "One.home", "", "Grouped Room.home",
         "(on level 1: working on level 1 of 1)", "", {}, 2, "undid the merge of a room; the home holds 4 objects (0 steps to undo, 2 to redo)", "", {"", ""}, 1, ""},
        {"a two-level room into a one-level home", "One.home", "", "Two Level Room.home",
         "(on level 1; it added level 2: working on level 1 of 2)", "", {}, 2,
         "undid the merge of a room; the home holds 4 objects; it took away level 2: working on level 1 of 1 (0 steps to undo, 2 to redo)", "Levels = 2;", {"", "", "1"}, 1,
         "redid the merge of a room; the home holds 8 objects; it brought back level 2: working on level 1 of 2 (1 step to undo, 1 to redo)"},
        {"a two-level room on the top level of a three-level home", "Three.home", "level up\nlevel up\n",
         "Two Level Room.home", "(on level 3; it added level 4: working on level 3 of 4)",
         // The room's level goes with the room and the furniture on it; its upper level comes down.
         "remove-level\nundo\n",
         {"removed level 3 and the 3 objects on it: the home has 3 levels; working on level 2",
          "undid the removal of a level and its objects; the home holds 6 objects; it brought back level 3: working on level 3 of 4 (2 steps to undo, 1 to redo)"},
         2, "undid the merge of a room; the home holds 4 objects; it took away level 4: working on level 3 of 3 (0 steps to undo, 3 to redo)", "Levels = 4;",
         {"2", "2", "3"}, 1, "redid the merge of a room; the home holds 8 objects; it brought back level 4: working on level 3 of 4 (1 step to undo, 2 to redo)"},
    };
    std::string session = "camera plan\n";
    for (const Case& c : cases) {
        const std::string name = c.name;
        session += "load \"" + c.home + "\"\nwait-download 3000\nsave \"Loaded " + name + ".home\"\n" + c.before +
                   "merge \"" + c.room + "\"\nsave \"Merged " + name + ".home\"\nselect Chair_A\ngroup\ndelete\n" + c.after;
        for (int i = 0; i < c.undos; ++i) session += "undo\n";
        session += "save \"Undone " + name + ".home\"\n";
        if (!c.redone.empty()) session += "redo\nsave \"Redone " + name + ".home\"\n";
    }
    session += "load \"Sixteen.home\"\nwait-download 3000\nmerge \"Two Level Room.home\"\nquit\n";
    const std::size_t refusedAt = static_cast<std::size_t>(std::count(session.begin(), session.end(), '\n')) - 1;
    const auto played = run.Play(session);
    EXPECT_EQ(played.code, 1) << played.output;
    const std::vector<std::string> parts = Parts(played.output);
    ASSERT_EQ(parts.size(), std::size(cases) + 1) << played.output;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        std::vector<std::string> said = {"merged room ", c.merged, "group: selected its group: 2 objects selected",
                                         "delete: deleted 2 objects"};
        said.insert(said.end(), c.afterSaid.begin(), c.afterSaid.end());
        said.push_back(c.lastUndo);
        if (!c.redone.empty()) said.push_back(c.redone);
        EXPECT_EQ(Missing(parts[k], said), "") << parts[k];

        // The home's objects first, as loaded; the room's after them.
        const std::string loaded = run.Home("Loaded " + name + ".home"), merged = run.Home("Merged " + name + ".home");
        const std::vector<Block> home = ObjectBlocks(loaded), all = ObjectBlocks(merged);
        ASSERT_EQ(all.size(), home.size() + c.roomLevels.size() + 1) << "the room's objects and the room\n" << Text(all);
        std::set<std::string> homeGroups, roomGroups;
        for (std::size_t i = 0; i < home.size(); ++i) {
            EXPECT_EQ(Text({all[i]}), Text({home[i]}));
            homeGroups.insert(Value(home[i], "Group"));
        }
        for (std::size_t i = 0; i < c.roomLevels.size(); ++i) {
            const Block& object = all[home.size() + i];
            EXPECT_EQ(Value(object, "Level"), c.roomLevels[i]) << Text({object});
            const std::string group = Value(object, "Group");
            if (group.empty()) continue;
            EXPECT_EQ(homeGroups.count(group), 0u) << "a group of the home's own\n" << Text(all);
            roomGroups.insert(group);
        }
        // Pairs of the room's file that shared a group share one still, and only they.
        EXPECT_EQ(roomGroups.size(), c.roomGroups) << Text(all);
        for (std::size_t i = 0; i + 1 < c.roomLevels.size(); i += 2)
            EXPECT_EQ(Value(all[home.size() + i], "Group"), Value(all[home.size() + i + 1], "Group")) << Text(all);
        const Block& room = all.back();
        EXPECT_NE(Value(room, "Room"), "") << "the room itself, placed last\n" << Text({room});
        EXPECT_EQ(Value(room, "Level"), c.roomLevels.front()) << "it stands on the level worked on\n" << Text({room});
        if (c.levels.empty())
            EXPECT_EQ(merged.find("Levels = "), std::string::npos) << merged;
        else
            EXPECT_NE(merged.find(c.levels), std::string::npos) << merged;

        EXPECT_EQ(WithoutCurrentLevel(run.Home("Undone " + name + ".home")), WithoutCurrentLevel(loaded));
        if (!c.redone.empty())
            EXPECT_EQ(WithoutCurrentLevel(run.Home("Redone " + name + ".home")), WithoutCurrentLevel(merged));
    }
    EXPECT_EQ(Missing(parts.back(), {"session failed: line " + std::to_string(refusedAt) +
                                     ": merge of room 6 refused: its objects stand on 2 levels from the level worked on "
                                     "(level 16 of 16), and a home holds at most 16 levels"}),
              "")
        << parts.back();
}

}  // namespace
