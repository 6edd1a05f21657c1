// The X display's screen, kept apart: Xlib's macros clash with our names.
#include <X11/Xlib.h>

#include <cstdlib>

#include "compattest/SystemSources.h"

namespace velmora::compat {

DesktopInfo ReadXDesktop() {
    DesktopInfo desktop;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return desktop;
    Display* display = XOpenDisplay(name);
    if (!display) return desktop;
    int screen = DefaultScreen(display);
    desktop.ok = true;
    desktop.width = DisplayWidth(display, screen);
    desktop.height = DisplayHeight(display, screen);
    desktop.bits = DefaultDepth(display, screen);
    XCloseDisplay(display);
    return desktop;
}

}  // namespace velmora::compat
