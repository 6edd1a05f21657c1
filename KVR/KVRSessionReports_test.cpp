// What the user is told is true: the built program plays sessions whose steps fail, and
// each failure is reported as one, with the cause the program knows, while the homes on
// disk stay as they were. Counts are what the home holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "testing/LoopbackWebService.h"
#include "testing/ProgramOutput.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;

namespace {

struct Played {
    int code = -100;
    std::string output;  // what the program printed (standard output and error)
    std::string log;
};

// Runs the program in `tree` with `args` and a session of `steps`, off-screen whatever the
// test's own display; at most four minutes.
Played Play(const kvr_program_testing::ProgramTree& tree, const std::string& steps, std::vector<std::string> args = {}) {
    const fs::path session = tree.folders.root() / "steps.session";
    velmora::testing::WriteFile(session, steps);
    args.insert(args.begin(), "-run_internal");
    args.push_back("-Session=" + session.string());
    const auto run = kvr_program_testing::RunCapturing(VELMORA_PROGRAM, args, tree.App(),
                                                       tree.folders.root() / "output.txt", {{"DISPLAY", ""}});
    return Played{run.code, run.output, velmora::testing::ReadFile(tree.Log())};
}

std::string OnlineConfig(const std::string& url, const std::string& more = "") {
    return "ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + url + "\";\n" + more +
           "  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n";
}

// A program tree whose settings name the web service stand-in, which serves a copy of the
// fixture catalogue (what the program uploads lands there).
struct OnlineTree {
    kvr_program_testing::ProgramTree tree;
    fs::path catalogue = Copy(tree);
    velmora::testing::WebServiceProgram web{WEBSERVICE_PROGRAM, catalogue};
    OnlineTree() { tree.WriteConfig(OnlineConfig(web.Url(""))); }
    static fs::path Copy(const kvr_program_testing::ProgramTree& tree) {
        const fs::path copy = tree.folders.root() / "catalogue";
        fs::copy(WEBSERVICE_CATALOGUE, copy, fs::copy_options::recursive);
        return copy;
    }
};

// The session told the failure as soon as the log had its cause: between the log's line
// that names the cause and the failure, no wait went on (a wait reports every 5 s).
void ExpectToldAtOnce(const std::string& log, const std::string& after, const std::string& cause) {
    const std::size_t start = log.find(after);
    ASSERT_NE(start, std::string::npos) << after << "\n" << log;
    const std::size_t error = log.find(cause, start);
    ASSERT_NE(error, std::string::npos) << cause << "\n" << log;
    const std::size_t failed = log.find("session failed", error);
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_EQ(log.substr(error, failed - error).find("waiting for"), std::string::npos) << log;
}

// Homes that cannot be loaded, through `load` and on the command line: the step fails
// with the reason in words, the home stays as it was, and nothing saves an empty home
// under a new name afterwards.
TEST(SessionReports, AHomeThatCannotBeLoadedIsReportedWithItsReason) {
    struct Case {
        const char* file;  // in KVR/testdata/homes; "none.home" is not there
        const char* cause;
        bool commandLine;
        uint64_t bytes = 0;  // made here: a home's first line, then nothing up to this size
    } cases[] = {
        {"none.home", "the file does not exist", false},
        {"none.home", "the file does not exist", true},
        {"empty.home", "the file is empty", false},
        {"text.home", "the file is not a home file", false},
        {"random.home", "the file is not a home file", false},
        {"settings.home", "the file is not a home file", false},
        {"truncated.home", "the file is damaged: its text breaks off or is garbled", false},
        {"truncated-utf16.home", "the file is damaged: its text breaks off or is garbled", false},
        {"bad-object.home", "the file is damaged: object 1 has no valid position", false},
        {"bad-object.home", "the file is damaged: object 1 has no valid position", true},
        {"format.home", "the file is damaged: its format number is missing or unknown", false},
        {"huge.home", "the file is larger than a home may be: 140 MB of at most 128 MiB", false, 139'217'728},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.commandLine ? " on the command line" : " through load"));
        kvr_program_testing::ProgramTree tree;
        tree.WriteConfig(OnlineConfig("http://127.0.0.1:1/"));  // no web service is needed
        const fs::path home = tree.App() / "Homes" / c.file;
        if (fs::exists(fs::path(VELMORA_HOME_FIXTURES) / c.file)) fs::copy_file(fs::path(VELMORA_HOME_FIXTURES) / c.file, home);
        if (c.bytes != 0) {
            // Its first bytes are text without a zero byte, so it reads as UTF-8 (a UTF-16
            // home may take twice the bytes).
            velmora::testing::WriteFile(home, "version 1.00\n" + std::string(64, ' '));
            fs::resize_file(home, c.bytes);
        }
        const Played run = c.commandLine ? Play(tree, "save \"After.home\"\nquit\n", {home.string()})
                                      : Play(tree, "load \"" + std::string(c.file) + "\"\nsave \"After.home\"\nquit\n");
        EXPECT_EQ(run.code, 1) << run.output;
        const std::string said = c.commandLine ? "the home " + home.string() + " named on the command line could not be loaded: "
                                               : "session failed: line 1: load " + home.string() + " failed: ";
        EXPECT_NE(run.output.find(said + "The home file could not be read. Cause: " + c.cause + "."), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("loaded the home"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(tree.App() / "Homes" / "After.home")) << "a save followed the failed load";
    }
}

// The web service refuses, or does not have what is asked: each step fails naming why.
TEST(SessionReports, WhatTheWebServiceRefusesIsReportedWithItsCause) {
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    struct Case {
        const char* name;
        const char* steps;
        std::string failure;
        const char* toldAtOnceAfter = nullptr;  // with the log's line that names the cause
        const char* logCause = nullptr;
    } cases[] = {
        {"a fetch with the wrong password", "login 1001 demo wrong-password\nshare-fetch 7\nquit\n",
         "line 2: shared home 7 could not be fetched: The transfer with the home share failed. Cause: the web service "
         "refused it (the login or password is wrong, or the account may not have it)."},
        {"a shared home that does not exist", "login 1001 demo demo-password\nshare-fetch 99\nquit\n",
         "line 2: shared home 99 could not be fetched: The transfer with the home share failed. Cause: the web service "
         "does not have it."},
        {"an upload with the wrong password", "login 1001 demo wrong-password\nshare-upload\nquit\n",
         "line 2: the home could not be shared: The home share refused the request. Cause: the web service does not "
         "know the account or its password."},
        {"a component the catalogue does not have", "insert 99999 name \"Nothing\"\nwait-download 60\nquit\n",
         "line 2: the download of component 99999 failed: A download failed. Cause: the web service's catalogue has no "
         "component 99999.",
         "inserted component 99999", "has no records of component 99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvr_program_testing::ProgramTree tree;
        tree.WriteConfig(OnlineConfig(web.Url("")));
        const Played run = Play(tree, c.steps);
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_NE(run.output.find("session failed: " + c.failure), std::string::npos) << run.output;
        // The account is stored, not checked: the user is not told it was accepted.
        if (std::string(c.steps).starts_with("login")) {
            EXPECT_EQ(run.output.find("logged in"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("the program keeps the account 1001 (demo) and its password for this run"), std::string::npos)
                << run.output;
        }
        // A failed download is told at once, not after the step's minute.
        if (c.toldAtOnceAfter) ExpectToldAtOnce(run.log, c.toldAtOnceAfter, c.logCause);
    }
}

// A video that is not where upload-video looks is reported as missing, with the place.
TEST(SessionReports, AMissingVideoIsReportedAsMissing) {
    kvr_program_testing::ProgramTree tree;
    const fs::path videoRoot = tree.folders.root() / "videoservice";
    fs::create_directories(videoRoot);
    velmora::testing::WebServiceProgram video(VIDEOSERVICE_PROGRAM, videoRoot, {"--account", "demo", "demo-password"});
    ASSERT_GT(video.port, 0) << "the video service did not start";
    const std::string url = "https://127.0.0.1:" + std::to_string(video.port) + "/";
    tree.WriteConfig(OnlineConfig("http://127.0.0.1:1/",
                                  "    VideoLoginURL = \"" + url + "youtube/accounts/ClientLogin\";\n" +
                                      "    VideoUploadURL = \"" + url + "feeds/api/users/default/uploads\";\n" +
                                      "    VideoCAFile = \"" + (videoRoot / "ca.pem").string() + "\";\n"));
    const Played run = Play(tree, "login 1001 demo demo-password\nupload-video none.mp4 \"A film\"\nwait-video 60\nquit\n");
    EXPECT_EQ(run.code, 1) << run.output;
    const fs::path film = tree.folders.documents() / "Velmora" / "Videos" / "none.mp4";
    EXPECT_NE(run.output.find("session failed: line 3: the video upload failed: The video file is missing (" +
                              film.string() + ")."),
              std::string::npos)
        << run.output;
}

// The web service stops after the program has its core assets: the download of an
// inserted component fails at once, naming the service.
TEST(SessionReports, AWebServiceThatIsDownIsNamedAsTheCause) {
    kvr_program_testing::ProgramTree tree;
    {
        velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
        ASSERT_GT(web.port, 0) << "the web service did not start";
        tree.WriteConfig(OnlineConfig(web.Url("")));
        const Played first = Play(tree, "quit\n");
        ASSERT_EQ(first.code, 0) << first.output;
    }
    const Played run = Play(tree, "insert 12 at 1 0 1\nwait-download 60\nquit\n");
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("session failed: line 2: the download of component 12 failed: A download failed. "
                              "Cause: the web service cannot be reached."),
              std::string::npos)
        << run.output;
    ExpectToldAtOnce(run.log, "inserted component 12", "CURL returned error: 7");
}

// Counts are what the home holds: the objects the session placed are the home's, and a
// save says as many as its file holds.
TEST(SessionReports, CountsAreTheObjectsTheHomeHolds) {
    kvr_program_testing::ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(OnlineConfig(web.Url("")));
    const Played run = Play(tree,
                         "insert 12 at 1 0 1\nwait-download 60\nask home\nsave \"One.home\"\n"
                         "insert 7 at 2 0 2\nwait-download 60\nsave \"Two.home\"\nload \"One.home\"\nask home\nquit\n");
    ASSERT_EQ(run.code, 0) << run.output;
    const fs::path homes = tree.App() / "Homes";
    auto objectsIn = [](const fs::path& file) {
        const std::string bytes = velmora::testing::ReadFile(file);
        std::size_t count = 0;
        // UTF-16LE: "Object" followed by its line end.
        const std::string object = std::string("O\0b\0j\0e\0c\0t\0\r\0", 14);
        for (std::size_t at = bytes.find(object); at != std::string::npos; at = bytes.find(object, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(objectsIn(homes / "One.home"), 1u);
    EXPECT_EQ(objectsIn(homes / "Two.home"), 2u);
    for (const std::string& said :
         {std::string("home: (unsaved), 1 object"), "saved the home to " + (homes / "One.home").string() + " (1 object)",
          "saved the home to " + (homes / "Two.home").string() + " (2 objects)",
          "home: " + (homes / "One.home").string() + ", 1 object"})
        EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
}

// A choice preference takes only its own option names, and a preference that is not offered
// now is answered as such: each refusal names what it takes, and the settings stay as they
// were.
TEST(SessionReports, APreferenceTakesOnlyWhatItOffers) {
    const std::string units =
        "is not an option of the preference Units of measurement: it takes one of APP_PROP_OPT_MEASUREMENT_METRIC "
        "for metric, APP_PROP_OPT_MEASUREMENT_IMPERIAL for imperial";
    struct Case {
        const char* name;
        std::string step, said;
    } cases[] = {
        {"a word that is no option", "set-option APP_SRV_PROP_PREFS_UNITS imperial", "the value 'imperial' " + units},
        {"another preference's option", "set-option APP_SRV_PROP_PREFS_UNITS APP_PROP_OPT_LOW",
         "the value 'APP_PROP_OPT_LOW' " + units},
        {"a preference not offered now", "set-option APP_SRV_PROP_PREFS_ENABLE_BLOOM true",
         "the preference Glow around bright light [APP_SRV_PROP_PREFS_ENABLE_BLOOM] is not offered now"},
        {"no such preference", "set-option APP_SRV_PROP_PREFS_NOTHING true",
         "there is no preference APP_SRV_PROP_PREFS_NOTHING (options lists them)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvr_program_testing::ProgramTree tree;
        tree.WriteConfig(OnlineConfig("http://127.0.0.1:1/"));
        const Played run = Play(tree, c.step + "\nquit\n");
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_NE(run.output.find("session failed: line 1: " + c.said), std::string::npos) << run.output;
        EXPECT_NE(tree.ConfigText().find("Units = 0;"), std::string::npos) << tree.ConfigText();  // metric, as it was
    }
}

// Words a user can use: an object is named by its name, else its component's name, with its
// id beside it where two have the same words; the demo's crate is said to become the
// component; the code share-upload tells is what share-fetch takes; a session that plays
// to its end off-screen ends the program with 0.
TEST(SessionReports, ObjectsAndSharedHomesAreNamedInWordsAUserCanUse) {
    OnlineTree online;
    ASSERT_GT(online.web.port, 0) << "the web service did not start";
    const kvr_program_testing::ProgramTree& tree = online.tree;
    const Played made = Play(tree,
                             "resize 1280 768\ninsert 12 type 1 at 1.5 0 2.0\nwait-download 120\n"
                             "insert 7 type 1 at -1 0 -1\nwait-download 120\nclick 700 450\nflip\n"
                             "insert 12 type 1 at -4 0 -3\nclick 700 450\nflip\nlogin 1001 demo demo-password\n"
                             "share-upload\n");
    ASSERT_EQ(made.code, 0) << made.output;
    for (const char* said :
         {"download of component 12 completed: the crate obj-1 became Oak Chair (obj-2)",
          "download of component 7 completed: the crate obj-3 became Pine Table (obj-4)",
          "click at (700, 450): selected Oak Chair\n", "flipped Oak Chair\n",
          "click at (700, 450): selected Oak Chair (obj-2)", "flipped Oak Chair (obj-2) back",
          "session finished; the window is off-screen, so the program ends"})
        EXPECT_NE(made.output.find(said), std::string::npos) << said << "\n" << made.output;
    EXPECT_EQ(made.output.find("as obj-2"), std::string::npos) << made.output;

    // The code as the user read it, typed in small letters with a dash.
    const std::size_t at = made.output.find("shared the home: its code is ");
    ASSERT_NE(at, std::string::npos) << made.output;
    const std::string code = made.output.substr(at + 29, 8);
    std::string typed = code.substr(0, 4) + "-" + code.substr(4);
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Played fetched = Play(tree, "login 1001 demo demo-password\nshare-fetch " + typed + "\nquit\n");
    EXPECT_EQ(fetched.code, 0) << fetched.output;
    EXPECT_NE(fetched.output.find("fetched shared home " + code + " into the home-share folder"), std::string::npos)
        << fetched.output;
    EXPECT_NE(fetched.output.find("and loaded it (3 objects)"), std::string::npos) << fetched.output;

    // A refusal names its cause.
    const Played refused = Play(tree, "insert 7 type 1 at -1 0 -1\nset-slot last Lamp 12\nquit\n");
    EXPECT_EQ(refused.code, 1) << refused.output;
    EXPECT_NE(refused.output.find("set-slot: component 12 refused in slot Lamp: the slot Lamp of Pine Table does not "
                                  "take component 12"),
              std::string::npos)
        << refused.output;
}

// A step that replaces or ends a home with unsaved changes (off-screen, a link to a shared
// home and a quick-load too) goes on as written, and its line says that the changes were not
// saved, as does the line of a step that failed and so ended the session; a home without
// changes since its save is left without a word. The home files stay as they were.
TEST(SessionReports, StepsThatReplaceOrEndAHomeSayWhatWasNotSaved) {
    OnlineTree online;
    ASSERT_GT(online.web.port, 0) << "the web service did not start";
    const kvr_program_testing::ProgramTree& tree = online.tree;
    const std::string chair = "insert 12 type 1 at 1.5 0 2.0\nwait-download 120\n";
    // A home to load, and a shared home to fetch.
    const Played made = Play(tree, chair + "save Kept.home\nlogin 1001 demo demo-password\nshare-upload\nquit\n");
    ASSERT_EQ(made.code, 0) << made.output;
    EXPECT_NE(made.output.find("quitting\n"), std::string::npos) << "a share upload leaves nothing unsaved";
    const std::size_t at = made.output.find("shared the home: its code is ");
    ASSERT_NE(at, std::string::npos) << made.output;
    const std::string code = made.output.substr(at + 29, 8);
    const fs::path kept = tree.App() / "Homes" / "Kept.home";
    const std::string keptText = velmora::testing::ReadFile(kept);
    // A link to the shared home, kept on this machine as a link opens it.
    fs::create_directories(tree.App() / "Data" / "Homeshares");
    fs::copy_file(kept, tree.App() / "Data" / "Homeshares" / (code + ".home"));
    velmora::testing::WriteFile(tree.App() / "Homes" / "Shared.kvrlink",
                                "version 1.00\nKVRLink { LinkType = \"HomeShare\"; HomeShareData { HomeCode = \"" + code +
                                    "\"; } }\n");

    const std::string unsaved = "; the changes since the last save were not saved";
    const fs::path quick = tree.App() / "Homes" / "QuickSave.home";
    struct Case {
        const char* name;
        std::string steps;
        std::string said;
        int code = 0;
    } cases[] = {
        {"new", chair + "new\nquit\n", "started a new, empty home" + unsaved + "\n"},
        {"load", chair + "load Kept.home\nquit\n", "loaded the home " + kept.string() + " (1 object)" + unsaved + "\n"},
        {"share-fetch", chair + "login 1001 demo demo-password\nshare-fetch " + code + "\nquit\n",
         "and loaded it (1 object)" + unsaved + "\n"},
        {"a link to a shared home", chair + "open-link Shared.kvrlink\nquit\n",
         "link opened: opening the shared home " + code + unsaved + "\n[Interface] link opened: loaded the shared home " +
             code + "\n"},
        {"quit", chair + "quit\n", "[Interface] quitting" + unsaved + "\n"},
        {"quick-load", chair + "quick-save\nquick-load\nquit\n",
         "quick-loaded the home " + quick.string() + " (1 object)" + unsaved + "\n"},
        {"quick-load after a save", chair + "save Other.home\nquick-save\nquick-load\nquit\n",
         "quick-loaded the home " + quick.string() + " (1 object)\n"},
        // A failed step ends the session, not the work: off-screen the program ends as quit
        // ends it, and says what was not saved.
        {"a failed step", chair + "merge Nope.home\nquit\n",
         "session failed: line 3: merge " + (tree.App() / "Homes" / "Nope.home").string() + ": there is no such file" +
             unsaved + "\n",
         1},
        {"a failed step after a save", chair + "save Other.home\nmerge Nope.home\nquit\n",
         "session failed: line 4: merge " + (tree.App() / "Homes" / "Nope.home").string() + ": there is no such file\n",
         1},
        {"the session's end", chair,
         "session finished; the window is off-screen, so the program ends" + unsaved + "\n"},
        {"quit after a save", chair + "save Other.home\nquit\n", "[Interface] quitting\n"},
        {"new after a load", "load Kept.home\nnew\nquit\n", "started a new, empty home\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played run = Play(tree, c.steps);
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(velmora::testing::ReadFile(kept), keptText);
    }
}

// What a step's line says is so. A screenshot's line names the file it wrote (beside an
// earlier run's Screenshot1.png, the file is Screenshot2.png); the id an insert said names
// the object after its crate became the component, as its name does, and the saved home
// holds the component's own id; a room file to a named pipe and a share upload answered
// with what is no reply of the home share fail with their causes; and what a line goes on
// with after a sentence reads as a sentence.
TEST(SessionReports, EachStepsLineSaysWhatIsSo) {
    // A home share that answers every request with status 200 and bytes that are no reply.
    velmora::testing::LoopbackWebService garbage;
    ASSERT_TRUE(garbage.Start()) << "the loopback web service did not start";
    garbage.Answer("/homeshare_xml.jsp", velmora::testing::MakeReply(200, "\x01\x02<Reply><Result", "text/xml"));
    OnlineTree online;
    ASSERT_GT(online.web.port, 0) << "the web service did not start";
    using Tree = kvr_program_testing::ProgramTree;
    struct Case {
        const char* name;
        std::string steps;
        std::function<std::vector<std::string>(const Tree&)> said;  // whole lines the run prints
        int code = 0;
        std::function<void(const Tree&)> setUp = nullptr;
        std::function<void(const Tree&)> check = nullptr;
        // The web service: none, the catalogue's (its tree is shared), or the home share's garbage.
        enum { None, Catalogue, Garbage } web = None;
    };
    const auto shots = [](const Tree& tree) { return tree.folders.documents() / "Velmora" / "Screenshots"; };
    const auto homes = [](const Tree& tree) { return tree.App() / "Homes"; };
    const Case cases[] = {
        {"a screenshot beside an earlier run's",
         "screenshot\nquit\n",
         [&](const Tree& tree) {
             return std::vector<std::string>{"screenshot taken: " + (shots(tree) / "Screenshot2.png").string()};
         },
         0,
         [&](const Tree& tree) {
             fs::create_directories(shots(tree));
             velmora::testing::WriteFile(shots(tree) / "Screenshot1.png", "an earlier run's");
         },
         [&](const Tree& tree) {
             EXPECT_EQ(velmora::testing::ReadFile(shots(tree) / "Screenshot1.png"), "an earlier run's");
             EXPECT_TRUE(fs::is_regular_file(shots(tree) / "Screenshot2.png"));
         }},
        {"the id an insert said, after its crate became the component",
         "insert 12 type 1 at 1.5 0 2.0\nwait-download 120\nselect obj-1\nsave Chair.home\nquit\n",
         [](const Tree&) {
             return std::vector<std::string>{"inserted component 12 as obj-1 (a crate: its files are missing and are being downloaded)",
                                             "download of component 12 completed: the crate obj-1 became Oak Chair (obj-2)",
                                             "selected Oak Chair"};
         },
         0, nullptr,
         [&](const Tree& tree) {
             const std::string saved = kvr_program_testing::NarrowFile(homes(tree) / "Chair.home");
             EXPECT_NE(saved.find("ID = obj-2;"), std::string::npos) << saved;
             EXPECT_EQ(saved.find("obj-1"), std::string::npos) << saved;
         },
         Case::Catalogue},
        {"a room file to a named pipe, with changes not saved",
         "insert 12 type 1 at 1.5 0 2.0\nwait-download 120\nsave-room RoomFifo.home\nquit\n",
         [&](const Tree& tree) {
             const std::string fifo = (homes(tree) / "RoomFifo.home").string();
             return std::vector<std::string>{"session failed: line 3: save-room to " + fifo +
                                             " failed: The home could not be saved where it was asked to go. Cause: " +
                                             fifo + " is a named pipe (FIFO), not a regular file. The changes since the "
                                             "last save were not saved."};
         },
         1,
         [&](const Tree& tree) { ASSERT_EQ(::mkfifo((homes(tree) / "RoomFifo.home").c_str(), 0666), 0); },
         [&](const Tree& tree) {
             EXPECT_TRUE(fs::is_fifo(homes(tree) / "RoomFifo.home")) << "the named pipe stays as it was";
         },
         Case::Catalogue},
        {"a share upload answered with what is no reply",
         "login 1001 demo demo-password\nshare-upload\nquit\n",
         [](const Tree&) {
             return std::vector<std::string>{"session failed: line 2: the home could not be shared: The transfer with "
                                             "the home share failed. Cause: the home share's answer is not a reply the "
                                             "program can read."};
         },
         1, nullptr, nullptr, Case::Garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The catalogue's cases share its tree (its core assets and the chair download once).
        std::optional<Tree> own;
        if (c.web != Case::Catalogue) {
            own.emplace();
            own->WriteConfig(OnlineConfig(c.web == Case::Garbage ? garbage.Url("/") : "http://127.0.0.1:1/"));
        }
        const Tree& tree = own ? *own : online.tree;
        if (c.setUp) c.setUp(tree);
        const Played run = Play(tree, c.steps);
        EXPECT_EQ(run.code, c.code) << run.output;
        for (const std::string& line : c.said(tree))
            EXPECT_NE(run.output.find("[Interface] " + line + "\n"), std::string::npos) << line << "\n" << run.output;
        if (c.check) c.check(tree);
    }
}

// Two runs that did the same are compared without the lines that depend on time: a timer's,
// a wait's or a load's going on, the start's own moment; every answer to a step stays.
TEST(SessionReports, ComparedOutputsLeaveOutOnlyTheLinesThatDependOnTime) {
    const struct {
        const char* line;
        bool timed;
    } cases[] = {
        {"[Interface] no input for 5 s: the program idles", true},
        {"[Interface] input again: the program runs at full rate", true},
        {"[Interface] waiting for the web service: the core assets (Escape stops waiting)", true},
        {"[Interface] waiting for the web service: the shared home 7", true},
        {"[Interface] user interface loaded", true},
        {"[Interface] loading the home /h/Homes/Big.home: 50000 objects read so far (6 s)", true},
        {"[Interface] loading the home /h/Homes/Big.home: 30000 of 60000 objects placed (12 s)", true},
        {"[Interface] waiting for the download (10 s)", true},
        {"[Interface] loaded the home /h/Homes/Big.home (60000 objects)", false},
        {"[Interface] gave up waiting for the web service after 30 s: the shared home 7", false},
        {"[Interface] waited 1 s", false},
        {"[Interface] saved the home to /h/Homes/Saved.home (1 object)", false},
        {"[Interface] typed: 12 (3 s)x", false},
    };
    std::string output, kept;
    for (const auto& c : cases) {
        EXPECT_EQ(velmora::testing::IsTimeDependent(c.line), c.timed) << c.line;
        output += std::string(c.line) + "\n";
        if (!c.timed) kept += std::string(c.line) + "\n";
    }
    EXPECT_EQ(velmora::testing::WithoutTimeDependentLines(output), kept);
    EXPECT_EQ(velmora::testing::WithoutTimeDependentLines("[Interface] waited 1 s"), "[Interface] waited 1 s")
        << "a last line without its end is kept";
}

// A position written as a whole number is read as the same value with an exponent is: beyond
// an int (where it once read as 2147483647) it is read and saved as that value, beyond a
// float it is refused, whichever way it was written.
TEST(SessionReports, AWholeNumberIsReadAsTheSameValueWithAnExponent) {
    OnlineTree online;
    ASSERT_GT(online.web.port, 0) << "the web service did not start";
    const kvr_program_testing::ProgramTree& tree = online.tree;
    const fs::path homes = tree.App() / "Homes";
    const auto home = [](const std::string& x) {
        return "version 1.00\nHome\n{\n  Format = 1;\n  Info = a,b,c,d,e,f,g,h,i,j,k;\n  InfoBytes = 0,0,0,0,0,0;\n"
               "  SaveFlags = 0;\n  Restriction = 0;\n  Lightmapped = 0;\n  Object\n  {\n    ID = \"obj-1\";\n"
               "    Asset = 12;\n    Position = " + x + ", 0, 1;\n  }\n}\n";
    };
    // What the run said (less the lines that depend on time, not on what it did) and saved.
    const auto play = [&](const std::string& x) {
        velmora::testing::WriteFile(homes / "Given.home", home(x));
        fs::remove(homes / "Saved.home");
        const Played run = Play(tree, "load Given.home\nwait-download 120\nsave Saved.home\nquit\n");
        std::string said;
        for (std::size_t at = run.output.find("[Interface] "); at != std::string::npos;
             at = run.output.find("[Interface] ", at + 1))
            said += run.output.substr(at, run.output.find('\n', at) - at + 1);
        const std::string saved = fs::exists(homes / "Saved.home") ? kvr_program_testing::NarrowFile(homes / "Saved.home") : "";
        const std::size_t position = saved.find("Position = ");
        return std::make_tuple(run.code, velmora::testing::WithoutTimeDependentLines(said),
                               position == std::string::npos ? "" : saved.substr(position, saved.find(';', position) - position));
    };
    const struct {
        std::string whole, exponent;
        bool read;  // else refused: no place lies beyond a float
    } cases[] = {
        {"340000000000000000000000000000000000000", "3.4e38", true},
        {"1" + std::string(39, '0'), "1.0e39", false},
        {"-2147483649", "-2.147483649e9", true},
    };
    // The component is here before the homes load: each load reads a complete home.
    const Played first = Play(tree, "insert 12 at 0 0 0\nwait-download 120\nquit\n");
    ASSERT_EQ(first.code, 0) << first.output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole);
        const auto [wholeCode, wholeSaid, wholeSaved] = play(c.whole);
        const auto [code, said, saved] = play(c.exponent);
        EXPECT_EQ(wholeCode, code) << wholeSaid << "\n" << said;
        EXPECT_EQ(wholeSaid, said);
        EXPECT_EQ(wholeSaved, saved);
        if (c.read) {
            EXPECT_EQ(code, 0) << said;
            EXPECT_NE(saved, "");
            EXPECT_EQ(saved.find("2147483647"), std::string::npos) << saved;
        } else {
            EXPECT_NE(said.find("The home file could not be read. Cause: the file is damaged: object 1 has no valid "
                                "position."),
                      std::string::npos)
                << said;
        }
    }
}

}  // namespace
