// The window sizes the programs offer on a display besides its own: a window of any of
// them can be shown on an X display whatever modes the display lists (a virtual or
// single-mode display lists only its own size). Those that fit on the display are offered,
// each with the display's own size: by the main program's display and by the launcher's
// list of resolutions, so a size one saves is one the other offers.
#pragma once

#include <array>

namespace velmora::platform {

struct WindowSize {
    int width = 0;
    int height = 0;
};

inline constexpr std::array<WindowSize, 4> kWindowSizes{{{1024, 768}, {1280, 800}, {1600, 900}, {1920, 1080}}};

}  // namespace velmora::platform
