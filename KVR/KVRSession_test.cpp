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
#include "platform/PngFile.h"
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

// Runs the program in `tree` with `args` (at most four minutes) and answers its exit
// code and log.
std::pair<int, std::string> RunProgram(const kvr_program_testing::ProgramTree& tree,
                                       const std::vector<std::string>& args) {
    auto started = Process::Start(VELMORA_PROGRAM, args, Process::Options{tree.App(), {}});
    if (!started) return {-100, started.status().message};
    Process program = std::move(*started);
    auto code = program.Wait(std::chrono::seconds(240));
    if (!code) {
        kill(program.id(), SIGKILL);
        program.Wait();
        return {-101, "the program did not end"};
    }
    return {*code, fs::exists(tree.Log()) ? velmora::testing::ReadFile(tree.Log()) : ""};
}

// The web service's catalogue copied into the test's tree, so that what the program
// uploads lands there.
fs::path CatalogueCopy(const kvr_program_testing::ProgramTree& tree) {
    const fs::path copy = tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, copy, fs::copy_options::recursive);
    return copy;
}

// The tour: one program run that reaches every capability of the user interface; each
// one's effect is read back from files, the web service's store and the log.
TEST(Session, TheTourReachesEveryCapability) {
    kvr_program_testing::ProgramTree tree;
    const fs::path catalogue = CatalogueCopy(tree);
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    // A home on the command line, its name in both cases.
    const fs::path start = tree.App() / "Homes" / "Start Home.home";
    fs::copy_file(catalogue / "homes" / "7.home", start);

    auto [code, log] = RunProgram(tree, {"-run_internal", start.string(), std::string("-Session=") + VELMORA_TOUR_SESSION});
    ASSERT_EQ(code, 0) << log;
    auto said = [&log](const std::string& line) { return log.find(line) != std::string::npos; };

    // The home of the command line was loaded as written.
    EXPECT_TRUE(said("loaded the home " + start.string() + " named on the command line")) << log;
    EXPECT_TRUE(said("home: " + start.string() + ", 2 objects")) << log;

    // Homes saved, loaded, and a shared home fetched from the web service.
    const std::string tour = Narrow(velmora::testing::ReadFile(tree.App() / "Homes" / "Tour.home"));
    EXPECT_NE(tour.find("Asset = 12;"), std::string::npos) << tour;
    EXPECT_TRUE(said("home: " + (tree.App() / "Homes" / "Tour.home").string() + ", 3 objects")) << log;
    EXPECT_TRUE(said("fetched shared home 7")) << log;
    const std::string fetched = Narrow(velmora::testing::ReadFile(tree.App() / "Homes" / "Fetched.home"));
    EXPECT_NE(fetched.find("Asset = 7;"), std::string::npos) << fetched;

    // The share code the user was told is the one the web service stored.
    const std::size_t at = log.find("shared the home: its code is ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string shareCode = log.substr(at + 29, 8);
    EXPECT_TRUE(fs::exists(catalogue / "homeshare" / (shareCode + ".home"))) << shareCode;
    EXPECT_TRUE(fs::exists(catalogue / "homeshare" / (shareCode + ".jpg"))) << "the preview went with it";

    // Printed pages: portrait and landscape pages of the print stand-in, the picture drawn
    // in the middle, the margins left white.
    const fs::path printed = tree.folders.documents() / "Velmora" / "Printed";
    for (auto [file, width, height] : {std::tuple{"velmora-job1-page1.png", 2480, 3508},
                                       std::tuple{"velmora-job2-page1.png", 3508, 2480}}) {
        SCOPED_TRACE(file);
        auto page = velmora::platform::ReadPng(printed / file);
        ASSERT_TRUE(page) << page.status().message;
        EXPECT_EQ(page->width, width);
        EXPECT_EQ(page->height, height);
        const uint32_t corner = page->pixels[10 * width + 10];
        const uint32_t middle = page->pixels[(height / 2) * width + width / 2];
        EXPECT_EQ(corner & 0xFFFFFFu, 0xFFFFFFu) << "the margin is paper";
        EXPECT_NE(middle & 0xFFFFFFu, 0xFFFFFFu) << "the home's picture is drawn in the middle";
    }
    EXPECT_TRUE(said("print job printed"));

    // A screenshot of the display, at the size the session chose (resolution 1280).
    auto shot = velmora::platform::ReadPng(tree.folders.documents() / "Velmora" / "Screenshots" / "Screenshot1.png");
    ASSERT_TRUE(shot) << shot.status().message;
    EXPECT_EQ(shot->width, 1280);

    // Preferences set through the options provider are saved, and the one that needs a
    // new start asks for it.
    const std::string config = tree.ConfigText();
    EXPECT_NE(config.find("Units = 1;"), std::string::npos) << config;
    EXPECT_NE(config.find("RenderAPI = \"DirectX9,OpenGL\";"), std::string::npos) << config;
    EXPECT_TRUE(said("the program asks to be restarted")) << log;

    // The commands and queries each told the user what they did.
    for (const char* line : {"logged in as demo", "the tool is now Rotate", "selected obj-", "flip: 1 selected",
                             "tool: Rotate", "the display is a window of 1280x", "dialog-box mode is off",
                             "started a new, empty home", "dialog \"The tour is over\" shown over the kept frame",
                             "waited 1 s", "quitting"})
        EXPECT_TRUE(said(line)) << line << "\n" << log;
}

}  // namespace
