// Merged rooms in the running program: a room saved by one run holds the ids that run gave
// its objects ("obj-1", "obj-2"), the very ids the next run gives the objects it makes (the
// room object a merge adds among them). Merged, saved, undone and redone, every object keeps
// an id of its own: the saved file holds each id once and `select` of each id picks that
// object. The merge says what came in, and `save-room` names its file as `save` does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KVR/KVRHomeBlocks_testing.h"
#include "KVR/KVROnlineProgram_testing.h"

namespace fs = std::filesystem;
using kvr_program_testing::Block;
using kvr_program_testing::NarrowFile;
using kvr_program_testing::ObjectBlocks;

namespace {

using Online = kvr_program_testing::OnlineProgram;

// A block's value of `key` without its quotes ("" when it has none).
std::string Value(const Block& block, const std::string& key) {
    for (const std::string& line : block)
        if (line.rfind(key + " = ", 0) == 0) {
            std::string value = line.substr(key.size() + 3);
            if (!value.empty() && value.back() == ';') value.pop_back();
            value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
            return value;
        }
    return "";
}

const std::string kHome =
    "version 1.00\nHome\n{\n    Format = 1;\n    Info = \"Ids\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\";\n"
    "    InfoBytes = 0, 0, 0, 0, 0, 0;\n    SaveFlags = 0;\n    Restriction = 0;\n    Lightmapped = 0;\n"
    "    Object { ID = \"home-1\"; Asset = 12; Position = -3, 0, -3; Name = \"Home Sofa\"; }\n}\n";

TEST(SessionMergeIds, MergedObjectsKeepIdsOfTheirOwnThroughSaveUndoAndRedo) {
    Online run;
    fs::create_directories(run.homes / "AFolder");
    // The components installed, the room: a run's two objects, obj-1 and obj-2, saved as a
    // room file named as a save names its file.
    const auto installed = run.Play("insert 12 type 1 at 1 0 1\nwait-download 120\ninsert 7 type 1 at 2 0 2\n"
                                    "wait-download 120\nquit\n");
    ASSERT_EQ(installed.code, 0) << installed.output;
    const auto first = run.Play("new\ninsert 12 type 1 at 1 0 1 name \"Nat Chair\"\n"
                                "insert 7 type 1 at 2 0 2 name \"Nat Table\"\nsave-room NatRoom2\nquit\n");
    ASSERT_EQ(first.code, 0) << first.output;
    const std::vector<Block> room = ObjectBlocks(NarrowFile(run.homes / "NatRoom2.home"));
    ASSERT_EQ(room.size(), 2u) << first.output;
    EXPECT_EQ(Value(room[0], "ID"), "obj-1");
    EXPECT_EQ(Value(room[1], "ID"), "obj-2");
    velmora::testing::WriteFile(run.homes / "Ids.home", kHome);

    const std::string homes = run.homes.string() + "/";
    const struct Case {
        const char* name;
        std::string steps;               // after the home is loaded; the home is then saved to X.home
        std::vector<std::string> said;   // lines the run says
        std::vector<std::string> ids;    // the ids X.home holds, each `select`ed after the save
    } cases[] = {
        {"one merge", "merge NatRoom2.home\n",
         {"merged room 1 from " + homes + "NatRoom2.home (on level 1: working on level 1 of 1): the room and its 2 "
          "objects came in; the home holds 4 objects"},
         {"home-1", "obj-1", "obj-2", "obj-3"}},
        {"a merge undone and redone", "merge NatRoom2.home\nundo\nredo\n",
         {"redid the merge of a room; the home holds 4 objects (1 step to undo, 0 to redo)"},
         {"home-1", "obj-1", "obj-2", "obj-3"}},
        {"an object placed before the merge", "insert 12 type 1 at 3 0 3 name \"Late Chair\"\nmerge NatRoom2.home\n",
         {"merged room 1 from " + homes + "NatRoom2.home (on level 1: working on level 1 of 1): the room and its 2 "
          "objects came in; the home holds 5 objects"},
         {"home-1", "obj-1", "obj-2", "obj-3", "obj-4"}},
        {"two merges, the second undone and redone", "merge NatRoom2.home\nmerge NatRoom2.home\nundo\nredo\n",
         {"redid the merge of a room; the home holds 7 objects (2 steps to undo, 0 to redo)"},
         {"home-1", "obj-1", "obj-2", "obj-3", "obj-4", "obj-5", "obj-6"}},
        {"a room saved to a folder's name and merged back", "save-room AFolder\nmerge AFolder.home\n",
         {"saved the home as the room file " + homes + "AFolder.home (1 object)",
          "merged room 1 from " + homes + "AFolder.home (on level 1: working on level 1 of 1): the room and its 1 "
          "object came in; the home holds 3 objects"},
         {"home-1", "obj-1", "obj-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string steps = "camera plan\nload Ids.home\n" + c.steps + "save X.home\n";
        for (const std::string& id : c.ids) steps += "select " + id + "\n";
        const auto played = run.Play(steps + "quit\n");
        ASSERT_EQ(played.code, 0) << played.output;
        for (const std::string& line : c.said)
            EXPECT_NE(played.output.find("[Interface] " + line + "\n"), std::string::npos) << line << "\n" << played.output;

        const std::string saved = NarrowFile(run.homes / "X.home");
        const std::vector<Block> blocks = ObjectBlocks(saved);
        std::vector<std::string> ids;
        for (const Block& block : blocks) ids.push_back(Value(block, "ID"));
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << saved;
        // Each id picks the object the file holds under it (the room object is named after
        // its file, the room's objects keep their names): the answers after the save, in the
        // order of the ids.
        std::vector<std::string> answers, names;
        const std::string prefix = "[Interface] selected ";
        for (std::size_t at = played.output.find(prefix, played.output.find("[Interface] saved the home to "));
             at != std::string::npos; at = played.output.find(prefix, at + 1))
            answers.push_back(played.output.substr(at + prefix.size(), played.output.find('\n', at) - at - prefix.size()));
        // A name two objects share is told with the id.
        const auto shared = [&](const std::string& name) {
            return std::count_if(blocks.begin(), blocks.end(), [&](const Block& b) { return Value(b, "Name") == name; }) > 1;
        };
        for (const std::string& id : c.ids)
            for (const Block& block : blocks)
                if (const std::string name = Value(block, "Name"); Value(block, "ID") == id)
                    names.push_back(shared(name) ? name + " (" + id + ")" : name);
        EXPECT_EQ(answers, names) << played.output;
    }
}

}  // namespace
