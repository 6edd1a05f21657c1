// The main job end to end: the built program, as a child process in a temporary
// installed tree, plays the demo session against the web-service stand-in on loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>

#include "KVR/KVRProgramTree_testing.h"
#include "platform/Process.h"
#include "testing/WebServiceProgram.h"


namespace fs = std::filesystem;
using velmora::platform::Process;

namespace {

// The files below `root` whose names hold `part` (ASCII case ignored).
std::vector<fs::path> FilesNamed(const fs::path& root, std::string part) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    part = lower(part);
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && lower(entry.path().filename().string()).find(part) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// UTF-16LE text (after FF FE) as UTF-8 for ASCII content.
std::string Narrow(const std::string& bytes) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF) return bytes;
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text += bytes[i];
    return text;
}

TEST(Session, TheDemoSessionDownloadsPlacesAndSavesTheComponent) {
    kvr_program_testing::ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    ASSERT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components", "ComponentID = 12"), 0);

    auto started = Process::Start(VELMORA_PROGRAM, {"-run_internal", std::string("-Session=") + VELMORA_DEMO_SESSION},
                                  Process::Options{tree.App(), {}});
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    auto code = program.Wait(std::chrono::seconds(240));
    if (!code) {
        kill(program.id(), SIGKILL);
        program.Wait();
        FAIL() << "the program did not end";
    }
    const std::string log = fs::exists(tree.Log()) ? velmora::testing::ReadFile(tree.Log()) : "";
    EXPECT_EQ(*code, 0) << log;

    // The chair's records are in the asset database and its files on disk.
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components", "ComponentID = 12"), 1);
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "ComponentFiles", "ComponentID = 12"), 3);
    EXPECT_EQ(FilesNamed(tree.folders.root(), "oak chair").size(), 3u);

    // The saved home holds the chair where the session put it, not the crate.
    const fs::path home = tree.App() / "Homes" / "Demo.home";
    ASSERT_TRUE(fs::exists(home)) << log;
    const std::string saved = Narrow(velmora::testing::ReadFile(home));
    EXPECT_NE(saved.find("Asset = 12;"), std::string::npos) << saved;
    for (const char* crate : {"Asset = 15531;", "Asset = 15530;", "Asset = 3328;"})
        EXPECT_EQ(saved.find(crate), std::string::npos) << saved;

    // The log tells the story.
    for (const char* line : {"user interface loaded", "inserted component 12", "download of component 12 completed",
                             "saved the home to", "quitting"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
