// The main window on a real display (a private Xvfb) when frames come slowly: a click and a
// drag that the window delivers between two frames each act, and a home that takes long to
// load says so in the window's status band and in a line, and shows its plan once whole.
//
// A slow frame is made here by stopping the program (SIGSTOP) while xdotool acts and letting
// it go on afterwards: everything the user did then reaches it within one frame. The same
// checks on a home of a million objects beside busy loops, with the optimised build and the
// user's own pace (press, two moves and release, 0.1 s apart), run by hand:
// scripts/check-large-home.sh (LargeHomeByHand below).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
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

const bool kOutputLineByLine = velmora::testing::WriteOutputLineByLine();

constexpr uint32_t kPaper = 0xF2EFE6, kBand = 0x27405E;
constexpr int kBandHeight = 28;

// A chair of the home: its name and where it stands (x, z in metres). The plan shows 40
// pixels a metre with the home's origin in the middle of the 1280 x 768 window: a chair at
// (x, 2) lies around (640 + 40 x, 464); the test presses at (640 + 40 x, 450).
struct Chair {
    std::string name;
    double x;
    int ScreenX() const { return 640 + static_cast<int>(x * 40); }
};
const Chair kChairs[] = {{"Chair 1", -5.0}, {"Chair 2", -1.5}, {"Chair 3", 2.0}, {"Chair 4", 5.5}};

std::string Fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// A home file of the four chairs and `filler` plain objects east of what the window shows
// (x from 20 m, half a metre apart, in rows of a thousand), written in UTF-8 as another
// program would.
void WriteHome(const fs::path& file, int filler) {
    std::string text = "version 1.00\nHome\n{\n  Format = 1;\n  Info = \"Chairs\",b,c,d,e,f,g,h,i,j,k;\n"
                       "  InfoBytes = 0,0,0,0,0,0;\n  SaveFlags = 0;\n  Restriction = 0;\n  Lightmapped = 0;\n";
    text.reserve(static_cast<std::size_t>(filler) * 90 + 4096);
    char position[64];
    for (int i = 0; i < filler; ++i) {
        std::snprintf(position, sizeof position, "%.1f,0,%.1f", 20.0 + (i % 1000) * 0.5, -(i / 1000) * 0.5);
        text += "  Object\n  {\n    ID = Obj-" + std::to_string(i) + ";\n    Asset = 12;\n    Position = " + position +
                ";\n  }\n";
    }
    for (const Chair& chair : kChairs)
        text += "  Object\n  {\n    ID = \"" + chair.name + "\";\n    Asset = 12;\n    Position = " + Fixed(chair.x) +
                ", 0, 2;\n    Name = \"" + chair.name + "\";\n  }\n";
    velmora::testing::WriteFile(file, text + "}\n");
}

// The built program (or `program`) on a private display, started on a session that loads
// `home` from the homes folder; its output in a file.
struct DisplayedProgram {
    const Deadline deadline = Deadline::OfThisTest();
    velmora::testing::XvfbServer server;
    kvr_program_testing::ProgramTree tree;
    fs::path catalogue = tree.folders.root() / "catalogue";
    std::optional<velmora::testing::WebServiceProgram> web;
    fs::path output = tree.folders.root() / "velmora.out";
    std::optional<Process> program;
    std::string window;  // its id as xdotool prints it

    ~DisplayedProgram() {
        if (program && !program->Wait(std::chrono::milliseconds(0))) {
            kill(program->id(), SIGCONT);
            program->Kill();
            program->Wait();
        }
    }

    // Starts the program; false (and a failure the test reports) when something did not.
    // With `componentFirst` the session downloads the homes' component before the load (a
    // large home then finds all its parts); otherwise the load downloads it.
    ::testing::AssertionResult Start(const std::string& home, const std::string& binary = VELMORA_PROGRAM,
                                     bool componentFirst = false) {
        if (server.display.empty()) return ::testing::AssertionFailure() << server.failure;
        fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
        web.emplace(WEBSERVICE_PROGRAM, catalogue);
        if (web->port <= 0) return ::testing::AssertionFailure() << "the web service did not start";
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web->Url("") +
                         "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
        const fs::path session = tree.folders.root() / "steps.session";
        // The key step after the load plays once the program takes input: its line is the
        // test's signal to act (kTakesInputLine).
        const std::string takesInput = kvr_program_testing::kTakesInputStep;
        velmora::testing::WriteFile(session, componentFirst ? "insert 12 at 30 0 30\nwait-download 120\nload \"" + home + "\"\n" + takesInput + "wait 3000\n"
                                                            : "load \"" + home + "\"\nwait-download 120\n" + takesInput + "wait 3000\n");
        auto started = Process::Start("/bin/sh",
                                      {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", binary,
                                       "-run_internal", "-Session=" + session.string()},
                                      Process::Options{tree.App(), {{"DISPLAY", server.display}}});
        if (!started) return ::testing::AssertionFailure() << started.status().message;
        program.emplace(std::move(*started));
        const auto [found, id] = Sh("xdotool search --sync --onlyvisible --name '^(velmora|Velm - .*)$' | head -n 1");
        window = id;
        while (!window.empty() && (window.back() == '\n' || window.back() == '\r')) window.pop_back();
        if (found != 0 || window.empty()) return ::testing::AssertionFailure() << "no window: " << id;
        return ::testing::AssertionSuccess();
    }

    std::string Out() const { return fs::exists(output) ? velmora::testing::ReadFile(output) : std::string(); }

    // Waits for `text` after `from` in the program's output (until it shows, the program ends
    // or the deadline passes); where it is, or npos, said on the test's output.
    std::size_t WaitFor(const std::string& text, std::size_t from = 0,
                        std::optional<std::chrono::seconds> limit = std::nullopt) {
        const Deadline until =
            limit ? Deadline(std::min(*limit, std::chrono::duration_cast<std::chrono::seconds>(deadline.Left()))) : deadline;
        return velmora::testing::ProgramOutput(output, until, *program).Find(text, from);
    }

    std::pair<int, std::string> Sh(const std::string& command) {
        const fs::path said = tree.folders.root() / "shell.out";
        auto run = Process::Start("/bin/sh", {"-c", command + " > '" + said.string() + "' 2>&1"},
                                  Process::Options{tree.folders.root(), {{"DISPLAY", server.display}}});
        if (!run) return {-1, run.status().message};
        const auto code = run->Wait(deadline.Left());
        if (!code) run->Kill();
        return {code.value_or(-1), velmora::testing::ReadFile(said)};
    }

    // The window's picture now, taken while the program stands still, and its output then.
    velmora::platform::Result<velmora::platform::PngPicture> Shot(const fs::path& file, std::string* said = nullptr) {
        kill(program->id(), SIGSTOP);
        if (said) *said = Out();
        const int code = Sh("import -window " + window + " '" + file.string() + "'").first;
        kill(program->id(), SIGCONT);
        if (code != 0) return velmora::platform::Status::Error(EIO, "import failed");
        return velmora::platform::ReadPng(file);
    }
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.replace(at, what.size(), with);
    return text;
}

// A picture's pixel (0xRRGGBB).
uint32_t At(const velmora::platform::PngPicture& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * p.width + x] & 0xFFFFFF;
}

// How many pixels of the rows [top, bottom) have `colour`, and how many do not.
std::pair<long, long> Count(const velmora::platform::PngPicture& p, int top, int bottom, uint32_t colour) {
    long same = 0, other = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, p.height); ++y)
        for (int x = 0; x < p.width; ++x) ++(At(p, x, y) == colour ? same : other);
    return {same, other};
}

// The window while a long load goes on: plain paper above, the status band at the bottom
// (its text white on the band's colour), no plan and no level; `what` names the picture.
void ExpectTheLoadingPicture(const velmora::platform::PngPicture& p, const std::string& what) {
    const auto [paper, notPaper] = Count(p, 0, p.height - kBandHeight, kPaper);
    EXPECT_EQ(notPaper, 0) << what << ": plain paper above the band, no plan (no grid, no \"Level 1 of 1\")";
    const auto [band, text] = Count(p, p.height - kBandHeight, p.height, kBand);
    EXPECT_GT(band, static_cast<long>(p.width) * kBandHeight * 3 / 4) << what << ": the status band";
    EXPECT_GT(text, 100) << what << ": the band's text";
}

// Four times a click and at once a drag of a chair (press, two moves, release): each acts
// whole although all of it reaches the program within one frame; the chair is selected and
// moved two metres east, and its line says so.
TEST(MainWindowSlowFrames, AClickAndADragWithinOneFrameEachAct) {
    DisplayedProgram run;
    WriteHome(run.tree.App() / "Homes" / "Chairs.home", 0);
    ASSERT_TRUE(run.Start("Chairs.home"));
    std::size_t from = run.WaitFor("the home's missing parts are downloaded");
    if (from != std::string::npos) from = run.WaitFor(kvr_program_testing::kTakesInputLine, from);
    ASSERT_NE(from, std::string::npos) << run.Out();
    for (const Chair& chair : kChairs) {
        SCOPED_TRACE(chair.name);
        const std::string x = std::to_string(chair.ScreenX());
        const std::string acts =
            Replace("xdotool mousemove --window %W %X 450 click 1 mousedown 1 mousemove --window %W %X1 450 "
                    "mousemove --window %W %X2 450 mouseup 1",
                    "%W", run.window);
        const std::string command = Replace(Replace(Replace(acts, "%X1", std::to_string(chair.ScreenX() + 40)), "%X2",
                                                    std::to_string(chair.ScreenX() + 80)),
                                            "%X", x);
        // The program stands still while the user acts: it gets everything in its next frame.
        kill(run.program->id(), SIGSTOP);
        const auto [code, said] = run.Sh(command);
        kill(run.program->id(), SIGCONT);
        EXPECT_EQ(code, 0) << command << ": " << said;
        // The program's first line about the acts names the click (a frame that took the
        // acts as one press would name the press where the drag ended), and the drag's line
        // comes after the press that began it.
        const std::size_t click = run.WaitFor("click at (", from);
        ASSERT_NE(click, std::string::npos) << run.Out();
        const std::string pressed = "click at (" + x + ", 450): selected " + chair.name;
        ASSERT_EQ(run.Out().substr(click, run.Out().find('\n', click) - click), pressed);
        const std::size_t press = run.WaitFor(pressed, click + 1);
        ASSERT_NE(press, std::string::npos) << run.Out();
        const std::size_t drag = run.WaitFor("dragged ", press);
        ASSERT_NE(drag, std::string::npos) << run.Out();
        EXPECT_EQ(run.Out().substr(drag, run.Out().find('\n', drag) - drag),
                  "dragged " + chair.name + " to (" + Fixed(chair.x + 2.0) + ", 2.00)");
        from = drag + 1;
    }
}

// A home that takes more than a second to load says so while it loads: the window shows the
// status band with what was read so far over plain paper, and a line says it; once the home
// is whole the window shows its plan, without the band.
TEST(MainWindowSlowFrames, AHomeThatTakesLongToLoadSaysSo) {
    DisplayedProgram run;
    const fs::path home = run.tree.App() / "Homes" / "Big.home";
    WriteHome(home, 100'000);
    ASSERT_TRUE(run.Start("Big.home"));
    const std::string loading = "loading the home " + home.string() + ": ";
    const std::size_t line = run.WaitFor(loading);
    ASSERT_NE(line, std::string::npos) << run.Out();
    EXPECT_NE(run.Out().find(" objects read so far (", line), std::string::npos) << run.Out();
    const fs::path during = run.tree.folders.root() / "during.png";
    std::string said;
    auto picture = run.Shot(during, &said);
    ASSERT_TRUE(picture) << picture.status().message;
    // (A machine fast enough to load it within a moment leaves no picture of the load.)
    if (said.find("loaded the home " + home.string()) == std::string::npos)
        ExpectTheLoadingPicture(*picture, "during the load");
    else
        std::printf("the home loaded before its picture was taken\n");

    const std::size_t loaded = run.WaitFor("loaded the home " + home.string() + " (100004 objects", line);
    ASSERT_NE(loaded, std::string::npos) << run.Out();
    // The plan, once drawn: the level at the top left, no band.
    std::optional<velmora::platform::PngPicture> after;
    velmora::testing::PollUntil(run.deadline.End(), [&] {
        auto shot = run.Shot(run.tree.folders.root() / "after.png");
        if (!shot) return false;
        const bool plan = Count(*shot, 0, 30, kPaper).second > 0 && Count(*shot, shot->height - kBandHeight, shot->height, kBand).first == 0;
        if (plan) after = std::move(*shot);
        return plan;
    }, std::chrono::milliseconds(500));
    ASSERT_TRUE(after) << "the plan was never drawn after the load\n" << run.Out();
}

// By hand (scripts/check-large-home.sh): the optimised program with a home of a million
// objects beside 16 busy loops. The load's status band and line show (the pictures are kept
// in VELMORA_LARGE_HOME_SHOTS, a picture every 3 s through the whole load: the band's text
// differs from one to the next), and four quick clicks and drags at the user's pace (press,
// two moves and release, sent by xdotool) each move their chair, the program's line about
// each within 10 s of the release (what the program takes, not xdotool).
TEST(LargeHomeByHand, AMillionObjectsBesideBusyLoops) {
    const char* binary = std::getenv("VELMORA_LARGE_HOME_PROGRAM");
    if (!binary) GTEST_SKIP() << "run by hand: scripts/check-large-home.sh";
    const int objects = std::getenv("VELMORA_LARGE_HOME_OBJECTS") ? std::atoi(std::getenv("VELMORA_LARGE_HOME_OBJECTS")) : 1'000'000;
    const fs::path shots = std::getenv("VELMORA_LARGE_HOME_SHOTS") ? std::getenv("VELMORA_LARGE_HOME_SHOTS") : "/tmp";
    DisplayedProgram run;
    const fs::path home = run.tree.App() / "Homes" / "Million.home";
    WriteHome(home, objects - 4);
    std::vector<pid_t> loops;
    for (int i = 0; i < 16; ++i)
        if (const pid_t pid = fork(); pid == 0) {
            for (volatile unsigned long n = 0;; n = n + 1) {}
        } else if (pid > 0) {
            loops.push_back(pid);
        }
    struct Stop {
        std::vector<pid_t>& loops;
        ~Stop() {
            for (pid_t pid : loops) kill(pid, SIGKILL);
            for (pid_t pid : loops) waitpid(pid, nullptr, 0);
        }
    } stop{loops};
    const auto began = std::chrono::steady_clock::now();
    const auto since = [&began] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    ASSERT_TRUE(run.Start("Million.home", binary, true));
    const std::string loading = "loading the home " + home.string() + ": ";
    const std::size_t line = run.WaitFor(loading);
    ASSERT_NE(line, std::string::npos) << run.Out();
    // Pictures of the window every few seconds until the load is over: each shows the loading
    // band, whose text (its count and seconds) differs from the last picture's.
    const std::string loadedLine = "loaded the home " + home.string();
    std::vector<uint32_t> lastBand;
    int pictures = 0, sameBand = 0;
    for (bool over = false; !over && run.deadline.Left().count() > 0;) {
        const fs::path file = shots / ("load-" + std::to_string(++pictures) + ".png");
        std::string said;
        auto picture = run.Shot(file, &said);
        ASSERT_TRUE(picture) << picture.status().message;
        over = said.find(loadedLine, line) != std::string::npos;
        if (!over) {
            ExpectTheLoadingPicture(*picture, file.filename().string());
            std::vector<uint32_t> band(picture->pixels.end() - static_cast<std::ptrdiff_t>(picture->width) * kBandHeight,
                                       picture->pixels.end());
            if (band == lastBand) ++sameBand;
            lastBand = std::move(band);
        }
        std::printf("the window during the load (%.1f s after the start): %s\n", since(), file.c_str());
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    EXPECT_EQ(sameBand, 0) << "the band moves from one picture to the next (3 s apart)";
    const std::size_t loaded = run.WaitFor(loadedLine, line);
    ASSERT_NE(loaded, std::string::npos) << run.Out();
    std::printf("loaded %.1f s after the start\n", since());
    EXPECT_NE(run.Out().find(loadedLine + " (" + std::to_string(objects) + " objects)", line), std::string::npos)
        << "every part of the home is there";
    // Both phases told, a line at least every few seconds of the load's own clock.
    const std::string told = run.Out().substr(line, loaded - line);
    EXPECT_NE(told.find(" objects read so far ("), std::string::npos) << told;
    EXPECT_NE(told.find(" objects placed ("), std::string::npos) << told;
    long last = -1;
    for (std::size_t at = told.find(loading); at != std::string::npos; at = told.find(loading, at + 1)) {
        const std::size_t end = told.find('\n', at);
        const long seconds = std::atol(told.c_str() + told.rfind(" (", end) + 2);
        if (last >= 0) EXPECT_LE(seconds - last, 7) << told.substr(at, end - at);
        last = seconds;
    }
    std::size_t from = run.WaitFor(kvr_program_testing::kTakesInputLine, loaded);
    ASSERT_NE(from, std::string::npos) << run.Out();
    std::printf("taking input %.1f s after the start\n", since());
    auto plan = run.Shot(shots / "plan.png");
    ASSERT_TRUE(plan);
    std::printf("the window once loaded: %s\n", (shots / "plan.png").c_str());
    int moved = 0;
    for (const Chair& chair : kChairs) {
        const std::string x = std::to_string(chair.ScreenX());
        const std::string command = "xdotool mousemove --window " + run.window + " " + x + " 450 click 1 mousedown 1 sleep 0.1 " +
                                    "mousemove --window " + run.window + " " + std::to_string(chair.ScreenX() + 40) + " 450 sleep 0.1 " +
                                    "mousemove --window " + run.window + " " + std::to_string(chair.ScreenX() + 80) + " 450 sleep 0.1 mouseup 1";
        const std::size_t before = run.Out().size();
        const auto start = std::chrono::steady_clock::now();
        const auto [code, said] = run.Sh(command);
        // xdotool's own run (its sleeps, and its start beside the busy loops) is not the
        // program's: what is bounded is the time from the release to the program's line.
        const auto released = std::chrono::steady_clock::now();
        EXPECT_EQ(code, 0) << said;
        const std::string dragged = "dragged " + chair.name + " to (" + Fixed(chair.x + 2.0) + ", 2.00)";
        // A drag the program lost says nothing: a minute is enough for one it took.
        const std::size_t drag = run.WaitFor(dragged, before, std::chrono::seconds(60));
        const double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
        std::printf("%s: xdotool %.2f s, the program's line %.2f s after the release: %s (%.1f s after the start)\n",
                    chair.name.c_str(), std::chrono::duration<double>(released - start).count(), answered,
                    drag == std::string::npos ? "LOST" : "moved", since());
        if (drag != std::string::npos) {
            // Beside the loops a frame of the million objects' plan takes a while, and the
            // drag's press, moves and release each take one: a few seconds, not a hang.
            EXPECT_LT(answered, 10.0) << chair.name << ": the program answered the drag late";
            ++moved;
        }
    }
    EXPECT_EQ(moved, 4) << run.Out().substr(run.Out().size() > 6000 ? run.Out().size() - 6000 : 0);
    auto end = run.Shot(shots / "moved.png");
    std::printf("the window after the drags: %s\n", (shots / "moved.png").c_str());
}

}  // namespace
