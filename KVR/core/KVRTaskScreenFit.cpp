// A window's client area brought onto a screen: made no larger than the screen, and moved
// as little as it takes for its frame to lie on it. The start's placing of the window and
// every later size the window is given use the same two steps.
#include <algorithm>
#include <cstdint>

#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "standins/PyxGfx/PyxDisplay.h"

namespace {

int32_t Width(const Pyx::VideoMode& mode) { return static_cast<int32_t>(mode.width); }
int32_t Height(const Pyx::VideoMode& mode) { return static_cast<int32_t>(mode.height); }

}  // namespace

Pyx::Rect KVRTask::FitOnScreen(Pyx::Rect area, const Pyx::VideoMode& screen) {
    area.width = std::max(1, std::min(area.width, Width(screen)));
    area.height = std::max(1, std::min(area.height, Height(screen)));
    return area;
}

// A window that grows keeps its place unless its right or bottom edge would leave the
// screen; one placed off the screen's left or top edge comes to it.
Pyx::Rect KVRTask::OnScreen(Pyx::Rect area, const Pyx::VideoMode& screen) {
    const Pyx::Size outer = Pyx::Window::CalculateWindowArea(Pyx::Size{area.width, area.height}, true);
    area.left = std::clamp(area.left, 0, std::max(0, Width(screen) - outer.width));
    area.top = std::clamp(area.top, 0, std::max(0, Height(screen) - outer.height));
    return area;
}
