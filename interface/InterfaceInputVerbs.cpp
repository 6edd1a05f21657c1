/*
 * Plays the steps of a scripted session that stand for a user's input, by posting window messages
 * for keys, text and mouse to the main window or by calling its User... methods. The four Play
 * functions first ask Window() for the main window and hand back its result when there is none
 * yet. A step that spans frames returns Waiting and is called again; player.clock.frame tells it
 * how far it has come, so the count has to be 0 when a step begins. A step reports to the player
 * as it finishes.
 */
#include "interface/InterfaceInputVerbs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRMainWindow.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/WindowMessages.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRRendererOriginal/KVRScreenPlacement.h"
#include "standins/PyxControls/PyxInputKeys.h"

namespace velmora::ui {

namespace {

using namespace velmora::platform;
using Kind = SessionStep::Kind;

// The steps of a drag between its press and its release.
constexpr uint32_t kDragSteps = 5;
// The frames a resize waits at most for the program to place its window (a minimised or
// covering window is not placed).
constexpr uint32_t kResizeFrames = 10;
// How many placements the renderer had made when the current resize began.
uint32_t placementsBeforeResize = 0;

// Splits a chord at its plus signs and keeps the order: "Ctrl+Z" gives the codes of Ctrl and Z.
// The loop runs while start <= size, so an empty text or a trailing plus still yields one entry,
// looked up from an empty name.
std::vector<uint32_t> VirtualKeys(const std::string& keys) {
    std::vector<uint32_t> out;
    for (std::size_t start = 0; start <= keys.size();) {
        std::size_t plus = keys.find('+', start);
        if (plus == std::string::npos) plus = keys.size();
        out.push_back(Pyx::VirtualKeyFromName(std::string_view(keys).substr(start, plus - start)));
        start = plus + 1;
    }
    return out;
}

// A point as a message carries it: 16 bits each way.
int32_t Coordinate(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, -32768, 32767)); }

std::string At(int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// The main window once the program takes input; null while the step must wait (the
// input manager ignores what comes in the program's first second), or after a failure.
KVRMainWindow* Window(Player& player, StepResult& result) {
    KVRMainWindow* window = KVRMainWindow::Get();
    if (!window) {
        result = player.Fail("the program has no main window");
        return nullptr;
    }
    KVRTask* task = GetTask();
    // Callers count their frames only after this check, so waiting here does not use up the first
    // frame of a step.
    if (!task || task->GetTimeSinceAppStartSec() == 0) {
        result = StepResult::Waiting;
        return nullptr;
    }
    return window;
}

// The messages of one mouse button; `twice` takes the place of the second press in a double click,
// as Windows sends it.
struct Button {
    uint32_t down, up, twice;
};

// "left", "double" and unknown words fall through to the left button.
Button ButtonOf(const std::string& how) {
    if (how == "right") return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    if (how == "middle") return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
    return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
}

}  // namespace

// Presses the whole chord in one frame and releases it in the next, so the keys are held across a
// frame. A key with a control character also posts that as WM_CHAR, since posted key messages
// carry no text of their own here.
StepResult PlayKey(Player& player, const SessionStep& step, float) {
    StepResult result = StepResult::Done;
    KVRMainWindow* window = Window(player, result);
    if (!window) return result;
    const std::vector<uint32_t> keys = VirtualKeys(step.texts[0]);
    if (player.clock.frame++ == 0) {
        for (uint32_t key : keys) {
            window->Post(WM_KEYDOWN, key, 0);
            if (const char16_t c = ControlCharacter(key)) window->Post(WM_CHAR, c, 0);
        }
        return StepResult::Waiting;
    }
    // Released in reverse, so modifiers outlast the key they modify: Ctrl+Z goes Ctrl down, Z
    // down, then Z up, Ctrl up.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) window->Post(WM_KEYUP, *key, 0);
    player.Report("pressed " + step.texts[0]);
    return StepResult::Done;
}

StepResult PlayType(Player& player, const SessionStep& step, float) {
    StepResult result = StepResult::Done;
    KVRMainWindow* window = Window(player, result);
    if (!window) return result;
    // One WM_CHAR goes out for each UTF-16 unit, so a character beyond 16 bits arrives as two
    // messages, its surrogate pair. No key presses go with them.
    for (char16_t unit : Pyx::Utf8ToUtf16(step.texts[0])) window->Post(WM_CHAR, unit, 0);
    player.Report("typed \"" + step.texts[0] + "\"");
    return StepResult::Done;
}

StepResult PlayMouse(Player& player, const SessionStep& step, float) {
    StepResult result = StepResult::Done;
    KVRMainWindow* window = Window(player, result);
    if (!window) return result;
    std::vector<int32_t> n;
    for (int32_t value : step.integers) n.push_back(Coordinate(value));
    // Taken after Window() succeeded, so 0 is the first frame in which messages can be posted.
    const uint32_t frame = player.clock.frame++;
    switch (step.kind) {
        case Kind::Move:
            window->Post(WM_MOUSEMOVE, 0, PointLParam(n[0], n[1]));
            player.Report("moved the mouse to " + At(n[0], n[1]));
            return StepResult::Done;
        case Kind::Click: {
            const std::string how = step.choices.empty() ? "left" : step.choices[0];
            const Button button = ButtonOf(how);
            const int64_t at = PointLParam(n[0], n[1]);
            // The move comes first so that the pointer is already at the point when the button
            // goes down. A double click posts down, up and the double-click message in this frame;
            // the last release follows in the next, as for a single click.
            if (frame == 0) {
                window->Post(WM_MOUSEMOVE, 0, at);
                window->Post(button.down, 0, at);
                if (how == "double") {
                    window->Post(button.up, 0, at);
                    window->Post(button.twice, 0, at);
                }
                return StepResult::Waiting;
            }
            window->Post(button.up, 0, at);
            player.Report((how == "double" ? "double-clicked at " : "clicked the " + how + " button at ") + At(n[0], n[1]));
            return StepResult::Done;
        }
        case Kind::Drag: {
            if (frame == 0) {
                window->Post(WM_MOUSEMOVE, 0, PointLParam(n[0], n[1]));
                window->Post(WM_LBUTTONDOWN, 0, PointLParam(n[0], n[1]));
                return StepResult::Waiting;
            }
            // Frame 0 presses, frames 1 to 5 move, frame 6 releases.
            if (frame <= kDragSteps) {
                // Multiplying before dividing keeps the fractions: from 100 to 200 the frames give
                // 120, 140, 160, 180 and 200, so the last move lands exactly on the end point.
                const int32_t x = n[0] + (n[2] - n[0]) * static_cast<int32_t>(frame) / static_cast<int32_t>(kDragSteps);
                const int32_t y = n[1] + (n[3] - n[1]) * static_cast<int32_t>(frame) / static_cast<int32_t>(kDragSteps);
                // (16-bit points: the products stay within 32 bits.)
                window->Post(WM_MOUSEMOVE, 0, PointLParam(x, y));
                return StepResult::Waiting;
            }
            window->Post(WM_LBUTTONUP, 0, PointLParam(n[2], n[3]));
            player.Report("dragged from " + At(n[0], n[1]) + " to " + At(n[2], n[3]));
            return StepResult::Done;
        }
        default: {  // Kind::Wheel
            // The message holds the turn in a signed 16-bit field. With WHEEL_DELTA at 120 the
            // limit is 273 steps, a delta of 32760; one more would overflow and change sign. No
            // number given means one step.
            const int32_t steps = std::min(step.integers.empty() ? 1 : step.integers[0], 32767 / WHEEL_DELTA);
            const int32_t delta = (step.choices[0] == "up" ? 1 : -1) * steps * WHEEL_DELTA;
            // The wheel's position is on the screen.
            const Pyx::Point mouse = GetTask()->GetInputManager() ? GetTask()->GetInputManager()->GetMousePosition()
                                                                  : Pyx::Point{};
            // The window's corner is added to the mouse position: (50, 40) in a window at (200,
            // 100) is posted as (250, 140). Without a core or OS the corner counts as (0, 0).
            const Pyx::Rect area = GetCore() && GetCore()->GetOS() ? GetCore()->GetOS()->GetWindow()->GetArea()
                                                                     : Pyx::Rect{};
            // The delta goes through uint16_t before the shift so that a negative one does not
            // spread its sign over the upper bits: two steps down, -240, become 0xFF10 in the high
            // word.
            window->Post(WM_MOUSEWHEEL, static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16,
                         PointLParam(area.left + mouse.x, area.top + mouse.y));
            player.Report("turned the wheel " + step.choices[0] + " " + Count(static_cast<std::size_t>(steps), "step"));
            return StepResult::Done;
        }
    }
}

StepResult PlayWindow(Player& player, const SessionStep& step, float) {
    StepResult result = StepResult::Done;
    KVRMainWindow* window = Window(player, result);
    if (!window) return result;
    if (step.kind == Kind::Resize) {
        if (step.integers[0] == 0 || step.integers[1] == 0)
            return player.Fail("resize: a window needs a width and a height above 0");
        const int32_t width = Coordinate(step.integers[0]), height = Coordinate(step.integers[1]);
        // The program answers the new size by placing its window (its settings' size, never
        // larger than the screen): the step tells the size the window has once that is done.
        if (player.clock.frame++ == 0) {
            // Read before UserResize, so that a placement made during that call is counted too.
            placementsBeforeResize = KVRScreenPlacement::Get()->GetPlacements();
            window->UserResize(width, height);
            return StepResult::Waiting;
        }
        // Ends at the first new placement, or at the tenth call without one; the step then still
        // succeeds and tells the size the window has.
        if (KVRScreenPlacement::Get()->GetPlacements() == placementsBeforeResize && player.clock.frame < kResizeFrames)
            return StepResult::Waiting;
        const Pyx::Rect area = GetCore() && GetCore()->GetOS() ? GetCore()->GetOS()->GetWindow()->GetArea() : Pyx::Rect{};
        const std::string asked = std::to_string(width) + "x" + std::to_string(height);
        const std::string now = std::to_string(area.width) + "x" + std::to_string(area.height);
        player.Report(now == asked ? "sized the window to " + asked
                                   : "asked the window to be " + asked + "; the program made it " + now);
        return StepResult::Done;
    }
    const std::string& action = step.choices[0];
    if (action == "focus" || action == "blur") {
        window->UserFocus(action == "focus");
    } else if (action == "minimise" || action == "maximise" || action == "restore") {
        window->UserShow(action == "minimise" ? SW_SHOWMINIMIZED : action == "maximise" ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    } else if (action == "close") {
        window->Post(WM_CLOSE, 0, 0);
    } else {  // end-session
        // Returns early because the program's answer is itself the report; the other actions share
        // the line below.
        player.Report(window->UserEndSession() ? "the end of the session: the program lets it end"
                                               : "the end of the session: the program keeps it from ending");
        return StepResult::Done;
    }
    player.Report("window: " + action);
    return StepResult::Done;
}

}  // namespace velmora::ui
