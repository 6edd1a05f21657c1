// A loaded home's objects on a real display (a private Xvfb): the user's click on the plan
// selects an object of the home's file and a drag with the Rotate tool turns it, as xdotool
// sends them to the built program's window; the window shows the turn. The window's undo,
// redo and save keys act on a reopened home and its file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KVR/KVRProgramTree_testing.h"
#include "platform/PngFile.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/ProgramOutput.h"
#include "testing/WebServiceProgram.h"
#include "testing/XvfbServer.h"

namespace fs = std::filesystem;
using velmora::platform::Process;
using velmora::testing::Deadline;

namespace {


// A home of the file: an oak chair at (1.5, 2.0), around (700, 464) on the plan (40 pixels a
// metre, the origin in the middle of the 1280 x 768 window).
const char* const kHome = R"(version 1.00
Home
{
    Format = 1;
    Info = "Corner", "", "", "", "", "", "", "", "", "", "";
    InfoBytes = 0, 0, 0, 0, 0, 0;
    SaveFlags = 0;
    Restriction = 0;
    Lightmapped = 0;
    Object
    {
        ID = "Chair_1";
        Asset = 12;
        Position = 1.5, 0, 2;
        Name = "Oak Chair";
    }
}
)";

// The built program on a private Xvfb display, online with the web service stand-in (a copy
// of the fixture catalogue) in a tree of its own; the test's input reaches its window through
// xdotool. Every wait ends at the test's deadline; the program is ended with the test.
struct OnDisplay {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server;
    kvr_program_testing::ProgramTree tree;
    fs::path catalogue = CopyOfTheCatalogue(tree);
    velmora::testing::WebServiceProgram web{WEBSERVICE_PROGRAM, catalogue};
    fs::path output = tree.folders.root() / "velmora.out";
    std::optional<Process> program;
    std::string id;       // the program's window
    std::string focused;  // the window that had the focus when last asked

    // The window is 1280 x 768 in every run (a run keeps its window's size in the settings).
    OnDisplay() {
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                         "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n    WindowSize = 1280,768;\n  }\n}\n");
    }
    ~OnDisplay() { Finish(); }
    static fs::path CopyOfTheCatalogue(const kvr_program_testing::ProgramTree& tree) {
        const fs::path catalogue = tree.folders.root() / "catalogue";
        fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
        return catalogue;
    }

    // Starts the program on the display playing `steps`; empty, or why it did not start.
    std::string Start(const std::string& steps) {
        auto started = kvr_program_testing::StartSession(tree, server.display, steps, output);
        if (!started) return started.status().message;
        program.emplace(std::move(*started));
        return {};
    }
    std::string Out() const { return fs::exists(output) ? velmora::testing::ReadFile(output) : std::string(); }
    // Waits for `text` after `from` in the program's output (until it ends or the deadline
    // passes); where it is.
    std::size_t WaitFor(const std::string& text, std::size_t from = 0) {
        return velmora::testing::ProgramOutput(output, deadline, *program).Find(text, from);
    }
    // The program's log (what it says of its own state), to wait in after a mark.
    velmora::testing::ProgramOutput Log() { return velmora::testing::ProgramOutput(tree.Log(), deadline, *program); }
    std::pair<int, std::string> Sh(const std::string& command) const {
        const fs::path said = tree.folders.root() / "shell.out";
        auto run = Process::Start("/bin/sh", {"-c", command + " > '" + said.string() + "' 2>&1"},
                                  Process::Options{tree.folders.root(), {{"DISPLAY", server.display}}});
        if (!run) return std::make_pair(-1, run.status().message);
        const auto code = run->Wait(deadline.Left());
        if (!code) run->Kill();
        return std::make_pair(code.value_or(-1), velmora::testing::ReadFile(said));
    }
    static std::string Trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    // Finds the program's window by its title; empty, or what went wrong.
    std::string FindWindow(const std::string& title) {
        const auto [found, said] = Sh("xdotool search --sync --onlyvisible --name '" + title + "' | head -n 1");
        id = Trimmed(said);
        return found == 0 && !id.empty() ? std::string() : "no window called " + title + ": " + said;
    }
    // Whether the window has the keyboard focus (it is given it meanwhile).
    bool Focus() {
        return velmora::testing::PollUntil(deadline.End(), [&] {
            focused = Trimmed(Sh("xdotool getwindowfocus").second);
            if (focused == id) return true;
            if (!focused.empty()) std::printf("the focus is on %s, not on the window %s: focusing it\n", focused.c_str(), id.c_str());
            Sh("xdotool windowfocus " + id);
            return false;
        }, std::chrono::milliseconds(500));
    }
    // Sends the xdotool `command` (%W: the window) and waits for the program's line `reported`
    // after `from`; where the line ends, or npos. With `logged` the answer is the log's (the
    // input's own state), looked for after a mark taken before the command; `from` stays. A key
    // goes to the window once it is checked to have the focus. Failures are the test's.
    std::size_t Act(std::string command, const std::string& reported, std::size_t from, bool logged = false) {
        for (std::size_t at; (at = command.find("%W")) != std::string::npos;) command.replace(at, 2, id);
        if (command.find("key") != std::string::npos && !Focus()) {
            ADD_FAILURE() << "the window lost the focus (it is on " << focused << ") before: " << command;
            return std::string::npos;
        }
        velmora::testing::ProgramOutput log = Log();
        const std::size_t mark = log.Mark();
        const auto [code, text] = Sh("xdotool " + command);
        EXPECT_EQ(code, 0) << command << ": " << text;
        const std::size_t at = logged ? log.Find(reported, mark) : WaitFor(reported, from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "gave up waiting for \"" << reported << "\" after " << command << " (the focus is on "
                          << Sh("xdotool getwindowfocus").second << ")\n" << Out();
            return at;
        }
        return logged ? from : at + reported.size();
    }
    void Finish() {
        if (program && !program->Wait(std::chrono::milliseconds(0))) program->Kill();
        if (program) program->Wait();
    }
};

TEST(MainWindowReopened, AClickSelectsAnObjectOfALoadedHomeAndARotateDragTurnsIt) {
    OnDisplay run;
    ASSERT_FALSE(run.server.display.empty()) << run.server.failure;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    const kvr_program_testing::ProgramTree& tree = run.tree;
    velmora::testing::WriteFile(tree.App() / "Homes" / "Corner.home", kHome);
    ASSERT_EQ(run.Start(std::string("load \"Corner.home\"\nwait-download 120\n") + kvr_program_testing::kTakesInputStep +
                        "wait 600\n"),
              "");

    // The window takes the keyboard focus as soon as it shows; the acts begin once the home is
    // complete and the program takes input (the session's key step after the download has
    // played: the program takes no keys in its first second).
    ASSERT_EQ(run.FindWindow("Corner.home"), "");
    ASSERT_TRUE(run.Focus()) << "the window never took the focus; it is on " << run.focused;
    std::size_t from = run.WaitFor("the home's missing parts are downloaded");
    if (from != std::string::npos) from = run.WaitFor(kvr_program_testing::kTakesInputLine, from);
    ASSERT_NE(from, std::string::npos) << run.Out();

    // Each act waits for the program's line of the one before (it looks at the buttons once
    // a frame). A click selects the chair; the plan drawn then is the picture before the turn.
    const fs::path before = tree.folders.root() / "before.png", after = tree.folders.root() / "after.png";
    // The drag's start is the input's own state: the log says it.
    struct Act {
        std::string xdotool;
        std::string reported;
        std::string shot = "";  // the window's picture, once the line is there
        bool logged = false;
    } acts[] = {
        {"mousemove --window %W 700 450 mousedown 1", "click at (700, 450): selected Oak Chair"},
        {"mouseup 1 key 2", "key 2: the tool is Rotate", before.string()},
        {"mousemove --window %W 700 450 mousedown 1", "click at (700, 450): selected Oak Chair"},
        {"mousemove --window %W 760 450", "the input is now dragging an object", "", true},
        {"mouseup 1", "turned Oak Chair to 86 degrees", after.string()},
    };
    for (const Act& act : acts) {
        from = run.Act(act.xdotool, act.reported, from, act.logged);
        ASSERT_NE(from, std::string::npos);
        if (!act.shot.empty()) ASSERT_EQ(run.Sh("import -window " + run.id + " '" + act.shot + "'").first, 0);
    }
    run.Finish();
    EXPECT_EQ(run.Out().find("part of the home's file and cannot be selected"), std::string::npos) << run.Out();

    // The window's pictures differ around the chair, and only there.
    auto first = velmora::platform::ReadPng(before);
    auto second = velmora::platform::ReadPng(after);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->width, second->width);
    ASSERT_EQ(first->height, second->height);
    ASSERT_GE(first->width, 1280);
    ASSERT_GE(first->height, 768);
    int near = 0, far = 0;
    for (int y = 0; y < first->height; ++y)
        for (int x = 0; x < first->width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * first->width + x;
            if ((first->pixels[i] & 0xFFFFFF) == (second->pixels[i] & 0xFFFFFF)) continue;
            const bool aroundTheChair = x >= 640 && x < 760 && y >= 404 && y < 524;
            ++(aroundTheChair ? near : far);
        }
    EXPECT_GT(near, 50) << "the turned chair is drawn turned";
    EXPECT_EQ(far, 0) << "nothing else changed on the plan";
}


// The window's undo, redo and save keys as the user presses them (xdotool), on a home saved in
// one run and opened in the next: Delete, Ctrl+Z and Ctrl+S save the chair back into the
// home's file; Delete, Ctrl+Z, Ctrl+Y and Ctrl+S save the home without it; Ctrl+Shift+Z redoes
// and only redoes; a save that cannot replace the home's file says why. A chord is held until
// the program has said what it did (it looks at the modifiers once a frame), then let go.
TEST(MainWindowReopened, TheUndoRedoAndSaveKeysOfTheWindow) {
    OnDisplay run;
    ASSERT_FALSE(run.server.display.empty()) << run.server.failure;
    ASSERT_GT(run.web.port, 0) << "the web service did not start";
    const fs::path home = run.tree.App() / "Homes" / "Keys.home";
    {
        const fs::path session = run.tree.folders.root() / "make.session";
        velmora::testing::WriteFile(session, "insert 12 at 1.5 0 2 name \"Oak Chair\"\nwait-download 120\n"
                                             "save \"Keys.home\"\nquit\n");
        const auto [code, log] = kvr_program_testing::RunProgram(run.tree, {"-run_internal", "-Session=" + session.string()},
                                                                  "", {{"DISPLAY", ""}});
        ASSERT_EQ(code, 0) << log;
    }
    const auto holdsTheChair = [&] {
        return kvr_program_testing::NarrowFile(home).find("Oak Chair") != std::string::npos;
    };
    ASSERT_TRUE(holdsTheChair()) << kvr_program_testing::NarrowFile(home);
    // The keys begin once the program takes them (after its first second): the session's key
    // step after the load says when.
    ASSERT_EQ(run.Start(std::string("load \"Keys.home\"\n") + kvr_program_testing::kTakesInputStep + "wait 600\n"), "");
    ASSERT_EQ(run.FindWindow("Keys.home"), "");
    std::size_t from = run.WaitFor(kvr_program_testing::kTakesInputLine);
    ASSERT_NE(from, std::string::npos) << run.Out();

    enum File { Unread, Holds, Lacks, IsAFolder };
    struct Act {
        std::string xdotool;
        std::string reported;
        std::string then = "";  // sent once the line is there
        File file = Unread;     // the home's file then (IsAFolder: made a folder first)
    };
    const std::string click = "mousemove --window %W 700 450 mousedown 1", selected = "click at (700, 450): selected Oak Chair";
    const std::string deleted = "key Delete: deleted 1 object; the home holds 0 objects";
    const std::string undid = "key Ctrl+Z: undid the delete of Oak Chair; the home holds 1 object";
    const std::string redid = ": redid the delete of Oak Chair; the home holds 0 objects";
    const std::string saved = "key Ctrl+S: saved the home to " + home.string();
    const Act acts[] = {
        {click, selected, "mouseup 1"},
        {"key Delete", deleted},
        {"keydown ctrl+z", undid, "keyup ctrl+z"},
        {"keydown ctrl+s", saved + " (1 object)", "keyup ctrl+s", Holds},
        {click, selected, "mouseup 1"},
        {"key Delete", deleted},
        {"keydown ctrl+z", undid, "keyup ctrl+z"},
        {"keydown ctrl+y", "key Ctrl+Y" + redid, "keyup ctrl+y"},
        {"keydown ctrl+s", saved + " (0 objects)", "keyup ctrl+s", Lacks},
        {"keydown ctrl+z", undid, "keyup ctrl+z"},
        {"keydown ctrl+shift+z", "key Ctrl+Shift+Z" + redid, "keyup ctrl+shift+z"},
        {"keydown ctrl+s", "key Ctrl+S: the home could not be saved to " + home.string() +
                               ": The home could not be saved where it was asked to go. Cause: " + home.string() + " is a folder",
         "keyup ctrl+s", IsAFolder},
    };
    std::vector<std::string> keys;  // the keys' lines the acts wait for, in order
    for (const Act& act : acts) {
        SCOPED_TRACE(act.xdotool);
        if (act.file == IsAFolder) {
            fs::remove(home);
            fs::create_directory(home);
        }
        from = run.Act(act.xdotool, act.reported, from);
        ASSERT_NE(from, std::string::npos);
        if (!act.then.empty()) EXPECT_EQ(run.Sh("xdotool " + act.then).first, 0) << act.then;
        if (act.reported.rfind("key ", 0) == 0) keys.push_back(act.reported);
        if (act.file == Holds || act.file == Lacks)
            EXPECT_EQ(holdsTheChair(), act.file == Holds) << kvr_program_testing::NarrowFile(home);
        if (act.file == IsAFolder) EXPECT_TRUE(fs::is_directory(home)) << "the folder stays as it was";
    }
    run.Finish();
    // Each key said one line: Ctrl+Shift+Z did not undo as well.
    std::vector<std::string> said;
    const std::string out = run.Out(), line = "\n[Interface] key ";
    for (std::size_t at = 0; (at = out.find(line, at)) != std::string::npos; at += line.size())
        said.push_back(out.substr(at + line.size() - 4, out.find('\n', at + 1) - at - line.size() + 4));
    ASSERT_EQ(said.size(), keys.size()) << out;
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(said[i].rfind(keys[i], 0), 0u) << said[i] << "\n" << keys[i];
}

}  // namespace
