// Test support (tests only): the built program's windows on a private X server, as a user
// meets them: shell commands run with the display (xdotool, xwininfo, import), the keyboard
// given to a window, and the program's message box found on the screen and answered with a
// click on one of its buttons. Every wait ends at the test's deadline and says on the
// test's output what it gave up on.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "platform/PngFile.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/TempDir.h"

namespace kvr_display_testing {

namespace fs = std::filesystem;
using velmora::platform::Process;
using velmora::testing::Deadline;

// Runs shell commands with the display, each within the test's deadline.
struct Shell {
    std::string display;
    fs::path scratch;
    const Deadline& deadline;
    // Runs `command` with the display; its exit code and output. A command still running at
    // the test's deadline is ended (-1).
    std::pair<int, std::string> operator()(const std::string& command) const {
        if (deadline.Passed()) return {-1, "not run: the test's own limit has passed"};
        return Run(command, deadline.Left());
    }
    // What the display holds when a wait gave up, asked even after the test's deadline (the
    // runner's margin leaves time for it): the window with the keyboard focus, and every
    // window that is shown, with its name.
    std::string State() const {
        return Run("echo \"focus: $(xdotool getwindowfocus getwindowname 2>&1) ($(xdotool getwindowfocus))\"; "
                   "for w in $(xdotool search --onlyvisible --name ''); do echo \"shown: $w $(xdotool getwindowname $w)\"; done",
                   std::chrono::seconds(10))
            .second;
    }

private:
    std::pair<int, std::string> Run(const std::string& command, std::chrono::milliseconds limit) const {
        const fs::path out = scratch / "shell.out";
        auto started = Process::Start("/bin/sh", {"-c", command + " > '" + out.string() + "' 2>&1"},
                                      Process::Options{scratch, {{"DISPLAY", display}}});
        if (!started) return {-1, started.status().message};
        auto code = started->Wait(limit);
        if (!code) started->Kill();
        return {code.value_or(-1), velmora::testing::ReadFile(out)};
    }
};

// Says on the test's output what a wait gave up on (a killed test keeps the line too).
inline void GaveUp(const Deadline& deadline, const std::string& what, const char* why) {
    std::printf("gave up waiting for %s %lld s into the test: %s\n", what.c_str(), deadline.Elapsed(), why);
}

// Gives `window` (its id as xdotool prints it) the keyboard focus and waits until the
// display says it has it, so that the keys sent next reach it.
inline ::testing::AssertionResult Focus(const Shell& sh, const std::string& window) {
    std::string focused;
    const bool took = velmora::testing::PollUntil(
        sh.deadline.End(),
        [&] {
            sh("xdotool windowfocus " + window);
            focused = sh("xdotool getwindowfocus").second;
            while (!focused.empty() && (focused.back() == '\n' || focused.back() == '\r')) focused.pop_back();
            return focused == window;
        },
        std::chrono::milliseconds(500));
    if (took) return ::testing::AssertionSuccess();
    GaveUp(sh.deadline, "the keyboard focus of window " + window, "the test's own limit");
    return ::testing::AssertionFailure() << "window " << window << " never took the focus; the display gives it to "
                                         << focused;
}

// The program's message box on the display: a window titled "Velmora" without a class
// (the main window has one). Its area, once it shows (within the test's deadline).
inline std::optional<Pyx::Rect> WaitForTheBox(const Shell& sh) {
    std::optional<Pyx::Rect> box;
    const bool shown = velmora::testing::PollUntil(
        sh.deadline.End(),
        [&] {
            const std::string tree = sh("xwininfo -root -tree").second;
            const std::size_t at = tree.find("\"Velmora\": ()");
            int w = 0, h = 0, x = 0, y = 0;
            if (at == std::string::npos || std::sscanf(tree.c_str() + at + 14, " %dx%d+%d+%d", &w, &h, &x, &y) != 4)
                return false;
            box = Pyx::Rect{x, y, w, h};
            return true;
        },
        std::chrono::milliseconds(500));
    if (!shown) GaveUp(sh.deadline, "the program's message box", "the test's own limit");
    return box;
}

// Where the box's button `index` (0 first, left to right) of its `buttons` is on the
// screen now, or nothing while the box has not drawn its buttons.
inline std::optional<Pyx::Point> TheBoxButtonAt(const Shell& sh, const Pyx::Rect& box, int index, std::size_t buttons) {
    constexpr uint32_t kButton = 0xD8D2C2;
    const fs::path shot = sh.scratch / "box.png";
    if (sh("import -window root '" + shot.string() + "'").first != 0) return std::nullopt;
    auto picture = velmora::platform::ReadPng(shot);
    if (!picture) return std::nullopt;
    const int bottom = std::min(box.top + box.height, picture->height), right = std::min(box.left + box.width, picture->width);
    for (int y = bottom - 1; y > std::max(box.top, 0); --y) {
        std::vector<std::pair<int, int>> runs;
        for (int x = std::max(box.left, 0); x < right; ++x) {
            const bool button = (picture->pixels[static_cast<std::size_t>(y) * picture->width + x] & 0xFFFFFF) == kButton;
            if (!button) continue;
            if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
            else runs.push_back({x, x});
        }
        std::erase_if(runs, [](const std::pair<int, int>& r) { return r.second - r.first < 20; });
        if (runs.size() != buttons) continue;
        const int x = (runs[static_cast<std::size_t>(index)].first + runs[static_cast<std::size_t>(index)].second) / 2;
        return Pyx::Point{x, y};
    }
    return std::nullopt;
}

// Clicks the box's button `index` (0 first, left to right): the buttons are the runs of
// their own colour across the box's middle row of buttons. A box is on the screen before
// it has drawn its buttons: the screen is looked at again until they show (within the
// test's deadline). The box's area is looked up again each time: a box that closed a
// moment ago may still have been in the window tree when `box` was found.
inline bool ClickTheBoxButton(const Shell& sh, const Pyx::Rect& box, int index, std::size_t buttons = 3) {
    std::optional<Pyx::Point> at;
    bool first = true;
    const bool drawn = velmora::testing::PollUntil(
        sh.deadline.End(),
        [&] {
            const std::optional<Pyx::Rect> now = first ? std::optional<Pyx::Rect>(box) : WaitForTheBox(sh);
            first = false;
            at = TheBoxButtonAt(sh, now.value_or(box), index, buttons);
            return at.has_value();
        },
        std::chrono::milliseconds(500));
    if (!drawn) {
        GaveUp(sh.deadline, "button " + std::to_string(index) + " of the message box", "the test's own limit");
        return false;
    }
    return sh("xdotool mousemove " + std::to_string(at->x) + " " + std::to_string(at->y) + " click 1").first == 0;
}

}  // namespace kvr_display_testing
