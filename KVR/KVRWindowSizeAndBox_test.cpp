// The main window's size and its message boxes on a real display (a private 1280 x 1024
// Xvfb), as the user meets them: a resized window never grows past the display, whatever
// size the settings hold, and what the program says of its size is the size the display
// shows; keys and clicks given while the close question is up act on nothing, neither then
// nor after the box, and Escape answers the question as Cancel.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KVR/KVRDisplayRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/ProgramOutput.h"
#include "testing/WebServiceProgram.h"
#include "testing/XvfbServer.h"

namespace fs = std::filesystem;
using kvr_display_testing::Shell;
using velmora::platform::Process;
using velmora::testing::Deadline;

namespace {

// A test that its runner kills still leaves the lines it wrote.
const bool kOutputLineByLine = velmora::testing::WriteOutputLineByLine();

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The built program on a 1280 x 1024 Xvfb in a tree of its own, playing a session, its
// output in a file; ended with the test.
struct OnDisplay {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server;
    kvr_program_testing::ProgramTree tree;
    fs::path output = tree.folders.root() / "velmora.out";
    Shell sh{server.display, tree.folders.root(), deadline};
    std::optional<Process> program;
    std::optional<velmora::testing::ProgramOutput> out;

    ~OnDisplay() { Finish(); }
    // Starts the program playing `steps`; empty, or why it did not start.
    std::string Start(const std::string& steps) {
        auto started = kvr_program_testing::StartSession(tree, server.display, steps, output);
        if (!started) return started.status().message;
        program.emplace(std::move(*started));
        out.emplace(output, deadline, *program);
        return {};
    }
    // The program's window (found by its title): its id, and its place and size as the
    // display has them.
    struct Geometry {
        std::string id;
        int x = -1, y = -1, width = 0, height = 0;
        std::string said;
    };
    Geometry WindowNamed(const std::string& title) const {
        Geometry g;
        const auto [found, id] = sh("xdotool search --sync --onlyvisible --name '" + title + "' | head -n 1");
        g.id = Trimmed(id);
        if (found != 0 || g.id.empty()) return g;
        g.said = sh("xdotool getwindowgeometry " + g.id).second;
        const std::size_t at = g.said.find("Position: "), size = g.said.find("Geometry: ");
        if (at != std::string::npos) std::sscanf(g.said.c_str() + at, "Position: %d,%d", &g.x, &g.y);
        if (size != std::string::npos) std::sscanf(g.said.c_str() + size, "Geometry: %dx%d", &g.width, &g.height);
        return g;
    }
    void Finish() {
        if (program && !program->Wait(std::chrono::milliseconds(0))) program->Kill();
        if (program) program->Wait();
    }
};

// `resize` on a 1280 x 1024 display: the settings' window size (1920 x 1080, as an
// off-screen run leaves it) or the size asked for, never larger than the display; the step
// says the size the window has, `ask window` answers the same, and the display shows it,
// all of it on the display. A size the user gives the window through the window system is
// answered the same way.
TEST(MainWindowOnADisplay, AResizedWindowFitsTheDisplayAndSaysItsSize) {
    struct Case {
        const char* name;
        std::string settings;  // RenderConfig's window keys
        int width, height;     // the resize
        std::string said;      // the resize's line
        std::string size;      // what the window is then
        bool bySystemToo = false;  // then sized to 1000x600 through the window system
    } cases[] = {
        {"settings of a larger display, to 900x700", "WindowSize = 1920, 1080;\n    WindowPosition = 0, 0, 1920, 1080;",
         900, 700, "asked the window to be 900x700; the program made it 1280x1024", "1280x1024", true},
        {"settings of a larger display, to 1000x800", "WindowSize = 1920, 1080;\n    WindowPosition = 0, 0, 1920, 1080;",
         1000, 800, "asked the window to be 1000x800; the program made it 1280x1024", "1280x1024"},
        {"settings of a larger display, to the display's size", "WindowSize = 1920, 1080;\n    WindowPosition = 0, 0, 1920, 1080;",
         1280, 1024, "sized the window to 1280x1024", "1280x1024"},
        {"no stored window, to 900x700", "WindowSize = 1280, 768;\n    WindowPosition = 0, 0, 0, 0;", 900, 700,
         "sized the window to 900x700", "900x700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnDisplay run;
        ASSERT_FALSE(run.server.display.empty()) << run.server.failure;
        run.tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"http://127.0.0.1:1/\";\n  }\n"
                             "  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n    " + c.settings + "\n  }\n}\n");
        const std::string resize = "resize " + std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
        ASSERT_EQ(run.Start(resize + "ask window\nwait 600\n"), "");
        ASSERT_TRUE(run.out->Next(c.said));
        ASSERT_TRUE(run.out->Next("window: " + c.size));
        const OnDisplay::Geometry window = run.WindowNamed("^velmora$");
        ASSERT_FALSE(window.id.empty()) << "no window showed";
        EXPECT_EQ(std::to_string(window.width) + "x" + std::to_string(window.height), c.size) << window.said;
        EXPECT_GE(window.x, 0) << window.said;
        EXPECT_GE(window.y, 0) << window.said;
        EXPECT_LE(window.x + window.width, 1280) << window.said;
        EXPECT_LE(window.y + window.height, 1024) << window.said;
        if (!c.bySystemToo) continue;
        // The user's own sizing through the window system is answered the same way.
        ASSERT_EQ(run.sh("xdotool windowsize " + window.id + " 1000 600").first, 0);
        OnDisplay::Geometry now;
        EXPECT_TRUE(velmora::testing::PollUntil(run.deadline.End(), [&] {
            now = run.WindowNamed("^velmora$");
            return std::to_string(now.width) + "x" + std::to_string(now.height) == c.size;
        })) << now.said;
        EXPECT_GE(now.x, 0) << now.said;
        EXPECT_GE(now.y, 0) << now.said;
        EXPECT_LE(now.x + now.width, 1280) << now.said;
        EXPECT_LE(now.y + now.height, 1024) << now.said;
    }
}

// While the close question is up, the user presses Ctrl+Z, Ctrl+S and Delete and clicks on
// the plan: none of it acts, neither while the box is up nor once it has closed (the home's
// file stays as it was saved, and no key's line comes). The box takes the keyboard: Escape
// answers it as Cancel, as the Cancel button does. The window has the keyboard again after.
TEST(MainWindowOnADisplay, KeysAndClicksAtTheCloseQuestionActOnNothing) {
    OnDisplay run;
    ASSERT_FALSE(run.server.display.empty()) << run.server.failure;
    const fs::path catalogue = run.tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
    velmora::testing::WebServiceProgram web{WEBSERVICE_PROGRAM, catalogue};
    ASSERT_GT(web.port, 0) << "the web service did not start";
    run.tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                         "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n    WindowSize = 1280,768;\n  }\n}\n");
    const fs::path home = run.tree.App() / "Homes" / "Keys.home";
    ASSERT_EQ(run.Start(std::string("insert 12 at 1.5 0 2 name \"Oak Chair\"\nwait-download 120\nsave \"Keys.home\"\n") +
                        kvr_program_testing::kTakesInputStep + "wait 600\n"),
              "");
    velmora::testing::ProgramOutput& out = *run.out;
    const Shell& sh = run.sh;
    ASSERT_TRUE(out.Next("saved the home to " + home.string() + " (1 object)"));
    ASSERT_TRUE(out.Next(kvr_program_testing::kTakesInputLine));
    const std::string saved = velmora::testing::ReadFile(home);
    const OnDisplay::Geometry window = run.WindowNamed("Keys.home");
    ASSERT_FALSE(window.id.empty()) << "no window showed";
    const std::string click = "mousemove --window " + window.id + " 700 450 click 1";

    // The chair (around (700, 464) on the plan) is selected and deleted: the home has a change.
    ASSERT_TRUE(kvr_display_testing::Focus(sh, window.id));
    ASSERT_EQ(sh("xdotool " + click).first, 0);
    ASSERT_TRUE(out.Next("click at (700, 450): selected Oak Chair"));
    ASSERT_EQ(sh("xdotool key Delete").first, 0);
    ASSERT_TRUE(out.Next("key Delete: deleted 1 object"));

    struct Row {
        const char* answer;
        std::string answerWith;  // xdotool; empty: a click on Cancel
        std::string nextKey, nextLine;  // a key after the box, and its line
    } rows[] = {
        {"Cancel", "", "2", "key 2: the tool is Rotate"},
        {"Escape", "key Escape", "1", "key 1: the tool is Move"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        ASSERT_EQ(sh("xdotool keydown ctrl+q sleep 0.2 keyup ctrl+q").first, 0);
        ASSERT_TRUE(out.Next("Ctrl+Q: the home has changes that are not saved; asking whether to save them to Keys.home"));
        const std::size_t asked = out.Place();
        const auto box = kvr_display_testing::WaitForTheBox(sh);
        ASSERT_TRUE(box) << out.Text();
        // The box takes the keyboard once it shows.
        std::string focused;
        EXPECT_TRUE(velmora::testing::PollUntil(run.deadline.End(), [&] {
            focused = Trimmed(sh("xdotool getwindowfocus getwindowname").second);
            return focused == "Velmora";
        }, std::chrono::milliseconds(200))) << "the keyboard is with " << focused;
        for (const char* act : {"key ctrl+z", "key ctrl+s", "key Delete"}) ASSERT_EQ(sh(std::string("xdotool ") + act).first, 0);
        ASSERT_EQ(sh("xdotool " + click).first, 0);
        if (row.answerWith.empty()) ASSERT_TRUE(kvr_display_testing::ClickTheBoxButton(sh, *box, 2));
        else ASSERT_EQ(sh("xdotool " + row.answerWith).first, 0);
        ASSERT_TRUE(out.Next("closing cancelled: the program keeps running"));
        // The next key is the window's, and the first thing it acts on after the box.
        ASSERT_EQ(sh("xdotool key " + row.nextKey).first, 0);
        ASSERT_TRUE(out.Next(row.nextLine));
        const std::string between = out.Text().substr(asked, out.Place() - asked);
        for (const char* acted : {"key Ctrl+Z", "key Ctrl+S", "key Delete", "click at", "undid", "saved the home"})
            EXPECT_EQ(between.find(acted), std::string::npos) << acted << " in:\n" << between;
        EXPECT_EQ(velmora::testing::ReadFile(home), saved) << "the home's file is as it was saved";
    }
}

}  // namespace
