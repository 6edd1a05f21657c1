// The main window on a real display (a private Xvfb): the built program, as a child
// process in a temporary installed tree, shows the plan of its home in a window that
// tools find by its title, takes keys and clicks sent by xdotool, text from another
// process over the window bus, and the window manager's close.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KVR/KVRDisplayRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/PngFile.h"
#include "platform/Process.h"
#include "platform/WindowBus.h"
#include "platform/WindowMessages.h"
#include "standins/KVRCore/KVRShareCode.h"
#include "testing/Deadline.h"
#include "testing/ProgramOutput.h"
#include "testing/Stalls.h"
#include "testing/WebServiceProgram.h"
#include "testing/XvfbServer.h"

// Last: Xlib's macros would rename the project's types.
#include <X11/Xlib.h>
#undef Status
#undef None

namespace fs = std::filesystem;
using velmora::platform::Process;
using velmora::testing::Deadline;

namespace {

using kvr_display_testing::ClickTheBoxButton;
using kvr_display_testing::Focus;
using kvr_display_testing::GaveUp;
using kvr_display_testing::Shell;
using kvr_display_testing::WaitForTheBox;

// A test that its runner kills still leaves the lines it wrote.
const bool kOutputLineByLine = velmora::testing::WriteOutputLineByLine();

// Each test's own limit is the test runner's, less a margin (Deadline::OfThisTest): on a busy
// machine the waits follow the program (its output, its windows) for as long as that, and a
// test that gives up says what it waited for.

// The plan: 40 pixels a metre, the home's origin in the middle of the window.
constexpr int kScale = 40;
constexpr uint32_t kPaper = 0xF2EFE6, kWood = 0xC89B5E;

// How long a program's end is waited for: what is left of the test's time, and a moment
// more to collect a program that is already ending.
std::chrono::milliseconds UntilTheEnd(const Deadline& deadline) { return deadline.Left() + std::chrono::seconds(5); }

// Waits for `text` in the program's output after `from`; where it is. The wait ends when the
// text shows, when `program` (when given) has ended without writing it, or at the test's
// deadline; giving up, it says so on the test's output, with what it had seen
// (velmora::testing::ProgramOutput).
std::size_t WaitFor(const Deadline& deadline, const fs::path& output, const std::string& text, std::size_t from = 0,
                    Process* program = nullptr) {
    velmora::testing::ProgramOutput out =
        program ? velmora::testing::ProgramOutput(output, deadline, *program) : velmora::testing::ProgramOutput(output, deadline);
    return out.Find(text, from);
}

// The program installed in a tree of its own, the web service stand-in serving a copy of
// the fixture catalogue (what the program uploads lands there), and the program started
// on a session with its output kept in a file.
struct OnlineProgram {
    kvr_program_testing::ProgramTree tree;
    fs::path catalogue = Catalogue(tree);
    velmora::testing::WebServiceProgram web{WEBSERVICE_PROGRAM, catalogue};
    fs::path output = tree.folders.root() / "velmora.out";

    static fs::path Catalogue(const kvr_program_testing::ProgramTree& tree) {
        const fs::path copy = tree.folders.root() / "catalogue";
        fs::copy(WEBSERVICE_CATALOGUE, copy, fs::copy_options::recursive);
        return copy;
    }
    bool configured = false;
    // Plays `session` with `display` (empty: off-screen), `environment` set for the program
    // alone. The settings are written before the first run; later runs keep what the
    // earlier ones left in them.
    velmora::platform::Result<Process> Start(const std::string& session, std::vector<std::string> args,
                                             const std::string& display,
                                             std::vector<std::pair<std::string, std::string>> environment = {}) {
        if (!configured)
            tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                             "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
        configured = true;
        const fs::path file = tree.folders.root() / "steps.session";
        velmora::testing::WriteFile(file, session);
        // The output starts empty: a wait never takes a line of an earlier run for this one's.
        fs::remove(output);
        args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", VELMORA_PROGRAM,
                                   "-run_internal", "-Session=" + file.string()});
        environment.push_back({"DISPLAY", display});
        return Process::Start("/bin/sh", args, Process::Options{tree.App(), std::move(environment)});
    }
    // Plays `session` off-screen to its end (while the program makes progress, within the
    // test's deadline); its exit code and output.
    std::pair<std::optional<int>, std::string> Play(const std::string& session,
                                                    std::vector<std::pair<std::string, std::string>> environment = {}) {
        auto started = Start(session, {}, "", std::move(environment));
        if (!started) return {std::nullopt, started.status().message};
        return Finish(*started);
    }
    // Waits for a started program's end (kvr_program_testing::WaitForTheEnd); its exit code and
    // output, which says why when the wait gave up.
    std::pair<std::optional<int>, std::string> Finish(Process& program) {
        std::string why;
        const auto code = kvr_program_testing::WaitForTheEnd(program, output, why);
        return {code, velmora::testing::ReadFile(output) + (code ? "" : "\nthe program did not end: " + why)};
    }
};

// Waits until the program's autosave holds `holding` (an object's line, "Asset = 7;"): the
// autosave of the step that made it, whenever the program's frames bring it. The wait ends
// sooner when `program` ends first. Whether it holds it; giving up, it says so on the test's
// output.
bool WaitForTheAutosave(const Deadline& deadline, const fs::path& homes, const std::string& holding,
                        Process& program) {
    const fs::path file = homes / "AutoSave.home";
    const auto holds = [&] { return kvr_program_testing::NarrowFile(file).find(holding) != std::string::npos; };
    bool ended = false;
    velmora::testing::PollUntil(deadline.End(), [&] {
        ended = program.Wait(std::chrono::milliseconds(0)).has_value();
        return holds() || ended;
    });
    if (holds()) return true;
    GaveUp(deadline, file.string() + " holding \"" + holding + "\"",
           ended ? "the program has ended" : "the test's own limit");
    return false;
}

// What a window manager sends when the user closes a window.
bool CloseAsTheWindowManager(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(x);
    return sent;
}

TEST(MainWindowOnADisplay, ShowsTheHomeAndTakesTheUsersInput) {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server;
    ASSERT_FALSE(server.display.empty()) << server.failure;
    OnlineProgram run;
    ASSERT_GT(run.web.port, 0);
    const kvr_program_testing::ProgramTree& tree = run.tree;
    const fs::path& output = run.output;
    auto started = run.Start("insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 120\n" +
                                 std::string(kvr_program_testing::kTakesInputStep) + "wait 600\n",
                             {"-AllowOcclusionToggle"}, server.display);
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    const Shell sh{server.display, tree.folders.root(), deadline};
    // A line is looked for after the one it follows; what the program says of its own state
    // (the input's, its idling) is in its log, looked for after a mark taken before the act.
    velmora::testing::ProgramOutput out(output, deadline, program);
    velmora::testing::ProgramOutput log(tree.Log(), deadline, program);
    auto finish = [&] {
        if (!program.Wait(std::chrono::milliseconds(0))) program.Kill();
    };

    // Found by its title; 1280 x 768 in the middle of the 1280 x 1024 screen.
    auto [found, id] = sh("xdotool search --sync --onlyvisible --name '^velmora$' | head -n 1");
    ASSERT_EQ(found, 0) << id;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    const unsigned long window = std::stoul(id);
    const std::string geometry = sh("xdotool getwindowgeometry " + id).second;
    EXPECT_NE(geometry.find("Geometry: 1280x768"), std::string::npos) << geometry;
    ASSERT_TRUE(out.Next("download of component 12 completed"));
    // The session's key step after the download plays once the program takes keys.
    ASSERT_TRUE(out.Next(kvr_program_testing::kTakesInputLine));
    ASSERT_TRUE(Focus(sh, id));
    // A chord is held until the program has reported it (it looks at the modifiers once a
    // frame, so a chord let go before its next frame would not be seen), then let go.
    struct Act {
        std::string xdotool;
        const char* reported;
        std::string then = "";  // sent once the line is there
        bool logged = false;    // the answer is the log's (the input's own state)
    } acts[] = {
        {"key 2", "key 2: the tool is Rotate"},
        {"key 1", "key 1: the tool is Move"},
        {"keydown ctrl+shift+n", "normals view: vertex normals", "keyup ctrl+shift+n"},
        {"keydown ctrl+shift+a", "local axes on", "keyup ctrl+shift+a"},
        {"keydown ctrl+shift+r", "render statistics on", "keyup ctrl+shift+r"},
        {"keydown ctrl+shift+c", "camera snapshots: 1", "keyup ctrl+shift+c"},
        {"keydown ctrl+m", "occlusion culling off", "keyup ctrl+m"},
        // The chair's footprint at (1.5, 2.0) lies around (700, 464): the press selects it,
        // and the drag takes it two metres east (the Move tool). Each step waits for the
        // program to have seen the one before, however slow its frames are on a busy machine
        // (the buttons are looked at once a frame: a release and the next press between two
        // frames would be one long press).
        {"mousemove --window %W 700 450 mousedown 1", "click at (700, 450): selected Oak Chair"},
        {"mousemove --window %W 780 450", "the input is now dragging an object", "", true},
        {"mouseup 1", "dragged Oak Chair to (3.50, 2.00)"},
        {"key Escape && xdotool type hello && xdotool key Return", "typed: hello"},
        // While the ruler is the tool its event masks the click: two clicks two metres apart measure.
        {"key 4", "key 4: the tool is Ruler"},
        {"mousemove --window %W 640 300 click 1", "ruler: from (0.00, -2.10)"},
        // The key's line comes from a frame after the click's release, so the next click is a
        // press of its own (the ruler stays the tool and keeps its first point).
        {"key 4", "key 4: the tool is Ruler"},
        {"mousemove --window %W 720 300 click 1", "ruler: measured 2.00 m"},
        {"key 1 windowfocus %R", "the window lost the focus"},
    };
    const std::string root = [&] {
        const std::string info = sh("xwininfo -root").second;
        const std::size_t at = info.find("Window id: ");
        return at == std::string::npos ? std::string("0") : info.substr(at + 11, info.find(' ', at + 11) - at - 11);
    }();
    // Each act's line is looked for after the line of the act before; a logged one after a
    // mark of the log taken before the act.
    std::size_t from = out.Place();
    std::size_t lastAct = 0;  // the log's mark before the last act
    for (const Act& act : acts) {
        std::string command = act.xdotool;
        for (std::size_t at; (at = command.find("%W")) != std::string::npos;) command.replace(at, 2, id);
        for (std::size_t at; (at = command.find("%R")) != std::string::npos;) command.replace(at, 2, root);
        lastAct = log.Mark();
        const auto [code, text] = sh("xdotool " + command);
        EXPECT_EQ(code, 0) << command << ": " << text;
        if (act.logged) {
            EXPECT_NE(log.Find(act.reported, lastAct), std::string::npos) << log.Failure();
        } else {
            const std::size_t at = out.Find(act.reported, from);
            EXPECT_NE(at, std::string::npos) << out.Failure();
            if (at != std::string::npos) from = at + std::strlen(act.reported);
        }
        if (!act.then.empty()) EXPECT_EQ(sh("xdotool " + act.then).first, 0) << act.then;
    }
    // Left alone after the last act, the program idles; input brings it back. Its log says
    // each, after a mark taken before the act that causes it.
    EXPECT_NE(log.Find("no input for 5 s: the program idles", lastAct), std::string::npos) << log.Failure();
    const std::size_t beforeTheKey = log.Mark();
    ASSERT_TRUE(Focus(sh, id));
    EXPECT_EQ(sh("xdotool key 1").first, 0);
    const std::size_t moveAgain = out.Find("key 1: the tool is Move", from);
    EXPECT_NE(moveAgain, std::string::npos) << out.Failure();
    if (moveAgain != std::string::npos) from = moveAgain;
    EXPECT_NE(log.Find("input again: the program runs at full rate", beforeTheKey), std::string::npos)
        << log.Failure();

    // The screen shows the chair where the home now has it, and paper where it was.
    const fs::path shot = tree.folders.root() / "shot.png";
    ASSERT_EQ(sh("import -window root '" + shot.string() + "'").first, 0);
    auto picture = velmora::platform::ReadPng(shot);
    ASSERT_TRUE(picture) << picture.status().message;
    auto at = [&](int x, int y) { return picture->pixels[static_cast<std::size_t>(y + 128) * picture->width + x] & 0xFFFFFF; };
    const int east = 640 + 7 * kScale / 2, south = 384 + 2 * kScale;
    EXPECT_EQ(at(east - 10, south - 14), kWood) << std::hex << at(east - 10, south - 14);
    EXPECT_EQ(at(700, south - 14), kPaper) << std::hex << at(700, south - 14);

    // Text another process sends to the window arrives as InterprocessMessageReceived.
    velmora::platform::WindowBus bus;
    const velmora::platform::WindowHandle pyx = bus.FindWindow(u"PYX", nullptr);
    ASSERT_NE(pyx, 0u);
    ASSERT_TRUE(bus.PostCopyData(pyx, 0, 1, std::string("open the plan\0rest", 18)));
    const std::size_t message = out.Find("message from another process: open the plan", from);
    EXPECT_NE(message, std::string::npos) << out.Failure();
    if (message != std::string::npos) from = message;

    // The window manager's close after the edits asks first; Save saves the home, which was
    // never saved, as Untitled in the homes folder, and the program ends.
    ASSERT_TRUE(CloseAsTheWindowManager(server.display, window));
    const std::size_t closed = out.Find("the program is asked to close", from);
    EXPECT_NE(closed, std::string::npos) << out.Failure();
    if (closed != std::string::npos) from = closed;
    EXPECT_NE(out.Find("the window's close: the home has changes that are not saved; asking whether to save them to "
                       "Untitled.home",
                       from),
              std::string::npos)
        << out.Failure();
    const auto box = WaitForTheBox(sh);
    ASSERT_TRUE(box) << velmora::testing::ReadFile(output);
    ASSERT_TRUE(ClickTheBoxButton(sh, *box, 0));
    const fs::path untitled = tree.App() / "Homes" / "Untitled.home";
    EXPECT_NE(out.Find("saved the home to " + untitled.string() + " (1 object); the program closes", from),
              std::string::npos)
        << out.Failure();
    const auto code = program.Wait(UntilTheEnd(deadline));
    finish();
    EXPECT_EQ(code, std::optional<int>(0)) << velmora::testing::ReadFile(output);
    EXPECT_TRUE(fs::exists(untitled));
    EXPECT_NE(velmora::testing::ReadFile(tree.Log()).find("KVRTask - Shutdown complete"), std::string::npos);
}

// Closing after an edit asks Save / Don't save / Cancel: Cancel keeps the program (and its
// window keeps the keyboard: Ctrl+Q right after asks again), Don't save ends it with the
// home file as it was. The title names the program and the home's
// file.
TEST(MainWindowOnADisplay, ClosingAfterAnEditAsksFirst) {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server("1280x800x24");
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    OnlineProgram run;
    ASSERT_GT(run.web.port, 0);
    const fs::path& output = run.output;
    auto started = run.Start(R"(insert 12 type 1 at 1.5 0 2.0 name "Oak Chair"
wait-download 120
save Before.home
insert 12 type 1 at -2 0 -2 name "Second Chair"
display toggle
display toggle
display 1024
display 1280
)" + std::string(kvr_program_testing::kTakesInputStep) +
                                 "wait 600\n",
                             {}, server.display);
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    const Shell sh{server.display, run.tree.folders.root(), deadline};
    // Each line is looked for after the one before it.
    velmora::testing::ProgramOutput out(output, deadline, program);
    auto said = [&](const std::string& text) { return out.Next(text); };
    const fs::path before = run.tree.App() / "Homes" / "Before.home";
    ASSERT_TRUE(said("saved the home to " + before.string() + " (1 object)")) << velmora::testing::ReadFile(output);
    const std::string saved = velmora::testing::ReadFile(before);
    ASSERT_TRUE(said("inserted component 12 as ")) << velmora::testing::ReadFile(output);
    // The window is looked up, and given the keyboard, once the display steps have played:
    // before that, its place and size are still being changed (the window itself stays the
    // same window on the display, with its focus, through full screen and back). The key step
    // after them plays once the program takes keys (not in its first second, which the
    // session's steps may not outlast).
    ASSERT_TRUE(said("the display is a window of 1280x800")) << velmora::testing::ReadFile(output);
    ASSERT_TRUE(said(kvr_program_testing::kTakesInputLine)) << velmora::testing::ReadFile(output);
    auto [found, id] = sh("xdotool search --sync --onlyvisible --name '^Velmora - Before.home$' | head -n 1");
    ASSERT_EQ(found, 0) << id;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    ASSERT_FALSE(id.empty()) << "the title is the program's name and the home's file name";
    // Back from full screen the window is centred; grown to the screen's width it stays on
    // the 1280 x 800 screen.
    const std::string geometry = sh("xdotool getwindowgeometry " + id).second;
    int x = -1, y = -1, width = 0, height = 0;
    const std::size_t at = geometry.find("Position: ");
    ASSERT_NE(at, std::string::npos) << geometry;
    std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y);
    const std::size_t size = geometry.find("Geometry: ");
    ASSERT_NE(size, std::string::npos) << geometry;
    std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height);
    EXPECT_EQ(width, 1280) << geometry;
    EXPECT_GE(x, 0) << geometry;
    EXPECT_LE(x + width, 1280) << geometry;

    ASSERT_TRUE(Focus(sh, id));
    sh("xdotool keydown alt+F4 sleep 0.2 keyup alt+F4");
    ASSERT_TRUE(said("Alt+F4: the home has changes that are not saved; asking whether to save them to Before.home"))
        << velmora::testing::ReadFile(output) << "the display, the key sent to window " << id << ":\n" << sh.State();
    auto box = WaitForTheBox(sh);
    ASSERT_TRUE(box);
    ASSERT_TRUE(ClickTheBoxButton(sh, *box, 2));
    ASSERT_TRUE(said("closing cancelled: the program keeps running")) << velmora::testing::ReadFile(output);
    // No click and no focus from outside: the keyboard is the program's again once the box
    // closes, and a key stroke arrives whole however slow the idle program's frames are.
    sh("xdotool key 2");
    EXPECT_TRUE(said("key 2: the tool is Rotate")) << "the program still runs";

    sh("xdotool keydown ctrl+q sleep 0.2 keyup ctrl+q");
    ASSERT_TRUE(said("Ctrl+Q: the home has changes that are not saved; asking whether to save them to Before.home"))
        << velmora::testing::ReadFile(output) << "the display, the key sent to window " << id << ":\n" << sh.State();
    box = WaitForTheBox(sh);
    ASSERT_TRUE(box);
    ASSERT_TRUE(ClickTheBoxButton(sh, *box, 1));
    EXPECT_TRUE(said("the changes were not saved; the program closes"));
    const auto code = program.Wait(UntilTheEnd(deadline));
    if (!code) program.Kill();
    EXPECT_EQ(code, std::optional<int>(0)) << velmora::testing::ReadFile(output);
    EXPECT_EQ(velmora::testing::ReadFile(before), saved) << "the home file is as it was saved";
}

// A step that fails ends the session, not the user's work: on a display the window stays,
// as after a session that played to its end, and its close asks whether to save the home;
// Save keeps the inserted object in the user's new home. The program's end still says the
// session failed.
TEST(MainWindowOnADisplay, AFailedStepLeavesTheWindowToSaveTheWork) {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server;
    ASSERT_FALSE(server.display.empty()) << server.failure;
    OnlineProgram run;
    ASSERT_GT(run.web.port, 0);
    const fs::path homes = run.tree.App() / "Homes";
    auto started = run.Start("insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\nmerge \"Nope.home\"\n"
                             "insert 7 at 3 0 1 name \"Pine Table\"\n",
                             {}, server.display);
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    const Shell sh{server.display, run.tree.folders.root(), deadline};
    const std::string failed = "session failed: line 3: merge " + (homes / "Nope.home").string() +
                               ": there is no such file; the window stays until you close it; the changes since the "
                               "last save were not saved";
    std::size_t at = WaitFor(deadline, run.output, failed, 0, &program);
    if (at == std::string::npos) program.Kill();
    ASSERT_NE(at, std::string::npos) << velmora::testing::ReadFile(run.output);
    auto [found, id] = sh("xdotool search --sync --onlyvisible --name '^velmora$' | head -n 1");
    if (found != 0) program.Kill();
    ASSERT_EQ(found, 0) << id;
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(0))) << "the program runs on";
    ASSERT_TRUE(CloseAsTheWindowManager(server.display, std::stoul(id)));
    at = WaitFor(deadline, run.output, "the window's close: the home has changes that are not saved; asking whether to "
                                       "save them to Untitled.home", at, &program);
    auto box = at == std::string::npos ? std::nullopt : WaitForTheBox(sh);
    if (!box) program.Kill();
    ASSERT_TRUE(box) << velmora::testing::ReadFile(run.output);
    ASSERT_TRUE(ClickTheBoxButton(sh, *box, 0));
    EXPECT_NE(WaitFor(deadline, run.output, "saved the home to " + (homes / "Untitled.home").string() +
                                                " (1 object); the program closes", at, &program),
              std::string::npos)
        << velmora::testing::ReadFile(run.output);
    const auto code = program.Wait(UntilTheEnd(deadline));
    if (!code) program.Kill();
    EXPECT_EQ(code, std::optional<int>(1)) << velmora::testing::ReadFile(run.output);
    const std::string out = velmora::testing::ReadFile(run.output);
    EXPECT_EQ(out.find("Pine Table"), std::string::npos) << "no step after the failed one ran\n" << out;
    const std::string saved = kvr_program_testing::NarrowFile(homes / "Untitled.home");
    EXPECT_NE(saved.find("Asset = 12;"), std::string::npos) << saved;
}

// The mean of the pixels of `rect` of a picture shrunk to `width` x `height`.
std::vector<uint32_t> Shrunk(const uint32_t* pixels, int stride, Pyx::Rect rect, int width, int height) {
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int x0 = rect.left + x * rect.width / width, x1 = rect.left + (x + 1) * rect.width / width;
            const int y0 = rect.top + y * rect.height / height, y1 = rect.top + (y + 1) * rect.height / height;
            uint64_t sum[3] = {0, 0, 0}, n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx, ++n)
                    for (int c = 0; c < 3; ++c) sum[c] += (pixels[static_cast<std::size_t>(sy) * stride + sx] >> (8 * c)) & 0xFF;
            out.push_back(static_cast<uint32_t>(sum[2] / n) << 16 | static_cast<uint32_t>(sum[1] / n) << 8 |
                          static_cast<uint32_t>(sum[0] / n));
        }
    return out;
}

// The mean difference of two pictures of one size, over their three colours.
double Difference(const std::vector<uint32_t>& a, const uint32_t* b) {
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c)
            total += std::abs(static_cast<int>((a[i] >> (8 * c)) & 0xFF) - static_cast<int>((b[i] >> (8 * c)) & 0xFF));
    return total / (3.0 * static_cast<double>(a.size()));
}

// The picture part of a printed page: as large as fits within half an inch of every edge.
Pyx::Rect PrintedPart(int pageWidth, int pageHeight, int dpi, int width, int height) {
    const double usableWidth = pageWidth - dpi, usableHeight = pageHeight - dpi;
    const double scale = std::min(usableWidth / width, usableHeight / height);
    const int w = static_cast<int>(width * scale), h = static_cast<int>(height * scale);
    return Pyx::Rect{dpi / 2 + (static_cast<int>(usableWidth) - w) / 2, dpi / 2 + (static_cast<int>(usableHeight) - h) / 2,
                     w, h};
}

// Without a display the window is off-screen, and the session's input verbs reach the
// same bindings by the same route; the plan is what screen dumps, printed pages and the
// home share's thumbnail show.
TEST(MainWindowOffScreen, InputVerbsAndThePicturesOfTwoHomes) {
    OnlineProgram run;
    ASSERT_GT(run.web.port, 0);
    const kvr_program_testing::ProgramTree& tree = run.tree;
    auto started = run.Start(R"(resize 1280 768
login 1001 demo demo-password
options
set-option APP_SRV_PROP_PREFS_USERS_HEIGHT 1.9
insert 12 type 1 at 1.5 0 2.0 name "Oak Chair"
wait-download 120
key 2
key ctrl+shift+n
key ctrl+shift+a
key ctrl+shift+c
key ctrl+shift+x
key 1
click 700 450
drag 700 450 780 450
key 4
click 640 300
click 720 300
key 1
type "hello"
key return
key return
wheel up 2
wheel down 2
window blur
window focus
window minimise
window restore
window end-session
dialog "Over the plan"
screenshot
print view
share-upload
new
insert 12 type 1 at -4 0 -3 name "Oak Chair"
wait-download 120
screenshot
print view
key ctrl+q
)",
                             {}, "");
    ASSERT_TRUE(started) << started.status().message;
    const auto [code, out] = run.Finish(*started);
    ASSERT_EQ(code, std::optional<int>(0)) << out;

    // Each binding acted, the window's messages reached the input manager's hook, and the
    // application observer ended the program (Ctrl+Q is its event 0).
    for (const char* line :
         {"key 2: the tool is Rotate", "normals view: vertex normals", "local axes on", "camera snapshots: 1",
          "camera snapshots: 0", "click at (700, 450): selected Oak Chair", "dragged Oak Chair to (3.50, 2.00)",
          "ruler: from (0.00, -2.10)", "ruler: measured 2.00 m", "typed: hello",
          "wheel +2: the plan shows 62.5 pixels a metre", "wheel -2: the plan shows 40.0 pixels a metre",
          "the window lost the focus", "the window has the focus",
          "the end of the session: the program keeps it from ending", "the program is asked to close",
          "the window was painted from it 1 time",
          "Ctrl+Q: the program closes; the changes since the last save were not saved"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // `options` shows each preference's id beside its words, and what set-option takes.
    for (const char* line :
         {"preferences (name [id]: value; the values set-option takes):",
          "  Units of measurement [APP_SRV_PROP_PREFS_UNITS]: metric; takes one of APP_PROP_OPT_MEASUREMENT_METRIC for "
          "metric, APP_PROP_OPT_MEASUREMENT_IMPERIAL for imperial\n",
          "  Eye height (metres) [APP_SRV_PROP_PREFS_USERS_HEIGHT]: 1.75; takes a number from 1.2 to 2.13\n",
          "  Breathing camera [APP_SRV_PROP_PREFS_BREATHING_CAMERA]: on; takes true (on) or false (off)\n",
          "Eye height (metres) set to 1.9 (saved in the settings)"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The login keeps the name as the last user in the settings, and no password.
    const std::string settings = tree.ConfigText();
    EXPECT_NE(settings.find("LastLoggedInUser = demo;"), std::string::npos) << settings;
    EXPECT_NE(settings.find("LoginPassword = \"\";"), std::string::npos) << settings;
    // What the program says of its own state goes to its log alone: the input's state, a
    // Return that typed nothing, its idling.
    const std::string logged = velmora::testing::ReadFile(tree.Log());
    for (const char* line : {"the input is now dragging an object (it was pointing and choosing)",
                             "typed: nothing (Return alone)"})
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    for (const char* line : {"the input is now", "typed: \n", "typed: nothing", "the program idles", "input again"})
        EXPECT_EQ(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(logged.find("KVRTask - Shutdown complete"), std::string::npos);

    // The screen dumps: the chair where the drag left it in the first home, where the
    // second home has it in the other.
    const fs::path shots = tree.folders.documents() / "Velmora" / "Screenshots";
    auto first = velmora::platform::ReadPng(shots / "Screenshot1.png");
    auto second = velmora::platform::ReadPng(shots / "Screenshot2.png");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->width, 1280);
    auto pixel = [](const velmora::platform::PngPicture& p, int x, int y) {
        return p.pixels[static_cast<std::size_t>(y) * p.width + x] & 0xFFFFFF;
    };
    const int firstX = 640 + 7 * kScale / 2 - 10, firstY = 384 + 2 * kScale - 14;
    const int secondX = 640 - 4 * kScale - 10, secondY = 384 - 3 * kScale - 14;
    EXPECT_EQ(pixel(*first, firstX, firstY), kWood);
    EXPECT_EQ(pixel(*second, firstX, firstY), kPaper);
    EXPECT_EQ(pixel(*second, secondX, secondY), kWood);
    EXPECT_EQ(pixel(*first, secondX, secondY), kPaper);

    // The printed views and the home share's thumbnail of the first home show one plan;
    // the second home's page shows another.
    const fs::path printed = tree.folders.documents() / "Velmora" / "Printed";
    auto pageA = velmora::platform::ReadPng(printed / "velmora-job1-page1.png");
    auto pageB = velmora::platform::ReadPng(printed / "velmora-job2-page1.png");
    ASSERT_TRUE(pageA && pageB);
    const std::size_t at = out.find("shared the home: its code is ");
    ASSERT_NE(at, std::string::npos) << out;
    Pyx::Bitmap thumbnail;
    ASSERT_TRUE(thumbnail.Load(Pyx::W((run.catalogue / "homeshare" / (out.substr(at + 29, 8) + ".jpg")).string())));
    ASSERT_EQ(thumbnail.GetWidth(), 256);
    const auto* thumb = reinterpret_cast<const uint32_t*>(thumbnail.GetPtr());
    const Pyx::Rect part = PrintedPart(pageA->width, pageA->height, 300, 1280, 768);
    const auto shrunkA = Shrunk(pageA->pixels.data(), pageA->width, part, 256, thumbnail.GetHeight());
    const auto shrunkB = Shrunk(pageB->pixels.data(), pageB->width, part, 256, thumbnail.GetHeight());
    EXPECT_LT(Difference(shrunkA, thumb), 3.0);
    // Where the chair stands in each home, a fifth of the screen's size: wood or paper
    // (the thumbnail within what JPEG keeps).
    auto near = [](uint32_t a, uint32_t b, int tolerance) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(static_cast<int>((a >> (8 * c)) & 0xFF) - static_cast<int>((b >> (8 * c)) & 0xFF)) > tolerance)
                return false;
        return true;
    };
    const std::size_t chairA = (firstY / 5) * 256 + firstX / 5 + 2, chairB = (secondY / 5) * 256 + secondX / 5 + 2;
    EXPECT_TRUE(near(thumb[chairA] & 0xFFFFFF, kWood, 24)) << std::hex << thumb[chairA];
    EXPECT_TRUE(near(thumb[chairB] & 0xFFFFFF, kPaper, 24)) << std::hex << thumb[chairB];
    EXPECT_TRUE(near(shrunkA[chairA], kWood, 8)) << std::hex << shrunkA[chairA];
    EXPECT_TRUE(near(shrunkA[chairB], kPaper, 8)) << std::hex << shrunkA[chairB];
    EXPECT_TRUE(near(shrunkB[chairA], kPaper, 8)) << std::hex << shrunkB[chairA];
    EXPECT_TRUE(near(shrunkB[chairB], kWood, 8)) << std::hex << shrunkB[chairB];
    const auto firstShot = Shrunk(first->pixels.data(), first->width, {0, 0, 1280, 768}, 256, thumbnail.GetHeight());
    EXPECT_LT(Difference(firstShot, shrunkA.data()), 3.0) << "the page is the screen";
}

// A stored window position that would put part of the window off the display (the
// settings of another screen, an older size) is moved onto it as little as it takes; a
// window larger than the display is made as large as the display, at its top left (the
// settings keep the size the user gave it, for a larger display). Off-screen the display is the largest video mode, 1920 x 1080; the
// window's frame adds 8 x 28 to its client size.
TEST(MainWindowOffScreen, AStoredPositionOffTheDisplayIsBroughtOnIt) {
    struct Case {
        const char* name;
        std::string size, stored;  // WindowSize, WindowPosition
        std::string placed;        // WindowPosition as the program saves it at its end
        bool moved;
        bool fitted = false;
    } cases[] = {
        {"off the left edge", "1280, 768", "-300, 100, 1280, 768", "0,100,1280,768", true},
        {"past the right edge", "1280, 768", "1500, 100, 1280, 768", "632,100,1280,768", true},
        {"below the display", "1280, 768", "100, 900, 1280, 768", "100,284,1280,768", true},
        {"a display smaller than the window", "2560, 1440", "200, 150, 2560, 1440", "0,0,2560,1440", true, true},
        {"a size larger than the display, no position", "2560, 1440", "0, 0, 0, 0", "0,0,2560,1440", false, true},
        {"on the display", "1280, 768", "100, 100, 1280, 768", "100,100,1280,768", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvr_program_testing::ProgramTree tree;
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"http://127.0.0.1:1/\";\n  }\n"
                         "  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n    WindowSize = " + c.size +
                         ";\n    WindowPosition = " + c.stored + ";\n  }\n}\n");
        const fs::path session = tree.folders.root() / "steps.session";
        velmora::testing::WriteFile(session, "quit\n");
        auto [code, log] = kvr_program_testing::RunProgram(tree, {"-run_internal", "-Session=" + session.string()}, "",
                                                           {{"DISPLAY", ""}});
        EXPECT_EQ(code, 0) << log;
        const std::string settings = tree.ConfigText();
        EXPECT_NE(settings.find("WindowPosition = " + c.placed + ";"), std::string::npos) << settings;
        EXPECT_EQ(log.find("would put the window off the 1920x1080 screen") != std::string::npos, c.moved) << log;
        EXPECT_EQ(log.find("is larger than the 1920x1080 screen: the window is 1920x1080") != std::string::npos,
                  c.fitted)
            << log;
    }
}

// A window size stored by a run on a larger display (an off-screen run stores 1920 x 1080)
// is brought inside a smaller display: the whole window, its frame too, lies on it.
TEST(MainWindowOnADisplay, AStoredSizeLargerThanTheDisplayIsBroughtInsideIt) {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server("1024x768x24");
    ASSERT_FALSE(server.display.empty()) << server.failure;
    struct Case {
        const char* name;
        std::string stored;  // WindowPosition
    } cases[] = {{"a stored position", "0, 0, 1920, 1080"}, {"only a stored size", "0, 0, 0, 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvr_program_testing::ProgramTree tree;
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"http://127.0.0.1:1/\";\n  }\n"
                         "  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n    WindowSize = 1920, 1080;\n"
                         "    WindowPosition = " + c.stored + ";\n  }\n}\n");
        const fs::path session = tree.folders.root() / "steps.session";
        velmora::testing::WriteFile(session, "wait 600\n");
        auto started = Process::Start(VELMORA_PROGRAM, {"-run_internal", "-Session=" + session.string()},
                                      Process::Options{tree.App(), {{"DISPLAY", server.display}}});
        ASSERT_TRUE(started) << started.status().message;
        Process program = std::move(*started);
        const Shell sh{server.display, tree.folders.root(), deadline};
        auto [found, id] = sh("xdotool search --sync --onlyvisible --name '^velmora$' | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        std::string geometry;
        int x = -1, y = -1, width = 0, height = 0;
        if (found == 0 && !id.empty()) {
            geometry = sh("xdotool getwindowgeometry " + id).second;
            const std::size_t at = geometry.find("Position: "), size = geometry.find("Geometry: ");
            if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y);
            if (size != std::string::npos) std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height);
        }
        kill(program.id(), SIGTERM);
        const auto code = program.Wait(UntilTheEnd(deadline));
        if (!code) program.Kill();
        ASSERT_FALSE(id.empty()) << "no window showed";
        EXPECT_GE(x, 0) << geometry;
        EXPECT_GE(y, 0) << geometry;
        EXPECT_GT(width, 0) << geometry;
        EXPECT_LE(x + width, 1024) << geometry;
        EXPECT_LE(y + height, 768) << geometry;
        EXPECT_GT(width, 1024 / 2) << geometry << " (the window is brought inside, not made small)";
    }
}

// Off-screen nobody can answer a question: the window's close ends the program, and its
// line says whether changes were left unsaved. Only a save to the home's own file makes
// it saved: after an autosave (on a clock fifty times as fast) or a share upload the
// changes are still not in the home's file, which stays as it was saved. The autosave
// comes after five minutes of frames, each counted for at most 2 s: the window is closed
// once AutoSave.home holds the edits (as the window manager closes it, over the window
// bus), with the program stalled as a busy machine stalls it, 1 s in every 2.5 s.
TEST(MainWindowOffScreen, TheWindowsCloseSaysWhatWasNotSaved) {
    const Deadline deadline = Deadline::OfThisTest();
    const std::string table = "insert 7 at 3 0 1 name \"Pine Table\"\nwait-download 3000\n";
    struct Case {
        const char* name;
        std::string steps;
        std::string said;
        bool autosave = false;  // closed once the autosave holds the table, the program stalled
    } cases[] = {
        {"after an edit", "", "the window's close: the program closes; the changes since the last save were not saved"},
        {"after a save", "save Saved.home\n", "the window's close: the program closes\n"},
        {"after an autosave", "save Saved.home\n" + table,
         "the window's close: the program closes; the changes are not in the home's file Saved.home; the autosave ",
         true},
        {"after a share upload", "save Saved.home\n" + table + "login 1001 demo demo-password\nshare-upload\n",
         "the window's close: the program closes; the changes since the last save were not saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineProgram run;
        ASSERT_GT(run.web.port, 0);
        const fs::path homes = run.tree.App() / "Homes";
        std::vector<std::pair<std::string, std::string>> environment;
        if (c.autosave) environment.push_back({"VELMORA_CLOCK_RATE", "50"});
        auto started = run.Start("insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\n" + c.steps +
                                     (c.autosave ? "wait 86400\n" : "window close\nwait 60\n"),
                                 {}, "", environment);
        ASSERT_TRUE(started) << started.status().message;
        if (c.autosave) {
            Process& program = *started;
            velmora::testing::ProgramOutput out(run.output, deadline, program);
            const bool playing = static_cast<bool>(out.Next("playing a session of "));
            if (!playing) program.Kill();
            ASSERT_TRUE(playing) << out.Failure();
            velmora::testing::Stalls stalls(program.id());
            const bool autosaved = WaitForTheAutosave(deadline, homes, "Asset = 7;", program);
            velmora::platform::WindowBus bus;
            const velmora::platform::WindowHandle window = autosaved ? bus.FindWindow(u"PYX", nullptr) : 0;
            if (!window || !bus.PostMessage(window, velmora::platform::WM_CLOSE, 0, 0)) program.Kill();
            ASSERT_TRUE(autosaved) << velmora::testing::ReadFile(run.output);
            ASSERT_NE(window, 0u) << "no window of the program on the bus";
            const auto [code, said] = run.Finish(program);
            EXPECT_EQ(code, std::optional<int>(0)) << said;
            EXPECT_NE(said.find(c.said + (homes / "AutoSave.home").string() + " holds them"), std::string::npos) << said;
            EXPECT_GT(stalls.Count(), 0) << "the program was never stalled";
            // The autosave holds the edits: the chair and the table.
            const std::string copy = kvr_program_testing::NarrowFile(homes / "AutoSave.home");
            EXPECT_NE(copy.find("Asset = 12;"), std::string::npos) << copy;
        } else {
            const auto [code, out] = run.Finish(*started);
            EXPECT_EQ(code, std::optional<int>(0)) << out;
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
            EXPECT_EQ(out.find("waited 60 s"), std::string::npos) << "the close ended the program";
        }
        if (!c.steps.empty()) {
            // The saved home is the newest of the recent homes, a path of this machine; the
            // copies are no homes of the user's.
            const std::string recent = "RecentHome1 = \"" + (homes / "Saved.home").string() + "\";";
            EXPECT_NE(run.tree.ConfigText().find(recent), std::string::npos) << run.tree.ConfigText();
            EXPECT_EQ(run.tree.ConfigText().find("AutoSave.home"), std::string::npos) << run.tree.ConfigText();
            EXPECT_EQ(run.tree.ConfigText().find("TempHomeShare"), std::string::npos) << run.tree.ConfigText();
            // The home's file holds the home as it was saved: the chair, not the table.
            const std::string saved = kvr_program_testing::NarrowFile(homes / "Saved.home");
            EXPECT_NE(saved.find("Asset = 12;"), std::string::npos) << saved;
            EXPECT_EQ(saved.find("Asset = 7;"), std::string::npos) << saved;
        }
    }
}

// A home the user never saved is saved by the close question's Save to the first free
// "Untitled" name in the homes folder: two runs on a display, each closed by the window
// manager once it has autosaved (which leaves the home unsaved, so the box asks), keep two
// whole homes.
TEST(MainWindowOnADisplay, SaveOfANeverSavedHomeReplacesNoEarlierOne) {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server;
    ASSERT_FALSE(server.display.empty()) << server.failure;
    OnlineProgram run;
    ASSERT_GT(run.web.port, 0);
    const fs::path homes = run.tree.App() / "Homes";
    const Shell sh{server.display, run.tree.folders.root(), deadline};
    struct Run {
        std::string steps;
        std::string file;
        const char* objects;
        const char* autosaved;  // a line of the last object the run adds, once its autosave holds it
    } runs[] = {
        {"insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\n", "Untitled.home", "1 object",
         "Asset = 12;"},
        {"insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\n"
         "insert 7 at 3 0 1 name \"Pine Table\"\nwait-download 3000\n",
         "Untitled 2.home", "2 objects", "Asset = 7;"},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.file);
        fs::remove(homes / "AutoSave.home");
        auto started = run.Start(r.steps + "wait 86400\n", {}, server.display, {{"VELMORA_CLOCK_RATE", "50"}});
        ASSERT_TRUE(started) << started.status().message;
        Process program = std::move(*started);
        // The autosave comes after five minutes of the program's clock: however slow its
        // frames are on a busy machine, the window is closed once it holds the run's edits.
        const bool autosaved = WaitForTheAutosave(deadline, homes, r.autosaved, program);
        auto [found, id] = sh("xdotool search --sync --onlyvisible --name '^velmora$' | head -n 1");
        if (!autosaved || found != 0) program.Kill();
        ASSERT_TRUE(autosaved) << velmora::testing::ReadFile(run.output);
        ASSERT_EQ(found, 0) << id;
        ASSERT_TRUE(CloseAsTheWindowManager(server.display, std::stoul(id)));
        const std::size_t asked = WaitFor(deadline, run.output, "the window's close: the home has changes that are not saved; "
                                                      "asking whether to save them to " + r.file,
                                          0, &program);
        if (asked == std::string::npos) program.Kill();
        ASSERT_NE(asked, std::string::npos) << velmora::testing::ReadFile(run.output);
        const auto box = WaitForTheBox(sh);
        ASSERT_TRUE(box) << velmora::testing::ReadFile(run.output);
        ASSERT_TRUE(ClickTheBoxButton(sh, *box, 0));
        EXPECT_NE(WaitFor(deadline, run.output, "saved the home to " + (homes / r.file).string() + " (" + r.objects +
                                                    "); the program closes",
                          0, &program),
                  std::string::npos)
            << velmora::testing::ReadFile(run.output);
        const auto code = program.Wait(UntilTheEnd(deadline));
        if (!code) program.Kill();
        EXPECT_EQ(code, std::optional<int>(0)) << velmora::testing::ReadFile(run.output);
    }
    // Both homes whole: the first still holds its one chair.
    const std::string first = kvr_program_testing::NarrowFile(homes / "Untitled.home");
    EXPECT_NE(first.find("Asset = 12;"), std::string::npos) << first;
    EXPECT_EQ(first.find("Asset = 7;"), std::string::npos) << first;
    const std::string second = kvr_program_testing::NarrowFile(homes / "Untitled 2.home");
    EXPECT_NE(second.find("Asset = 7;"), std::string::npos) << second;
}

// On a display the start after a killed run offers the autosave in a box: Open brings the
// edits back as a home that is in no file of the user's yet, so closing asks to save it, and
// Save makes it a new home of the user's. Started on a home file (as a double-click starts
// it), Open keeps the recovered home too: the home of the command line is not loaded over it
// and its file stays as it was.
TEST(MainWindowOnADisplay, AfterAKillTheBoxOpensTheAutosave) {
    const Deadline deadline = Deadline::OfThisTest();
    const std::string chair = "insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\n";
    struct Case {
        const char* name;
        std::string killed;  // the steps of the run killed once it autosaved
        std::string home;    // the home named on the next start's command line ("" for none)
        std::string told;    // by the next start, before "the autosave <path>"
        std::string objects;
        std::string autosaved;  // a line of the last object the killed run adds, once its autosave holds it
    } cases[] = {
        {"started without a home", chair + "wait 86400\n", "", "no home the user saved is left; ", "1 object",
         "Asset = 12;"},
        {"started on a home",
         chair + "save Garden.home\ninsert 7 at 3 0 1 name \"Pine Table\"\nwait-download 3000\nwait 86400\n",
         "Garden.home", "", "2 objects", "Asset = 7;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::XvfbServer server;
        ASSERT_FALSE(server.display.empty()) << server.failure;
        OnlineProgram run;
        ASSERT_GT(run.web.port, 0);
        const fs::path homes = run.tree.App() / "Homes", autosave = homes / "AutoSave.home";
        auto killed = run.Start(c.killed, {}, "", {{"VELMORA_CLOCK_RATE", "50"}});
        ASSERT_TRUE(killed) << killed.status().message;
        const bool autosaved = WaitForTheAutosave(deadline, homes, c.autosaved, *killed);
        killed->Kill();
        killed->Wait();
        ASSERT_TRUE(autosaved) << velmora::testing::ReadFile(run.output);
        const fs::path home = c.home.empty() ? fs::path() : homes / c.home;
        const std::string homeText = c.home.empty() ? "" : velmora::testing::ReadFile(home);

        auto started =
            run.Start("window close\nwait 600\n", c.home.empty() ? std::vector<std::string>{} : std::vector{home.string()},
                      server.display);
        ASSERT_TRUE(started) << started.status().message;
        Process program = std::move(*started);
        const Shell sh{server.display, run.tree.folders.root(), deadline};
        ASSERT_NE(WaitFor(deadline, run.output, c.told + "the autosave " + autosave.string(), 0, &program), std::string::npos)
            << velmora::testing::ReadFile(run.output);
        auto box = WaitForTheBox(sh);
        if (!box) program.Kill();
        ASSERT_TRUE(box) << velmora::testing::ReadFile(run.output);
        ASSERT_TRUE(ClickTheBoxButton(sh, *box, 0, 2));
        EXPECT_NE(WaitFor(deadline, run.output, "opened the home " + autosave.string() + " (" + c.objects + ")", 0, &program), std::string::npos)
            << velmora::testing::ReadFile(run.output);
        if (!c.home.empty())
            EXPECT_NE(WaitFor(deadline, run.output, "the home " + home.string() + " named on the command line is not loaded: the "
                                          "home " + autosave.string() + " that the last run kept was opened in its place", 0, &program),
                      std::string::npos)
                << velmora::testing::ReadFile(run.output);
        EXPECT_NE(WaitFor(deadline, run.output, "asking whether to save them to Untitled.home", 0, &program), std::string::npos)
            << velmora::testing::ReadFile(run.output);
        box = WaitForTheBox(sh);
        if (!box) program.Kill();
        ASSERT_TRUE(box) << velmora::testing::ReadFile(run.output);
        ASSERT_TRUE(ClickTheBoxButton(sh, *box, 0));
        EXPECT_NE(WaitFor(deadline, run.output, "saved the home to " + (homes / "Untitled.home").string() + " (" + c.objects + ")",
                          0, &program),
                  std::string::npos)
            << velmora::testing::ReadFile(run.output);
        const auto code = program.Wait(UntilTheEnd(deadline));
        if (!code) program.Kill();
        EXPECT_EQ(code, std::optional<int>(0)) << velmora::testing::ReadFile(run.output);
        // The recovered work is in the user's new home; the autosave entered no recent home.
        const std::string recovered = kvr_program_testing::NarrowFile(homes / "Untitled.home");
        EXPECT_NE(recovered.find("Asset = 12;"), std::string::npos) << recovered;
        EXPECT_EQ(run.tree.ConfigText().find("AutoSave.home"), std::string::npos) << run.tree.ConfigText();
        if (c.home.empty()) continue;
        EXPECT_NE(recovered.find("Asset = 7;"), std::string::npos) << recovered;
        EXPECT_EQ(velmora::testing::ReadFile(run.output).find("loaded the home " + home.string()), std::string::npos);
        EXPECT_EQ(velmora::testing::ReadFile(home), homeText) << "the home of the command line is as it was";
    }
}

// A link that opens a shared home over unsaved changes asks the close question first:
// Cancel keeps the home and its changes, Don't save opens the shared home.
TEST(MainWindowOnADisplay, ALinkThatOpensASharedHomeAsksFirst) {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server;
    ASSERT_FALSE(server.display.empty()) << server.failure;
    OnlineProgram run;
    ASSERT_GT(run.web.port, 0);
    const std::string code = Pyx::Utf16ToUtf8(KVRShareCode::MakeHomeCode(7));
    const fs::path shares = run.tree.App() / "Data" / "Homeshares";
    fs::create_directories(shares);
    fs::copy_file(run.catalogue / "homes" / "7.home", shares / (code + ".home"));
    velmora::testing::WriteFile(run.tree.App() / "Homes" / "Shared.kvrlink",
                                "version 1.00\nKVRLink { LinkType = \"HomeShare\"; HomeShareData { HomeCode = \"" + code +
                                    "\"; } }\n");
    auto started = run.Start("insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\n"
                             "open-link Shared.kvrlink\nopen-link Shared.kvrlink\nwait 600\n",
                             {}, server.display);
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    const Shell sh{server.display, run.tree.folders.root(), deadline};
    const std::string asked = "link opened: the home has changes that are not saved; asking whether to save them to "
                              "Untitled.home";
    std::size_t at = WaitFor(deadline, run.output, asked, 0, &program);
    auto box = at == std::string::npos ? std::nullopt : WaitForTheBox(sh);
    if (!box) program.Kill();
    ASSERT_TRUE(box) << velmora::testing::ReadFile(run.output);
    ASSERT_TRUE(ClickTheBoxButton(sh, *box, 2));
    at = WaitFor(deadline, run.output, "link opened: the shared home " + code + " is not opened; the home stays as it is", at, &program);
    EXPECT_NE(at, std::string::npos) << velmora::testing::ReadFile(run.output);
    at = WaitFor(deadline, run.output, asked, at == std::string::npos ? 0 : at, &program);
    box = at == std::string::npos ? std::nullopt : WaitForTheBox(sh);
    if (!box) program.Kill();
    ASSERT_TRUE(box) << velmora::testing::ReadFile(run.output);
    ASSERT_TRUE(ClickTheBoxButton(sh, *box, 1));
    EXPECT_NE(WaitFor(deadline, run.output, "the changes were not saved; opening the shared home " + code, at, &program), std::string::npos)
        << velmora::testing::ReadFile(run.output);
    EXPECT_NE(WaitFor(deadline, run.output, "link opened: loaded the shared home " + code, at, &program), std::string::npos)
        << velmora::testing::ReadFile(run.output);
    kill(program.id(), SIGTERM);
    if (!program.Wait(UntilTheEnd(deadline))) program.Kill();
    const std::string out = velmora::testing::ReadFile(run.output);
    EXPECT_EQ(out.find("link opened: loaded the shared home " + code), out.rfind("link opened: loaded the shared home "))
        << "the cancelled link opened nothing\n" << out;
}

// The start after an unclean end names the home the last run worked on, saved by it or
// not: a run that only opened its home, one that never saved its home to a file.
TEST(MainWindowOffScreen, AfterAKillTheNextStartNamesTheHomeTheRunWorkedOn) {
    const Deadline deadline = Deadline::OfThisTest();
    struct Case {
        const char* name;
        std::string made;    // a run that ends properly first ("" for none)
        std::string killed;  // the run killed once it said `ready`
        std::string ready;
        std::string noted;  // in the record of the home the run works on once it is ready
        std::string said;   // by the next start, after "the last run did not end properly; "
    } cases[] = {
        {"a run that only opened its home",
         "insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\nsave Garden.home\nquit\n",
         "load Garden.home\nwait 86400\n", "loaded the home ", "Garden.home",
         "it worked on the home {homes}/Garden.home, written "},
        {"a home never saved", "", "insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\nwait 86400\n",
         "download of component 12 completed", "",
         "it worked on a home that was in no file of the user's; no home the user saved is left; there is nothing to "
         "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineProgram run;
        ASSERT_GT(run.web.port, 0);
        const std::string homes = (run.tree.App() / "Homes").string();
        if (!c.made.empty()) {
            const auto [code, out] = run.Play(c.made);
            ASSERT_EQ(code, std::optional<int>(0)) << out;
        }
        auto killed = run.Start(c.killed, {}, "");
        ASSERT_TRUE(killed) << killed.status().message;
        const bool ready = WaitFor(deadline, run.output, c.ready, 0, &*killed) != std::string::npos;
        // The home the run works on is noted in the frame after the step that opened it.
        const fs::path record = run.tree.App() / "Data" / "Config" / "WorkingHome.txt";
        if (ready && !velmora::testing::PollUntil(deadline.End(), [&] {
                return killed->Wait(std::chrono::milliseconds(0)) ||
                       (fs::exists(record) && velmora::testing::ReadFile(record).find(c.noted) != std::string::npos);
            }))
            GaveUp(deadline, "\"" + c.noted + "\" in " + record.string(), "the test's own limit");
        killed->Kill();
        killed->Wait();
        ASSERT_TRUE(ready) << velmora::testing::ReadFile(run.output);
        const auto [code, out] = run.Play("quit\n");
        EXPECT_EQ(code, std::optional<int>(0)) << out;
        std::string said = c.said;
        if (const std::size_t at = said.find("{homes}"); at != std::string::npos) said.replace(at, 7, homes);
        EXPECT_NE(out.find("the last run did not end properly; " + said), std::string::npos) << out;
        if (!c.made.empty())
            EXPECT_NE(out.find("; the home to offer is " + homes + "/Garden.home"), std::string::npos) << out;
    }
}

// After a run that was killed once it had autosaved, the next start says what the last run
// kept: the home's file and the newer autosave, which it offers; off-screen nobody answers
// and every file stays as it is, and opening the autosave brings the edits back.
TEST(MainWindowOffScreen, AfterAKillTheNextStartOffersWhatWasKept) {
    const Deadline deadline = Deadline::OfThisTest();
    OnlineProgram run;
    ASSERT_GT(run.web.port, 0);
    const fs::path homes = run.tree.App() / "Homes";
    auto started = run.Start("insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 3000\nsave Mine.home\n"
                             "insert 7 at 3 0 1 name \"Pine Table\"\nwait-download 3000\nwait 86400\n",
                             {}, "", {{"VELMORA_CLOCK_RATE", "50"}});
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    const bool kept = WaitForTheAutosave(deadline, homes, "Asset = 7;", program);
    program.Kill();
    program.Wait();
    ASSERT_TRUE(kept) << velmora::testing::ReadFile(run.output);
    const std::string mine = velmora::testing::ReadFile(homes / "Mine.home");
    const std::string autosaved = velmora::testing::ReadFile(homes / "AutoSave.home");

    const auto [code, out] = run.Play("load AutoSave.home\nquit\n");
    EXPECT_EQ(code, std::optional<int>(0)) << out;
    const std::string said = "the last run did not end properly; the home last saved was " +
                             (homes / "Mine.home").string() + ", saved ";
    const std::size_t line = out.find(said);
    ASSERT_NE(line, std::string::npos) << out;
    const std::string rest = out.substr(line, out.find('\n', line) - line);
    EXPECT_NE(rest.find("; the autosave " + (homes / "AutoSave.home").string() + ", saved "), std::string::npos) << rest;
    EXPECT_NE(rest.find(", is newer; the home to offer is " + (homes / "AutoSave.home").string()), std::string::npos)
        << rest;
    EXPECT_LT(line, out.find("playing a session")) << "told before the session plays";
    EXPECT_NE(out.find("loaded the home " + (homes / "AutoSave.home").string() + " (2 objects)"), std::string::npos)
        << out;
    EXPECT_EQ(velmora::testing::ReadFile(homes / "Mine.home"), mine);
    EXPECT_EQ(velmora::testing::ReadFile(homes / "AutoSave.home"), autosaved);
    // The autosave it loaded is no home of the user's to reopen.
    EXPECT_EQ(run.tree.ConfigText().find("AutoSave.home"), std::string::npos) << run.tree.ConfigText();

    // That run ended properly: the next start offers nothing.
    const auto [again, quiet] = run.Play("quit\n");
    EXPECT_EQ(again, std::optional<int>(0)) << quiet;
    EXPECT_EQ(quiet.find("did not end properly"), std::string::npos) << quiet;
}

// Screenshots and printed pages take the next free number in their folders: two runs keep
// two of each.
TEST(MainWindowOffScreen, ScreenshotsAndPagesOfTwoRunsAreTwoFiles) {
    OnlineProgram run;
    ASSERT_GT(run.web.port, 0);
    for (int i = 0; i < 2; ++i) {
        const auto [code, out] = run.Play("screenshot\nprint\nquit\n");
        EXPECT_EQ(code, std::optional<int>(0)) << out;
    }
    const fs::path documents = run.tree.folders.root();
    std::vector<std::string> shots, pages;
    for (const auto& entry : fs::recursive_directory_iterator(documents)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().parent_path().filename() == "Screenshots") shots.push_back(name);
        if (entry.path().parent_path().filename() == "Printed") pages.push_back(name);
    }
    std::sort(shots.begin(), shots.end());
    EXPECT_EQ(shots, (std::vector<std::string>{"Screenshot1.png", "Screenshot2.png"}));
    EXPECT_EQ(pages.size(), 2u);
}

}  // namespace
