// Object ids in the running program: a home saved by one run is loaded by the next, which
// places another object into it; the new object's id is one the home did not hold, and the
// saved home holds every id once.
#include <gtest/gtest.h>

#include <algorithm>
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

// The ids a saved home's objects hold, in order.
std::vector<std::string> Ids(const fs::path& home) {
    const std::string text = NarrowFile(home);
    std::vector<std::string> ids;
    for (std::size_t at = text.find("ID = "); at != std::string::npos; at = text.find("ID = ", at + 1)) {
        const std::size_t end = text.find(';', at);
        std::string id = text.substr(at + 5, end - at - 5);
        id.erase(std::remove(id.begin(), id.end(), '"'), id.end());
        ids.push_back(id);
    }
    return ids;
}

TEST(HomeIdsProgram, AnObjectPlacedIntoALoadedHomeTakesANewId) {
    ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    const fs::path first = tree.folders.root() / "first.session", second = tree.folders.root() / "second.session";
    velmora::testing::WriteFile(first, R"(insert 12 type 1 at 1.5 0 2.0 name "Oak Chair"
wait-download 120
insert 12 type 1 at -1 0 -2 name "Second Chair"
save "Ids.home"
quit
)");
    // A run numbers the objects it makes from 1: the loaded home already holds such ids.
    velmora::testing::WriteFile(second, R"(load "Ids.home"
insert 12 type 1 at 3 0 3 name "Third Chair"
insert 12 type 1 at 4 0 3 name "Fourth Chair"
insert 12 type 1 at 5 0 3 name "Fifth Chair"
save "Ids.home"
quit
)");
    const fs::path home = tree.App() / "Homes" / "Ids.home";
    const auto [code, log] = RunProgram(tree, {"-run_internal", "-Session=" + first.string()});
    ASSERT_EQ(code, 0) << log;
    const std::vector<std::string> before = Ids(home);
    ASSERT_EQ(before.size(), 2u) << NarrowFile(home);

    const auto [again, secondLog] = RunProgram(tree, {"-run_internal", "-Session=" + second.string()});
    ASSERT_EQ(again, 0) << secondLog;
    std::vector<std::string> inserted;
    for (std::size_t said = secondLog.find("inserted component 12 as "); said != std::string::npos;
         said = secondLog.find("inserted component 12 as ", said + 1)) {
        const std::size_t at = said + 25;
        inserted.push_back(secondLog.substr(at, secondLog.find_first_of(" \r\n", at) - at));
    }
    ASSERT_EQ(inserted.size(), 3u) << secondLog;
    for (const std::string& id : inserted)
        for (const std::string& loaded : before) EXPECT_NE(id, loaded) << secondLog;
    std::vector<std::string> after = Ids(home);
    ASSERT_EQ(after.size(), 5u) << NarrowFile(home);
    EXPECT_EQ(std::vector<std::string>(after.begin() + 2, after.end()), inserted);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(std::adjacent_find(after.begin(), after.end()), after.end()) << NarrowFile(home);
}

}  // namespace
