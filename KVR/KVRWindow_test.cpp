// The main window on a real display (a private Xvfb): the built program, as a child
// process in a temporary installed tree, shows the plan of its home in a window that
// tools find by its title, takes keys and clicks sent by xdotool, text from another
// process over the window bus, and the window manager's close.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KVR/KVRProgramTree_testing.h"
#include "platform/PngFile.h"
#include "platform/Process.h"
#include "platform/WindowBus.h"
#include "testing/WebServiceProgram.h"
#include "testing/XvfbServer.h"

// Last: Xlib's macros would rename the project's types.
#include <X11/Xlib.h>
#undef Status
#undef None

namespace fs = std::filesystem;
using velmora::platform::Process;

namespace {

// The plan: 40 pixels a metre, the home's origin in the middle of the window.
constexpr int kScale = 40;
constexpr uint32_t kPaper = 0xF2EFE6, kWood = 0xC89B5E;

struct Shell {
    std::string display;
    fs::path scratch;
    // Runs `command` with the display; its exit code and output.
    std::pair<int, std::string> operator()(const std::string& command) const {
        const fs::path out = scratch / "shell.out";
        auto started = Process::Start("/bin/sh", {"-c", command + " > '" + out.string() + "' 2>&1"},
                                      Process::Options{scratch, {{"DISPLAY", display}}});
        if (!started) return {-1, started.status().message};
        auto code = started->Wait(std::chrono::seconds(60));
        if (!code) started->Kill();
        return {code.value_or(-1), velmora::testing::ReadFile(out)};
    }
};

// Waits up to a minute for `text` in the program's output after `from`; where it is.
std::size_t WaitFor(const fs::path& output, const std::string& text, std::size_t from = 0) {
    for (int i = 0; i < 1200; ++i) {
        const std::string seen = fs::exists(output) ? velmora::testing::ReadFile(output) : "";
        const std::size_t at = seen.find(text, from);
        if (at != std::string::npos) return at;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string::npos;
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
    velmora::testing::XvfbServer server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    kvr_program_testing::ProgramTree tree;
    const fs::path catalogue = tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue);
    ASSERT_GT(web.port, 0);
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    const fs::path session = tree.folders.root() / "window.session";
    velmora::testing::WriteFile(session,
                                "insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 120\nwait 600\n");
    const fs::path output = tree.folders.root() / "velmora.out";
    auto started = Process::Start(
        "/bin/sh",
        {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", VELMORA_PROGRAM, "-run_internal",
         "-AllowOcclusionToggle", "-Session=" + session.string()},
        Process::Options{tree.App(),
                         {{"DISPLAY", server.display}, {"LSAN_OPTIONS", "suppressions=" VELMORA_LSAN_SUPPRESSIONS}}});
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    const Shell sh{server.display, tree.folders.root()};
    auto said = [&](const std::string& text) { return WaitFor(output, text) != std::string::npos; };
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
    ASSERT_TRUE(said("download of component 12 completed")) << velmora::testing::ReadFile(output);

    // Left alone, the program idles; a key brings it back.
    ASSERT_TRUE(said("no input for 5 s: the program idles"));
    sh("xdotool windowfocus --sync " + id);
    struct Act {
        std::string xdotool;
        const char* reported;
    } acts[] = {
        {"key 2", "key 2: the tool is Rotate"},
        {"key 1", "key 1: the tool is Move"},
        {"keydown ctrl+shift+n sleep 0.2 keyup ctrl+shift+n", "normals view: vertex normals"},
        {"keydown ctrl+shift+a sleep 0.2 keyup ctrl+shift+a", "local axes on"},
        {"keydown ctrl+shift+r sleep 0.2 keyup ctrl+shift+r", "render statistics on"},
        {"keydown ctrl+shift+c sleep 0.2 keyup ctrl+shift+c", "camera snapshots: 1"},
        {"keydown ctrl+m sleep 0.05 keyup ctrl+m", "occlusion culling off"},
        // The chair's footprint at (1.5, 2.0) lies around (700, 464): select it and drag it
        // two metres east (the Move tool).
        {"mousemove --window %W 700 450 click 1", "selected Oak Chair"},
        {"mousemove --window %W 700 450 mousedown 1 sleep 0.2 mousemove --window %W 740 450 sleep 0.2 "
         "mousemove --window %W 780 450 sleep 0.2 mouseup 1",
         "dragged Oak Chair to (3.50, 2.00)"},
        {"key Escape && xdotool type hello && xdotool key Return", "typed: hello"},
        // While the ruler is the tool its event masks the click: two clicks two metres apart measure.
        {"key 4", "key 4: the tool is Ruler"},
        {"mousemove --window %W 640 300 click 1", "ruler: from (0.00, -2.10)"},
        {"mousemove --window %W 720 300 click 1", "ruler: measured 2.00 m"},
        {"key 1 windowfocus %R", "the window lost the focus"},
    };
    const std::string root = [&] {
        const std::string info = sh("xwininfo -root").second;
        const std::size_t at = info.find("Window id: ");
        return at == std::string::npos ? std::string("0") : info.substr(at + 11, info.find(' ', at + 11) - at - 11);
    }();
    for (const Act& act : acts) {
        std::string command = act.xdotool;
        for (std::size_t at; (at = command.find("%W")) != std::string::npos;) command.replace(at, 2, id);
        for (std::size_t at; (at = command.find("%R")) != std::string::npos;) command.replace(at, 2, root);
        const auto [code, text] = sh("xdotool " + command);
        EXPECT_EQ(code, 0) << command << ": " << text;
        EXPECT_TRUE(said(act.reported)) << act.reported << "\n" << velmora::testing::ReadFile(output);
    }
    EXPECT_TRUE(said("input again: the program runs at full rate"));
    sh("xdotool windowfocus --sync " + id);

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
    EXPECT_TRUE(said("message from another process: open the plan"));

    // The window manager's close ends the program cleanly.
    ASSERT_TRUE(CloseAsTheWindowManager(server.display, window));
    EXPECT_TRUE(said("the window asks the program to close"));
    EXPECT_TRUE(said("key ID_Exit: the program closes"));
    const auto code = program.Wait(std::chrono::seconds(60));
    finish();
    EXPECT_EQ(code, std::optional<int>(0)) << velmora::testing::ReadFile(output);
    EXPECT_NE(velmora::testing::ReadFile(tree.Log()).find("KVRTask - Shutdown complete"), std::string::npos);
}

}  // namespace
