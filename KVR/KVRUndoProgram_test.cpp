// Undo and redo in the running program: the built program, as a child process in a
// temporary installed tree, places two chairs (the first downloads while a crate stands in
// for it), drags one with the mouse and deletes the other; every undo and redo is read back
// from the homes it saves in between and from its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KVR/KVRProgramTree_testing.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;
using kvr_program_testing::NarrowFile;
using kvr_program_testing::ProgramTree;
using kvr_program_testing::RunProgram;

namespace {

// The placed objects a saved home holds: each object's asset and position lines, in order.
std::vector<std::string> Objects(const fs::path& home) {
    const std::string text = NarrowFile(home);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.find("Asset =") != std::string::npos || line.find("Position =") != std::string::npos)
            lines.push_back(line.substr(line.find_first_not_of(" \t")));
        at = end + 1;
    }
    return lines;
}

TEST(UndoProgram, UndoAndRedoGiveBackTheSavedHomesOfEachEdit) {
    ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    const fs::path session = tree.folders.root() / "undo.session";
    velmora::testing::WriteFile(session, R"(resize 1280 768
insert 12 type 1 at 1.5 0 2.0 name "Oak Chair"
wait-download 120
save "One.home"
insert 12 type 1 at -4 0 -3 name "Second Chair"
save "Two.home"
key 1
click 700 450
drag 700 450 780 450
save "Dragged.home"
select "Second Chair"
delete
save "Deleted.home"
undo
save "UndoneDelete.home"
undo
save "UndoneDrag.home"
redo
redo
save "Redone.home"
undo
undo
undo
save "UndoneInsert.home"
quit
)");
    const auto [code, log] = RunProgram(tree, {"-run_internal", "-Session=" + session.string()});
    ASSERT_EQ(code, 0) << log;
    EXPECT_NE(log.find("dragged Oak Chair to (3.50, 2.00)"), std::string::npos) << log;
    const fs::path homes = tree.App() / "Homes";
    const auto one = Objects(homes / "One.home"), two = Objects(homes / "Two.home"),
               dragged = Objects(homes / "Dragged.home"), deleted = Objects(homes / "Deleted.home");
    ASSERT_EQ(one.size(), 2u) << NarrowFile(homes / "One.home");
    ASSERT_EQ(two.size(), 4u);
    ASSERT_NE(dragged, two) << "the drag moved nothing";
    ASSERT_EQ(deleted.size(), 2u);

    EXPECT_EQ(Objects(homes / "UndoneDelete.home"), dragged);
    EXPECT_EQ(Objects(homes / "UndoneDrag.home"), two);
    EXPECT_EQ(Objects(homes / "Redone.home"), deleted);
    EXPECT_EQ(Objects(homes / "UndoneInsert.home"), one);
    for (const char* line : {"undid the delete of Second Chair", "redid the delete of Second Chair", "undid the insert of Second Chair"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
