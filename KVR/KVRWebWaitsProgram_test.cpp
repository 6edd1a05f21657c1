// The program while the web service stalls (it takes a request and never answers): the
// built program, on a private Xvfb, shows what it waits for in its window and on the
// session's line, answers the keys meanwhile, and Escape stops the wait, the step that
// waited then saying why it failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KVR/KVRProgramTree_testing.h"
#include "platform/PngFile.h"
#include "platform/Process.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "testing/Deadline.h"
#include "testing/ProgramOutput.h"
#include "testing/WebServiceProgram.h"
#include "testing/XvfbServer.h"

namespace fs = std::filesystem;
using velmora::platform::Process;
using velmora::testing::Deadline;

namespace {

const bool kOutputLineByLine = velmora::testing::WriteOutputLineByLine();


struct DisplayRun {
    const Deadline& deadline;
    std::string display;
    fs::path scratch;
    fs::path output;
    Process* program = nullptr;

    std::string Output() const { return fs::exists(output) ? velmora::testing::ReadFile(output) : std::string(); }
    // Runs `command` with the display; its exit code and what it wrote.
    std::pair<int, std::string> Sh(const std::string& command) const {
        return kvr_program_testing::ShOnDisplay(scratch, display, deadline, command);
    }
    // Where `text` shows in the program's output after `from`: waited for until it shows,
    // the program ends without it, or the test's own limit passes (giving up, the test's output
    // says what it had seen: velmora::testing::ProgramOutput).
    std::size_t WaitFor(const std::string& text, std::size_t from) const {
        return velmora::testing::ProgramOutput(output, deadline, *program).Find(text, from);
    }
};

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Whether the bottom rows of the window (its id as xdotool prints it) show the status band.
bool ShowsTheStatusBand(const DisplayRun& run, const std::string& window) {
    const std::string geometry = run.Sh("xdotool getwindowgeometry " + window).second;
    int x = 0, y = 0, w = 0, h = 0;
    const std::size_t at = geometry.find("Position: "), size = geometry.find("Geometry: ");
    if (at == std::string::npos || size == std::string::npos ||
        std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y) != 2 ||
        std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &w, &h) != 2)
        return false;
    const fs::path shot = run.scratch / "waiting.png";
    // The band shows once the window has drawn it: looked at again until then.
    return velmora::testing::PollUntil(run.deadline.Within(std::chrono::seconds(60)), [&] {
        if (run.Sh("import -window root '" + shot.string() + "'").first != 0) return false;
        auto picture = velmora::platform::ReadPng(shot);
        if (!picture) return false;
        const int px = x + 5, py = y + h - KVRPlanView::kStatusHeight / 2;
        if (px < 0 || py < 0 || px >= picture->width || py >= picture->height) return false;
        return (picture->pixels[static_cast<std::size_t>(py) * picture->width + px] & 0xFFFFFF) == KVRPlanView::kStatusBand;
    }, std::chrono::milliseconds(500));
}

TEST(ProgramWhileTheWebServiceStalls, TheWindowGoesOnAndEscapeStopsTheWait) {
    const Deadline deadline = Deadline::OfThisTest();
    const std::string table = "insert 7 at 3 0 1 name \"Pine Table\"\nwait-download 600\n";
    const std::string chair = "insert 12 at 1 0 2 name \"Oak Chair\"\n";
    struct Case {
        const char* name;
        const char* hang;          // what the requests the web service leaves unanswered hold
        std::string session;
        const char* waiting;       // what the program says it waits for
        const char* key;           // a key pressed meanwhile (xdotool's name; none at the start)
        const char* answered;      // the line that answers it
        const char* after;         // what the run says once Escape stopped the wait (or the wait ended)
        int code;
        bool escape = true;        // false: the wait is left to run out
        const char* once = nullptr;  // a line the program's log has exactly once
        // Whether the window's status band is looked at (the slot checks' waits are too
        // short to take pictures of them on a busy machine).
        bool band = true;
    } cases[] = {
        {"the download settings at the start", "download_settings", "quit\n", "the download settings", nullptr,
         nullptr, "playing a session of 1 step", 0},
        {"the slot check of a crate", "component_ids=12&", chair + "set-slot last Lamp 7\nquit\n",
         // The look-up gives up after 5 s: Escape comes at once (the keys are answered in
         // the cases below, whose waits last longer).
         "the records of component 12", nullptr, nullptr,
         "set-slot: component 7 refused in slot Lamp: the slots of component 12 cannot be checked: its records are "
         "neither in the asset database nor to be had from the web service: you stopped waiting for the web service",
         1, true, nullptr, false},
        // Left alone, the check gives up after its time, saying so; the slot is checked
        // twice (the step's check and the home model's), the web service asked once.
        {"the slot check of a crate, left to run out", "component_ids=12&", chair + "set-slot last Lamp 7\nquit\n",
         "the records of component 12", nullptr, nullptr,
         "set-slot: component 7 refused in slot Lamp: the slots of component 12 cannot be checked: its records are "
         "neither in the asset database nor to be had from the web service: the web service did not answer within 5 s",
         1, false, "Catalogue records of component 12 could not be read", false},
        {"a home-share upload", "homeshare_xml", table + "login 1001 demo demo-password\nshare-upload\nquit\n",
         "the upload of the home", "3", "key 3: the tool is Interact",
         "the home could not be shared: ", 1},
        {"a home-share fetch", "home_file", "login 1001 demo demo-password\nshare-fetch 7\nquit\n",
         "the shared home 7", "4", "key 4: the tool is Ruler",
         "shared home 7 could not be fetched: ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::XvfbServer server;
        ASSERT_FALSE(server.display.empty()) << server.failure;
        kvr_program_testing::ProgramTree tree;
        // The web service serves a copy of the fixture catalogue, which its run may change.
        const fs::path catalogue = tree.folders.root() / "catalogue";
        fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
        velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue, {"--hang", c.hang});
        ASSERT_GT(web.port, 0);
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                         "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
        const fs::path session = tree.folders.root() / "steps.session";
        velmora::testing::WriteFile(session, c.session);
        DisplayRun run{deadline, server.display, tree.folders.root(), tree.folders.root() / "velmora.out"};
        auto started = Process::Start(
            "/bin/sh",
            {"-c", "exec \"$0\" \"$@\" > '" + run.output.string() + "' 2>&1", VELMORA_PROGRAM, "-run_internal",
             "-Session=" + session.string()},
            Process::Options{tree.App(), {{"DISPLAY", server.display}}});
        ASSERT_TRUE(started) << started.status().message;
        Process program = std::move(*started);
        run.program = &program;

        // The wait shows on the session's line and in the window's status band.
        const std::size_t waiting = run.WaitFor(std::string("waiting for the web service: ") + c.waiting, 0);
        ASSERT_NE(waiting, std::string::npos) << run.Output();
        auto [found, id] = run.Sh("xdotool search --sync --onlyvisible --name '^velmora' | head -n 1");
        ASSERT_EQ(found, 0) << id;
        id = Trimmed(id);
        if (c.band) EXPECT_TRUE(ShowsTheStatusBand(run, id)) << "the window does not show what the program waits for";
        run.Sh("xdotool windowfocus --sync " + id);
        // A key pressed meanwhile is answered while the web service still holds the request.
        std::size_t from = waiting;
        if (c.key) {
            run.Sh(std::string("xdotool key ") + c.key);
            const std::size_t answered = run.WaitFor(c.answered, waiting);
            EXPECT_NE(answered, std::string::npos) << run.Output();
            if (answered != std::string::npos) from = answered;
        }
        // Escape stops the wait; the program says so, and what came of the step.
        if (c.escape) {
            run.Sh("xdotool key Escape");
            const std::size_t stopped =
                run.WaitFor(std::string("Escape: stopped waiting for the web service: ") + c.waiting, from);
            EXPECT_NE(stopped, std::string::npos) << run.Output();
            if (stopped != std::string::npos) from = stopped;
        }
        const std::size_t after = run.WaitFor(c.after, from);
        EXPECT_NE(after, std::string::npos) << run.Output();
        // A step that failed for it names the cause.
        if (c.escape && c.code != 0 && after != std::string::npos)
            EXPECT_NE(run.WaitFor("you stopped waiting for the web service", after), std::string::npos) << run.Output();
        if (c.code != 0) {
            // A failed step leaves the window on a display, so that the user can save the
            // work (what closing it then asks is another test's): the test ends the program.
            EXPECT_NE(run.WaitFor("window stays until you close it", from), std::string::npos) << run.Output();
            EXPECT_FALSE(program.Wait(std::chrono::milliseconds(0))) << "the program ended with its window";
            program.Kill();
        } else {
            const std::optional<int> code = program.Wait(deadline.Left() + std::chrono::seconds(5));
            if (!code) program.Kill();
            EXPECT_EQ(code, std::optional<int>(c.code)) << run.Output();
        }
        if (c.once) {
            const std::string log = velmora::testing::ReadFile(tree.Log());
            const std::size_t first = log.find(c.once);
            EXPECT_NE(first, std::string::npos) << log;
            EXPECT_EQ(log.find(c.once, first + 1), std::string::npos) << "asked more than once\n" << log;
        }
    }
}

}  // namespace

namespace {

// A fetch that now waits frame by frame still takes a shared home whose parts are missing:
// their download starts as the home loads, and wait-download awaits it.
TEST(ProgramWhileTheWebServiceStalls, AFetchedHomeThatMissesPartsIsCompletedAfterwards) {
    kvr_program_testing::ProgramTree tree;
    const fs::path catalogue = tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
    velmora::testing::WriteFile(catalogue / "homes" / "71.home",
                                "version 1.00\nHome { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 0,0,0,0,0,0;"
                                " SaveFlags = 0; Restriction = 0; Lightmapped = 0;"
                                " Object { ID = \"Obj-1\"; Asset = 12; Position = 1.5, 0.5, 2.25; } }\n");
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue);
    ASSERT_GT(web.port, 0);
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    const fs::path session = tree.folders.root() / "fetch.session";
    velmora::testing::WriteFile(session, "login 1001 demo demo-password\nshare-fetch 71\nwait-download 300\nquit\n");
    const auto [code, log] = kvr_program_testing::RunProgram(tree, {"-run_internal", "-Session=" + session.string()});
    EXPECT_EQ(code, 0) << log;
    EXPECT_NE(log.find("and loaded it (1 object; its missing parts are being downloaded)"), std::string::npos) << log;
    EXPECT_NE(log.find("the home's missing parts are downloaded; the home is complete (1 object)"), std::string::npos)
        << log;
}

}  // namespace
