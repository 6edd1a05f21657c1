// Window modes and resolutions of the main window's display: switching between a
// window and full screen, choosing a window that fits the screen, and the three
// resolutions of the resolution table.
#include <algorithm>
#include <cstdint>

#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "standins/KVRRendererOriginal/KVRDisplaySelector.h"
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxControls/PyxInputDevices.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

using Pyx::PString;

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRTask");
    return client;
}

// Ordered from small to large, because the index is what SetResolution takes and SelectNextMode
// steps through. Each text is both the task's stored suffix and an option for the display
// selector.
const PString kResolutions[3] = {PString(u"-1024"), PString(u"-1280"), PString(u"-1600")};

// Frame metrics of a captioned window, as the window system reports them.
constexpr int32_t kCxBorder = 1;
constexpr int32_t kCyBorder = 1;
constexpr int32_t kCyCaption = 19;

// Signed, so that differences with window sizes can go below zero instead of wrapping round.
int32_t Width(const Pyx::VideoMode& mode) { return static_cast<int32_t>(mode.width); }
int32_t Height(const Pyx::VideoMode& mode) { return static_cast<int32_t>(mode.height); }

}  // namespace

// Any width other than 1280 and 1600 counts as the lowest resolution, so 1152 and 1920 both give
// "-1024".
PString KVRTask::ResolutionSuffixForWidth(int32_t width) {
    if (width == 1280) return kResolutions[1];
    if (width == 1600) return kResolutions[2];
    return kResolutions[0];
}

// Gives the window's area without its frame, or leaves the argument untouched when there is no
// task or OS object. A window at (100, 50) of 800 by 600 loses 3 pixels left, right and below and
// 22 above, which gives (103, 72) and 794 by 575.
void KVRTask::GetWindowArea(Pyx::Rect& area) {
    KVRTask* task = GetTask();
    if (!task || !task->os) return;
    const Pyx::Rect outer = task->os->GetWindow()->GetArea();
    area = outer;
    Pyx::Display* display = task->renderKernel ? task->renderKernel->GetDisplay() : nullptr;
    const int32_t mode = display ? display->GetCurrentScreenMode() : 0;
    // In modes 1 and 2 the whole window area counts. Without a display the mode is taken as 0 and
    // the frame is subtracted.
    if (mode == 1 || mode == 2) return;
    const int32_t left = outer.left + (kCxBorder + 2);
    const int32_t right = outer.Right() - (kCxBorder + 2);
    const int32_t top = outer.top + (kCyBorder + kCyCaption + 2);
    const int32_t bottom = outer.Bottom() - (kCxBorder + 2);
    area = Pyx::Rect{left, top, right - left, bottom - top};
}

// Finds the largest step down from the current size whose framed window fits the screen. The first
// pass stops lowering the height at 768, the second at 600. On a 1366 by 768 screen, 1024 by 768
// fails the first pass, as the frame makes it 796 high; the second reaches 988 by 732, framed 996
// by 760.
bool KVRTask::SelectWindowArea(Pyx::Rect& area) {
    Pyx::Display* display = renderKernel ? renderKernel->GetDisplay() : nullptr;
    Pyx::VideoMode screen;
    if (!display || !display->GetDefaultVideoMode(screen)) return false;
    const Pyx::Size start = display->GetWindowSize();
    for (int32_t floor : {768, 600}) {
        // Rounds up to a multiple of 4, so 1022 becomes 1024; the steps of 12 below keep it one.
        int32_t w = (start.width + 3) / 4 * 4;
        int32_t h = start.height;
        while (w > 0 && h > 0) {
            const Pyx::Size outer = Pyx::Window::CalculateWindowArea(Pyx::Size{w, h}, true);
            if (outer.width <= Width(screen) && outer.height <= Height(screen)) {
                area = Pyx::Rect{0, 0, w, h};
                return true;
            }
            // The width shrinks on every round, even once the height has reached its floor, so the
            // loop is sure to end.
            w -= 12;
            if (h > floor) h -= 12;
        }
    }
    return false;
}

bool KVRTask::SelectFullscreenMode(Pyx::VideoMode& mode) {
    Pyx::Display* display = renderKernel ? renderKernel->GetDisplay() : nullptr;
    if (!display || display->GetVideoModes().empty() || !os) return false;
    KVRDisplaySelector selector;
    return selector.SelectVideoMode(os->GetOptions(), display->GetVideoModes(), mode);
}

// The display has a new size: the task, the renderer's view port and the mouse follow,
// and the renderer hears of it.
void KVRTask::AnnounceDisplaySize(bool fullScreen) {
    // Callers must have checked the kernel and display and already changed the size, since the new
    // size is read back from the display here.
    Pyx::Display* display = renderKernel->GetDisplay();
    windowSize = display->GetWindowSize();
    KVRRenderResources::Get()->SetMainViewPortRect(Pyx::Rect{0, 0, windowSize.width, windowSize.height});
    // The bounds are inclusive, so a 1920 by 1080 display ends at 1919 and 1079. A missing mouse
    // is skipped.
    if (input && input->GetInput().GetMouse())
        input->GetInput().GetMouse()->SetBoundings(0, 0, windowSize.width - 1, windowSize.height - 1);
    // Sent last, so that a listener asking the task or the renderer's resources already finds the
    // new size.
    KVRMsgScreenResChanged payload(windowSize.width, windowSize.height, fullScreen);
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
}

void KVRTask::ToggleWindowedMode() {
    Pyx::Display* display = renderKernel ? renderKernel->GetDisplay() : nullptr;
    if (!display) return;
    Pyx::VideoMode screen, current;
    if (!display->GetDefaultVideoMode(screen) || !display->GetCurrentVideoMode(current)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Display can not return video mode");
        return;
    }
    if (display->GetCurrentScreenMode() != 0) {
        // Must come before the display leaves full screen, because SetDialogBoxMode returns at
        // once in any other screen mode.
        SetDialogBoxMode(false, false);
        Pyx::Rect area;
        if (!SelectWindowArea(area)) return;
        // Full screen is kept when its colour depth differs from that of the screen's default
        // mode.
        if (screen.bitsPerPixel != current.bitsPerPixel || !display->SetWindowArea(area)) return;
        AnnounceDisplaySize(false);
        // Centre the framed window on the screen, keeping its size.
        Pyx::Window* window = display->GetWindow();
        // The frame counts for the centring: 1884 by 1044 is 1892 by 1072 when framed, so on a
        // 1920 by 1080 screen it goes to (14, 4).
        const Pyx::Size outer = Pyx::Window::CalculateWindowArea(Pyx::Size{area.width, area.height}, true);
        Pyx::Rect placed = window->GetArea();
        placed.left = (Width(screen) - outer.width) / 2;
        placed.top = (Height(screen) - outer.height) / 2;
        window->SetArea(OnScreen(placed, screen));
        return;
    }
    Pyx::VideoMode mode;
    if (!SelectFullscreenMode(mode)) return;
    // The chosen mode never gets a deeper colour than the screen's default mode.
    mode.bitsPerPixel = std::min(mode.bitsPerPixel, screen.bitsPerPixel);
    if (!display->SetFullscreenMode(mode)) return;
    display->GetWindow()->SetArea(Pyx::Rect{0, 0, Width(mode), Height(mode)});
    AnnounceDisplaySize(true);
}

void KVRTask::SetResolution(int32_t index) {
    Pyx::Display* display = renderKernel ? renderKernel->GetDisplay() : nullptr;
    if (!display || index < 0 || index > 2 || resolutionSuffix == kResolutions[index]) return;
    Pyx::Options options;
    // These options hold nothing but the suffix, so the program's own command line has no say in
    // the mode chosen.
    options.Init(u"", kResolutions[index].View());
    KVRDisplaySelector selector;
    Pyx::VideoMode mode;
    if (selector.SelectVideoMode(options, display->GetVideoModes(), mode)) {
        const int32_t screenMode = display->GetCurrentScreenMode();
        bool accepted = false;
        if (screenMode == 0 || screenMode == 1) {
            Pyx::Rect area = display->GetWindow()->GetArea();
            area.width = Width(mode);
            area.height = Height(mode);
            // The window keeps its place while the screen holds it at the new size.
            Pyx::VideoMode screen;
            if (display->GetDefaultVideoMode(screen)) area = OnScreen(area, screen);
            accepted = display->SetWindowArea(area);
        } else {
            accepted = display->SetFullscreenMode(mode);
        }
        if (accepted) AnnounceDisplaySize(screenMode == 2);
    }
    // Taken from the size the display really has, not from the index asked for, so it stays true
    // when a change is refused.
    resolutionSuffix = ResolutionSuffixForWidth(display->GetWindowSize().width);
}

void KVRTask::SelectNextMode(bool up) {
    if (!renderKernel) return;
    int32_t index = -1;
    for (int32_t i = 0; i < 3; ++i)
        if (resolutionSuffix == kResolutions[i]) index = i;
    if (index < 0) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::SelectNextMode - Current screen resolution invalid");
        return;
    }
    // Stepping past either end gives the present index again, which SetResolution ignores.
    SetResolution(up ? std::min(index + 1, 2) : std::max(index - 1, 0));
}
