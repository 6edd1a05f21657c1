// The main job end to end: the built program, as a child process in a temporary
// installed tree, plays the demo session against the web-service stand-in on loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "KVR/KVRProgramTree_testing.h"
#include "standins/KVRCore/KVRShareCode.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/PngFile.h"
#include "platform/Process.h"
#include "testing/WebServiceProgram.h"


namespace fs = std::filesystem;
using velmora::platform::Process;
using kvr_program_testing::CanMountPrivately;
using kvr_program_testing::Narrow;
using kvr_program_testing::RunProgram;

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


// The settings of a program that asks the web service at `url` and draws with OpenGL.
std::string OnlineConfig(const std::string& url) {
    return "ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + url +
           "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n";
}

TEST(Session, TheDemoSessionDownloadsPlacesAndSavesTheComponent) {
    kvr_program_testing::ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(OnlineConfig(web.Url("")));
    ASSERT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components", "ComponentID = 12"), 0);

    // What the program prints is kept, as a user would read it.
    const fs::path output = tree.folders.root() / "output.txt";
    auto started = Process::Start("/bin/sh",
                                  {"-c", "exec \"$0\" \"$@\" > \"" + output.string() + "\" 2>&1", VELMORA_PROGRAM,
                                   "-run_internal", std::string("-Session=") + VELMORA_DEMO_SESSION},
                                  Process::Options{tree.App(), {}});
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    std::string why;
    const auto code = kvr_program_testing::WaitForTheEnd(program, output, why);
    if (!code) FAIL() << "the program did not end: " << why;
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

    // The log tells the story, and what the user read names no internal key.
    for (const char* line : {"user interface loaded", "inserted component 12", "download of component 12 completed",
                             "saved the home to", "quitting"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    const std::string said = velmora::testing::ReadFile(output);
    EXPECT_NE(said.find("saved the home to " + home.string() + " (1 object)"), std::string::npos) << said;
    EXPECT_EQ(said.find("APP_"), std::string::npos) << said;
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
    // The video service over HTTPS with its own certificate authority, and a video.
    const fs::path videoRoot = tree.folders.root() / "videoservice";
    fs::create_directories(videoRoot);
    velmora::testing::WebServiceProgram video(VIDEOSERVICE_PROGRAM, videoRoot, {"--account", "demo", "demo-password"});
    ASSERT_GT(video.port, 0) << "the video service did not start";
    const std::string videoUrl = "https://127.0.0.1:" + std::to_string(video.port) + "/";
    velmora::testing::WriteFile(tree.folders.documents() / "Velmora" / "Videos" / "tour.mp4", std::string(40000, 'v'));
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") + "\";\n" +
                     "    VideoLoginURL = \"" + videoUrl + "youtube/accounts/ClientLogin\";\n" +
                     "    VideoUploadURL = \"" + videoUrl + "feeds/api/users/default/uploads\";\n" +
                     "    VideoCAFile = \"" + (videoRoot / "ca.pem").string() + "\";\n" +
                     "  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    // A home on the command line, its name in both cases.
    const fs::path start = tree.App() / "Homes" / "Start Home.home";
    fs::copy_file(catalogue / "homes" / "7.home", start);
    // A link file that shares the Writing Desk (component 31), as scripts/run.sh writes it.
    velmora::testing::WriteFile(tree.App() / "Homes" / "Writing Desk.kvrlink",
                                "version 1.00\nKVRLink { LinkType = \"ProductShare\"; ProductShareData { Code = \"" +
                                    Pyx::Utf16ToUtf8(KVRShareCode::MakeProductCode(u'C', 31, 0x4B)) +
                                    "\"; } }\n");
    // Slides as scripts/run.sh makes them: pictures in the three formats, half a second
    // each (ImageMagick, a dependency of the project, draws them), with fades, a movie, and
    // a last slide that pauses for the tip.
    const fs::path slides = tree.App() / "Data" / "Slides";
    fs::create_directories(slides);
    fs::create_directories(tree.App() / "Data" / "Tips");
    for (auto [colour, file] : {std::pair{"xc:navy", "BMP3:a.bmp"}, std::pair{"xc:orange", "b.jpg"},
                                std::pair{"xc:green", "c.pcx"}, std::pair{"xc:purple", "BMP3:e.bmp"},
                                std::pair{"xc:yellow", "BMP3:../Tips/tip.bmp"}}) {
        auto convert = Process::Start("/usr/bin/env", {"convert", "-size", "64x48", colour, file},
                                      Process::Options{slides, {}});
        ASSERT_TRUE(convert) << convert.status().message;
        ASSERT_EQ(convert->Wait(std::chrono::seconds(60)).value_or(-1), 0) << file;
    }
    velmora::testing::WriteFile(slides / "d.avi", "a movie");
    velmora::testing::WriteFile(
        slides / "SlideshowConfig.txt",
        "version 1.00\nSlideshow\n{\n  DefFadeTime = 0.1;\n  DefShowTime = 0.5;\n"
        "  Slide(Picture) { FileName = \"a.bmp\"; Order = 0; ShowTime = 0.5; }\n"
        "  Slide(Picture) { FileName = \"b.jpg\"; Order = 1; ShowTime = 0.5; FadeIn = \"Fade\"; FadeInTime = 0.2; "
        "FadeOut = \"Fade\"; FadeOutTime = 0.2; }\n"
        "  Slide(Picture) { FileName = \"c.pcx\"; Order = 2; ShowTime = 0.5; FadeOut = \"CrossFade\"; FadeOutTime = 0.2; }\n"
        "  Slide(Movie) { FileName = \"d.avi\"; Order = 3; FadeOut = \"CrossFade\"; FadeOutTime = 0.2; }\n"
        "  Slide(Picture) { FileName = \"e.bmp\"; Order = 4; ShowTime = 0.5; FadeIn = \"Fade\"; FadeInTime = 0.1; "
        "ShowBuild = 1; }\n}\n");
    // A test plug-in in the plug-in folder.
    fs::create_directories(tree.App() / "Plugins" / "UnitTests");
    fs::copy_file(VELMORA_UNITTEST_PLUGIN, tree.App() / "Plugins" / "UnitTests" / "unittests.so");

    const auto run = RunProgram(tree, {"-run_internal", start.string(), std::string("-Session=") + VELMORA_TOUR_SESSION});
    const int code = run.first;
    const std::string& log = run.second;
    ASSERT_EQ(code, 0) << log;
    auto said = [&log](const std::string& line) { return log.find(line) != std::string::npos; };

    // The home of the command line was loaded as written.
    EXPECT_TRUE(said("loaded the home " + start.string() + " named on the command line")) << log;
    EXPECT_TRUE(said("home: " + start.string() + ", 2 objects")) << log;

    // Homes saved, loaded, and a shared home fetched from the web service.
    const std::string tour = Narrow(velmora::testing::ReadFile(tree.App() / "Homes" / "Tour.home"));
    EXPECT_NE(tour.find("Asset = 12;"), std::string::npos) << tour;
    EXPECT_TRUE(said("home: " + (tree.App() / "Homes" / "Tour.home").string() + ", 3 objects")) << log;
    EXPECT_TRUE(said("saved the home to " + (tree.App() / "Homes" / "Tour.home").string() + " (3 objects)")) << log;
    EXPECT_TRUE(said("fetched shared home 7")) << log;
    // The fetch came after the loaded home's downloads: the shared home replaced it, and
    // Fetched.home holds the shared home's two objects, not the tour's three.
    const std::string fetched = Narrow(velmora::testing::ReadFile(tree.App() / "Homes" / "Fetched.home"));
    EXPECT_NE(fetched, tour);
    EXPECT_NE(fetched.find("Asset = 7;"), std::string::npos) << fetched;
    EXPECT_NE(fetched.find("\"Demo home\""), std::string::npos) << "the shared home's description\n" << fetched;
    EXPECT_TRUE(said("saved the home to " + (tree.App() / "Homes" / "Fetched.home").string() + " (2 objects)")) << log;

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

    // The test plug-in's tests ran in the program: one passed, one could not prepare.
    EXPECT_TRUE(said("ran 2 unit tests of 1 test plug-in")) << log;
    const std::size_t logAt = log.find("their log is ");
    ASSERT_NE(logAt, std::string::npos);
    std::string unitLogFile = log.substr(logAt + 13, log.find('\n', logAt) - logAt - 13);
    if (!unitLogFile.empty() && unitLogFile.back() == '\r') unitLogFile.pop_back();
    const std::string unitLog = velmora::testing::ReadFile(unitLogFile);
    for (const char* line : {"Initializing Log is kept...", "Test Passed", "Initializing Needs a printer...",
                             "Initialization failed"})
        EXPECT_NE(unitLog.find(line), std::string::npos) << line << "\n" << unitLog;

    // The video went to the video service, which recorded the upload with its file.
    EXPECT_TRUE(said("the video is uploaded")) << log;
    const std::string uploads = velmora::testing::ReadFile(videoRoot / "requests.txt");
    EXPECT_NE(uploads.find("POST /feeds/api/users/default/uploads tour.mp4 40000"), std::string::npos) << uploads;

    // The slides (BMP, JPEG and PCX pictures and a movie) played in their order on the frame
    // clock, the last one pausing for the tip; the quick start played the compulsory slide.
    EXPECT_TRUE(said("slideshow of 5 slides from " + slides.string() +
                     ": a.bmp, b.jpg, c.pcx, d.avi, e.bmp (then the tip tip.bmp); slide 1 (a.bmp) at 0.00 s"))
        << log;
    double previous = 0.0;
    for (const char* slide : {"slide 2 (b.jpg) at ", "slide 3 (c.pcx) at ", "slide 4 (d.avi) at ",
                              "slide 5 (e.bmp) at ", "the tip tip.bmp at ", "slideshow ended at "}) {
        const std::size_t at = log.find(slide);
        ASSERT_NE(at, std::string::npos) << slide << "\n" << log;
        const double seconds = std::stod(log.substr(at + std::strlen(slide)));
        EXPECT_GT(seconds, previous + 0.09) << slide << ": each slide shows for a while";
        previous = seconds;
    }
    EXPECT_TRUE(said("quick slideshow of 1 slide from " + slides.string() + ": e.bmp; slide 1 (e.bmp) at 0.00 s"))
        << log;

    // The commands and queries each told the user what they did.
    for (const char* line : {"the program keeps the account 1001 (demo) and its password for this run", "key 2: the tool is Rotate",
                             "normals view: vertex normals", "click at (700, 450): selected Oak Chair",
                             "turned Oak Chair (obj-2) to", "typed: Tour", "the plan shows 50.0 pixels a metre",
                             "the window lost the focus", "printed the view", "the window was painted from it 1 time",
                             "the tool is now Rotate", "selected Oak Chair (obj-2)", "flip: flipped Oak Chair (obj-2)",
                             "tool: Rotate", "the display is full screen of ", "fullscreen: yes",
                             "the display is a window of 1280x", "dialog-box mode is off",
                             "started a new, empty home", "dialog \"The tour is over\" shown over the kept frame",
                             "waited 1 s", "quitting"})
        EXPECT_TRUE(said(line)) << line << "\n" << log;
    // The home model's actions and the program's requests.
    EXPECT_TRUE(said("cancelled the download of the home's missing parts") ||
                said("cancel-download: the download had completed before the cancel"))
        << log;
    for (const char* line : {"the camera looks down on the plan", "searched the catalogue for \"oak chair\": 1 component",
                             "painted material 42 in the slot Seat", "added a level on top: the home has 2 levels",
                             "removed level 2: the home has 1 level", "accepted the restart",
                             "the persistent message is hidden", "saved the home as the room file",
                             "quick-saved the home", "quick-loaded the home", "merged room",
                             "the camera walks through the home", "ran the test suite Program (1 test): Log is kept passed",
                             "accepted the update velmora-update.patch", "the camera orbits the home"})
        EXPECT_TRUE(said(line)) << line << "\n" << log;
    // The desk's placeholder, undone while its download waited behind the shelf's (or, on a
    // machine quick enough, ran), says which; the link file for the desk inserted it, and its
    // download brought the table's newer record.
    EXPECT_TRUE(said("the placeholder for component 31 went while its download waited: its request left the download "
                     "queue") ||
                said("the placeholder for component 31 went while its download ran: the download goes on to its end"))
        << log;
    EXPECT_TRUE(said("link opened: inserted component 31 as ")) << log;
    EXPECT_TRUE(said("download of component 31 completed")) << log;
    EXPECT_TRUE(said("the download brought newer records of installed components, which replaced theirs: component 7 "
                     "(version 1, now 2)"))
        << log;

    // The update accepted last wins over the restart: the patch program started at the end
    // (its record is waited for: it writes it after the program has ended).
    const std::string record = tree.RecordWith({"KVRPatch", "velmora-update.patch"});
    EXPECT_NE(record.find("KVRPatch"), std::string::npos) << record;
    EXPECT_NE(record.find("velmora-update.patch"), std::string::npos) << record;
}

// A home that misses a material and a component, loaded in the running program: the
// user agrees to the download, each asset is fetched by its class (the catalogue's
// material 40 shares its number with a component), and the home is complete afterwards;
// then a component slot is filled while its component is missing.
TEST(Session, MissingAssetsOfAHomeAndOfASlotAreDownloadedByTheirClass) {
    kvr_program_testing::ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(OnlineConfig(web.Url("")));
    const fs::path homes = tree.App() / "Homes";
    velmora::testing::WriteFile(homes / "Missing.home",
                                "version 1.00\nHome { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 0,0,0,0,0,0;"
                                " SaveFlags = 0; Restriction = 0; Lightmapped = 0;"
                                " Object { ID = \"Obj-1\"; Asset = 12; Position = 1.5, 0.5, 2.25; Materials = 40; } }\n");
    const fs::path session = tree.folders.root() / "missing.session";
    velmora::testing::WriteFile(session, "load Missing.home\nwait-download 120\nsave Complete.home\n"
                                         "load Complete.home\ninsert 7\nwait-download 120\nset-slot last Lamp 31\nwait-download 120\nquit\n");
    ASSERT_EQ(kvrdb_testing::CountRows(tree.Database(), "Materials", "MaterialID = 40"), 0);

    const auto run = RunProgram(tree, {"-run_internal", "-Session=" + session.string()});
    const std::string& log = run.second;
    ASSERT_EQ(run.first, 0) << log;
    auto said = [&log](const std::string& line) { return log.find(line) != std::string::npos; };
    EXPECT_TRUE(said("loaded the home " + (homes / "Missing.home").string() +
                     " (1 object; its missing parts are being downloaded)")) << log;
    EXPECT_TRUE(said("downloading the missing parts of the home " + (homes / "Missing.home").string())) << log;
    EXPECT_TRUE(said("the home's missing parts are downloaded; the home is complete (1 object)")) << log;

    // Each asset's records under its own class, and their files on disk.
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components", "ComponentID = 12"), 1);
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Materials", "MaterialID = 40"), 1);
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components", "ComponentID = 40"), 0);
    EXPECT_EQ(FilesNamed(tree.folders.root(), "oak chair").size(), 3u);
    EXPECT_FALSE(FilesNamed(tree.folders.root(), "walnut texture").empty());

    // The completed home saves with both, and loads again with nothing missing.
    const std::string saved = Narrow(velmora::testing::ReadFile(homes / "Complete.home"));
    EXPECT_NE(saved.find("Asset = 12;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Materials = (40);"), std::string::npos) << saved;
    EXPECT_TRUE(said("loaded the home " + (homes / "Complete.home").string() + " (1 object)")) << log;

    // The lamp slot of an inserted table, set through the program's service provider
    // manager while the component's files are missing: a crate holds the slot until the
    // download brings the component.
    const std::size_t inserted = log.find("inserted component 7 as ");
    ASSERT_NE(inserted, std::string::npos) << log;
    const std::size_t became = log.find("became ", inserted);
    ASSERT_NE(became, std::string::npos) << log;
    const std::size_t open = log.find('(', became);
    const std::string table = log.substr(open + 1, log.find(')', open) - open - 1);
    EXPECT_TRUE(said("slot Lamp of " + table + " holds a crate waiting for component 31")) << log;
    EXPECT_TRUE(said("slot Lamp of " + table + " holds component 31")) << log;
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components", "ComponentID = 31"), 1);
    EXPECT_GT(kvrdb_testing::CountRows(tree.Database(), "ComponentFiles", "ComponentID = 31"), 0);
}


// What a user reads when a step fails: the reason in words and its cause, as the log
// tells it. The web service is down; the homes folder is read-only (for a home and for a
// room file); the disk is full.
TEST(Session, AFailedStepNamesItsCause) {
    const bool mounts = CanMountPrivately();
    struct Case {
        const char* name;
        bool webService;
        const char* session;
        const char* setUp;  // in the program's own mount namespace
        std::vector<std::string> said;
    } cases[] = {
        {"web service down", false, "insert 12\nwait-download 60\nquit\n", "",
         {"session failed: line 1: insert 12 refused: The component could not be added",
          "Cause: the web service cannot be reached."}},
        {"homes read-only", true, "save \"Fail.home\"\nquit\n", "mount --bind -o ro Homes Homes",
         {"session failed: line 1: save to ", "Fail.home failed: The home could not be saved where it was asked to go.",
          "Cause: the folder is not writable."}},
        {"room file to a read-only folder", true, "save-room \"Room.home\"\nquit\n", "mount --bind -o ro Homes Homes",
         {"session failed: line 1: save-room to ", "Room.home failed: ", "Cause: the folder is not writable."}},
        {"disk full", true, "save \"Fail.home\"\nquit\n",
         "mount -t tmpfs -o size=16k tmpfs Homes && { cat /dev/zero > Homes/filler 2>/dev/null || true; }",
         {"session failed: line 1: save to ", "failed: The home could not be written. Cause: the disk is full."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.setUp && !mounts) {
            std::printf("skipped '%s': this machine does not let a test mount in a namespace of its own\n", c.name);
            continue;
        }
        kvr_program_testing::ProgramTree tree;
        std::optional<velmora::testing::WebServiceProgram> web;
        std::string url = "http://127.0.0.1:1/";  // nothing listens there
        if (c.webService) {
            web.emplace(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
            ASSERT_GT(web->port, 0);
            url = web->Url("");
        }
        tree.WriteConfig(OnlineConfig(url));
        const fs::path session = tree.folders.root() / "failing.session";
        velmora::testing::WriteFile(session, c.session);
        auto [code, log] = RunProgram(tree, {"-run_internal", "-Session=" + session.string()}, c.setUp);
        EXPECT_EQ(code, 1) << log;
        for (const std::string& line : c.said) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // Paths are shown as this machine writes them.
        const std::size_t failed = log.find("session failed");
        if (failed != std::string::npos) {
            EXPECT_EQ(log.substr(failed, log.find('\n', failed) - failed).find('\\'), std::string::npos) << log;
        }
    }
}

}  // namespace
