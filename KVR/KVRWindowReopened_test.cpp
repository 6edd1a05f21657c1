// A loaded home's objects on a real display (a private Xvfb): the user's click on the plan
// selects an object of the home's file and a drag with the Rotate tool turns it, as xdotool
// sends them to the built program's window; the window shows the turn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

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

TEST(MainWindowReopened, AClickSelectsAnObjectOfALoadedHomeAndARotateDragTurnsIt) {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server;
    ASSERT_FALSE(server.display.empty()) << server.failure;
    kvr_program_testing::ProgramTree tree;
    const fs::path catalogue = tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    velmora::testing::WriteFile(tree.App() / "Homes" / "Corner.home", kHome);
    const fs::path session = tree.folders.root() / "steps.session", output = tree.folders.root() / "velmora.out";
    velmora::testing::WriteFile(session, std::string("load \"Corner.home\"\nwait-download 120\n") +
                                             kvr_program_testing::kTakesInputStep + "wait 600\n");
    auto started = Process::Start("/bin/sh",
                                  {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", VELMORA_PROGRAM,
                                   "-run_internal", "-Session=" + session.string()},
                                  Process::Options{tree.App(), {{"DISPLAY", server.display}}});
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);
    // The program's lines, each looked for after the line it follows.
    velmora::testing::ProgramOutput lines(output, deadline, program);
    const auto out = [&] { return lines.Text(); };
    const auto sh = [&](const std::string& command) {
        const fs::path said = tree.folders.root() / "shell.out";
        auto run = Process::Start("/bin/sh", {"-c", command + " > '" + said.string() + "' 2>&1"},
                                  Process::Options{tree.folders.root(), {{"DISPLAY", server.display}}});
        if (!run) return std::make_pair(-1, run.status().message);
        const auto code = run->Wait(deadline.Left());
        if (!code) run->Kill();
        return std::make_pair(code.value_or(-1), velmora::testing::ReadFile(said));
    };
    const auto finish = [&] {
        program.Kill();
        program.Wait();
    };

    // The window takes the keyboard focus as soon as it shows; the acts begin once the home is
    // complete and the program takes input (the session's key step after the download has
    // played: the program takes no keys in its first second).
    const auto search = sh("xdotool search --sync --onlyvisible --name 'Corner.home' | head -n 1");
    const int found = search.first;
    std::string id = search.second;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    if (found != 0 || id.empty()) finish();
    ASSERT_EQ(found, 0) << id;
    std::string focused;
    const auto focus = [&] {
        return velmora::testing::PollUntil(deadline.End(), [&] {
            focused = sh("xdotool getwindowfocus").second;
            while (!focused.empty() && (focused.back() == '\n' || focused.back() == '\r')) focused.pop_back();
            if (focused == id) return true;
            if (!focused.empty()) std::printf("the focus is on %s, not on the window %s: focusing it\n", focused.c_str(), id.c_str());
            sh("xdotool windowfocus " + id);
            return false;
        }, std::chrono::milliseconds(500));
    };
    if (!focus()) finish();
    ASSERT_EQ(focused, id) << "the window never took the focus";
    const bool ready =
        lines.Next("the home's missing parts are downloaded") && lines.Next(kvr_program_testing::kTakesInputLine);
    if (!ready) finish();
    ASSERT_TRUE(ready) << lines.Failure();
    std::size_t from = lines.Place();

    // Each act waits for the program's line of the one before (it looks at the buttons once
    // a frame). A click selects the chair; the plan drawn then is the picture before the turn.
    const fs::path before = tree.folders.root() / "before.png", after = tree.folders.root() / "after.png";
    struct Act {
        std::string xdotool;
        std::string reported;
        std::string shot = "";  // the window's picture, once the line is there
    } acts[] = {
        {"mousemove --window %W 700 450 mousedown 1", "click at (700, 450): selected Oak Chair"},
        {"mouseup 1 key 2", "key 2: the tool is Rotate", before.string()},
        {"mousemove --window %W 700 450 mousedown 1", "click at (700, 450): selected Oak Chair"},
        {"mousemove --window %W 760 450", "the input is now dragging an object"},
        {"mouseup 1", "turned Oak Chair to 86 degrees", after.string()},
    };
    for (const Act& act : acts) {
        std::string command = act.xdotool;
        for (std::size_t at; (at = command.find("%W")) != std::string::npos;) command.replace(at, 2, id);
        // A key goes to the window with the focus: it is still this one (the test's output says
        // when it was not).
        if (command.find("key") != std::string::npos && !focus()) finish();
        ASSERT_EQ(focused, id) << "the window lost the focus before: " << command;
        const auto [code, text] = sh("xdotool " + command);
        EXPECT_EQ(code, 0) << command << ": " << text;
        const std::size_t at = lines.Find(act.reported, from);
        if (at == std::string::npos) finish();
        ASSERT_NE(at, std::string::npos) << lines.Failure() << "\n(the focus is on " << sh("xdotool getwindowfocus").second
                                         << ")";
        from = at + act.reported.size();
        if (!act.shot.empty()) ASSERT_EQ(sh("import -window " + id + " '" + act.shot + "'").first, 0);
    }
    finish();
    EXPECT_EQ(out().find("part of the home's file and cannot be selected"), std::string::npos) << out();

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

}  // namespace
