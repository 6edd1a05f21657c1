/*
 * Joins one SDL window to one engine window, in both directions. Events come in through Poll,
 * which hands each one with the window's position to the translator; the translator updates the
 * engine window's record and appends messages to a list for the caller. Commands go out through
 * the overrides, which call SDL directly. The open window and the video flag are shared by the
 * whole process: Open sets both, and the destructor clears only the window, so a later Open goes
 * straight to making a window.
 */
#include "platform/screen/ScreenWindow.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/WindowMessages.h"

namespace velmora::platform {

namespace {

struct KeyRow {
    SDL_Scancode scancode;
    uint32_t vk;
};

// Keys outside the runs that VirtualKey computes. Scan codes name places on the keyboard, not
// characters, so the punctuation keys get the same virtual key whatever layout the user types
// with.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},       {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},     {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},      {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},  {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},    {SDL_SCANCODE_RETURN, VK_RETURN},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},     {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},         {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},     {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_DELETE, VK_DELETE},       {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_END, VK_END},             {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},       {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_DOWN, VK_DOWN},           {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},         {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_PLUS, VK_ADD},         {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},   {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDL_SCANCODE_KP_ENTER, VK_SEPARATOR},  {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},   {SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},           {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL},      {SDL_SCANCODE_RCTRL, VK_RCONTROL},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT},       {SDL_SCANCODE_RSHIFT, VK_RSHIFT},
    {SDL_SCANCODE_LALT, VK_LMENU},          {SDL_SCANCODE_RALT, VK_RMENU},
};

void Emit(std::vector<ScreenEvent>& out, uint32_t message, uint64_t wParam, int64_t lParam, int show = -1) {
    out.push_back(ScreenEvent{message, wParam, lParam, show});
}

// SDL names the window in UTF-8 only (WM_NAME of type UTF8_STRING), which tools that
// find windows by their title do not read: the window also gets the standard form,
// Latin-1 text, or compound text for other characters.
void NameForTools(SDL_Window* sdl, const std::string& title) {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the struct the caller was built with, so it
    // must be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty name{};
    // The result is 0 when all was converted, a positive count of characters that Latin-1 lacks,
    // or a negative error. "Café" gives 0; a title in Greek gives a positive count and goes on to
    // compound text.
    int unconverted = Xutf8TextListToTextProperty(info.info.x11.display, list, 1, XStringStyle, &name);
    if (unconverted != Success) {
        // A positive result has still allocated a value, which the second conversion would
        // overwrite and leak. After a negative one there is nothing to free.
        if (unconverted > 0) XFree(name.value);
        // Only an error gives up here: a name with a few characters replaced is still set.
        if (Xutf8TextListToTextProperty(info.info.x11.display, list, 1, XCompoundTextStyle, &name) < Success) return;
    }
    XSetWMName(info.info.x11.display, info.info.x11.window, &name);
    XFree(name.value);
    // Xlib keeps requests in a buffer; without the flush the name could wait there until some
    // later call sends it.
    XFlush(info.info.x11.display);
}

SDL_Window* windowOpen = nullptr;  // one window on the display at a time
// SDL's video, once started, stays up until the process ends: closing it would
// unload the X client libraries, and what they keep could then no longer be told
// apart from the program's own memory.
bool videoStarted = false;

}  // namespace

// Letters, digits, function keys and keypad digits run in the same order on both sides, so an
// offset is enough: SDL_SCANCODE_C is two past A and gives 'C'. Zero is handled apart in both
// digit runs, because SDL places it after 9 while the virtual keys place it before 1. Thus keypad
// 3 is VK_NUMPAD0 + 1 + 2.
uint32_t ScreenTranslator::VirtualKey(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + static_cast<uint32_t>(scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + static_cast<uint32_t>(scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + static_cast<uint32_t>(scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD0 + 1 + static_cast<uint32_t>(scancode - SDL_SCANCODE_KP_1);
    if (scancode == SDL_SCANCODE_KP_0) return VK_NUMPAD0;
    for (const KeyRow& row : kKeys)
        if (row.scancode == scancode) return row.vk;
    return 0;
}

// Records the new state in the engine window, then emits WM_SIZE. The restored flag is set before
// the area, so SystemMoved already runs under the new state. Minimising records no area: its 0 by
// 0 would replace the window's real size.
void ScreenTranslator::Size(uint64_t how, int32_t width, int32_t height, const Pyx::Point& position, int show,
                            std::vector<ScreenEvent>& out) {
    window_.SetRestored(how == SIZE_RESTORED);
    if (how != SIZE_MINIMIZED) window_.SystemMoved(Pyx::Rect{position.x, position.y, width, height});
    const QueuedMessage m = SizeMessage(how, width, height);
    Emit(out, m.message, m.wParam, m.lParam, show);
}

void ScreenTranslator::Translate(const SDL_Event& e, const Pyx::Point& position, std::vector<ScreenEvent>& out) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const uint32_t vk = VirtualKey(e.key.keysym.scancode);
        // An unnamed key sends nothing, neither on its press nor on its release.
        if (vk == 0) return;
        const bool down = e.type == SDL_KEYDOWN;
        Emit(out, down ? WM_KEYDOWN : WM_KEYUP, vk, down && e.key.repeat ? kKeyWasDown : 0);
        // SDL's text events leave out control characters, so Return, Tab and the like get their
        // WM_CHAR here, right after the key's own message and again on each repeat.
        if (down)
            if (const char16_t c = ControlCharacter(vk)) Emit(out, WM_CHAR, c, 0);
        return;
    }
    case SDL_TEXTINPUT: {
        // The length is bounded by the event's fixed array. A character beyond 16 bits becomes two
        // WM_CHAR messages, one for each half of its surrogate pair.
        const std::u16string text = Pyx::Utf8ToUtf16(std::string_view(e.text.text, strnlen(e.text.text, sizeof e.text.text)));
        for (char16_t c : text) Emit(out, WM_CHAR, c, 0);
        return;
    }
    case SDL_MOUSEMOTION:
        // Kept for the wheel, whose message needs a position that is not read from the wheel
        // event.
        mouse_ = Pyx::Point{e.motion.x, e.motion.y};
        Emit(out, WM_MOUSEMOVE, 0, PointLParam(e.motion.x, e.motion.y));
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // SDL counts the clicks of a quick run, so only the second is a double click; a third
        // arrives with 3 and is sent as a plain press.
        const bool twice = down && e.button.clicks == 2;
        uint32_t message = 0;
        uint64_t wParam = 0;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT: message = down ? (twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: message = down ? (twice ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: message = down ? (twice ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP; break;
        case SDL_BUTTON_X1:
        case SDL_BUTTON_X2:
            message = down ? (twice ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN) : WM_XBUTTONUP;
            // Both extra buttons share one message, and the high word of wParam tells them apart.
            wParam = static_cast<uint64_t>(e.button.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2) << 16;
            break;
        default: return;
        }
        mouse_ = Pyx::Point{e.button.x, e.button.y};
        Emit(out, message, wParam, PointLParam(e.button.x, e.button.y));
        return;
    }
    case SDL_MOUSEWHEEL: {
        int32_t steps = e.wheel.y;
        // A flipped wheel reports the opposite sign; turning it back keeps positive steps meaning
        // away from the user.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        if (steps == 0) return;
        // The delta travels in 16 bits, so it is clamped before the cast: 300 steps of 120 make
        // 36000 and are sent as 32767. One step down is -120, or 0xFF88 in the high word; going
        // through uint16_t keeps its sign from filling the bits above.
        const int16_t delta = static_cast<int16_t>(std::clamp(steps * WHEEL_DELTA, -32768, 32767));
        // As the original window system does, the wheel's position is on the screen.
        Emit(out, WM_MOUSEWHEEL, static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16,
             PointLParam(position.x + mouse_.x, position.y + mouse_.y));
        return;
    }
    case SDL_WINDOWEVENT:
        break;
    default:
        return;
    }
    const Pyx::Rect area = window_.GetArea();
    switch (e.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (e.window.data1 == area.width && e.window.data2 == area.height) return;  // the program's own size
        // A size event does not say whether the window is maximised, so the flag kept from the
        // last maximise or restore event decides.
        Size(maximised_ ? SIZE_MAXIMIZED : SIZE_RESTORED, e.window.data1, e.window.data2, position, -1, out);
        return;
    case SDL_WINDOWEVENT_MOVED:
        // A move changes only the record and sends no message; the size is carried over from the
        // area read above.
        window_.SystemMoved(Pyx::Rect{e.window.data1, e.window.data2, area.width, area.height});
        return;
    case SDL_WINDOWEVENT_MINIMIZED:
        Size(SIZE_MINIMIZED, 0, 0, position, SW_SHOWMINIMIZED, out);
        return;
    case SDL_WINDOWEVENT_MAXIMIZED:
        maximised_ = true;
        // This event brings no size, so the message carries the last one recorded. If the size
        // event comes afterwards, it sends a second WM_SIZE with the new size.
        Size(SIZE_MAXIMIZED, area.width, area.height, position, SW_SHOWMAXIMIZED, out);
        return;
    case SDL_WINDOWEVENT_RESTORED:
        maximised_ = false;
        Size(SIZE_RESTORED, area.width, area.height, position, SW_SHOWNORMAL, out);
        return;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
        const bool gained = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        window_.SetActive(gained, gained);
        for (const QueuedMessage& m : FocusMessages(gained)) Emit(out, m.message, m.wParam, m.lParam);
        return;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        Emit(out, WM_PAINT, 0, 0);
        return;
    case SDL_WINDOWEVENT_CLOSE:
        Emit(out, WM_CLOSE, 0, 0);
        return;
    default:
        return;
    }
}

// Each failure fills `why` and leaves windowOpen null, so Open can be tried again. The new window
// is hidden until Show is called, and Open does not attach it to the engine window: SetNative is
// left to the caller.
std::unique_ptr<ScreenWindow> ScreenWindow::Open(Pyx::Window& window, std::string& why) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        why = "no display (DISPLAY is not set)";
        return nullptr;
    }
    if (windowOpen) {
        why = "the program already has a window on the display";
        return nullptr;
    }
    if (!videoStarted) {
        // The hints come before SDL_InitSubSystem because the choice of video driver is read
        // there. X11 is required since the plain window name and the system id both depend on it.
        // Click-through lets the click that focuses the window also act in it.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // The picture goes to the window as it is (no OpenGL renderer behind the
        // window's surface, which would also make a new window).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            why = std::string("the display cannot be used: ") + SDL_GetError();
            return nullptr;
        }
        videoStarted = true;
    }
    const Pyx::Rect area = window.GetArea();
    const std::string title = Pyx::Utf16ToUtf8(window.GetTitle());
    SDL_Window* sdl = SDL_CreateWindow(title.c_str(), area.left, area.top, std::max(area.width, 1),
                                       std::max(area.height, 1), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (sdl == nullptr) {
        why = std::string("the window cannot be made: ") + SDL_GetError();
        return nullptr;
    }
    windowOpen = sdl;
    NameForTools(sdl, title);
    SDL_StartTextInput();
    return std::unique_ptr<ScreenWindow>(new ScreenWindow(window, sdl));
}

ScreenWindow::~ScreenWindow() {
    // The engine window may by now hold another native window or none; only a pointer to this one
    // is cleared, so it does not dangle.
    if (window_.GetNative() == this) window_.SetNative(nullptr);
    SDL_StopTextInput();
    SDL_DestroyWindow(sdl_);
    windowOpen = nullptr;
}

SDL_Window* ScreenWindow::Current() { return windowOpen; }

// Empties SDL's queue for the whole process. Window events of other windows are skipped, and kinds
// the translator does not know, such as SDL_QUIT, are dropped here for good.
std::vector<ScreenEvent> ScreenWindow::Poll() {
    std::vector<ScreenEvent> out;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_WINDOWEVENT && event.window.windowID != SDL_GetWindowID(sdl_)) continue;
        Pyx::Point position;
        SDL_GetWindowPosition(sdl_, &position.x, &position.y);
        translator_.Translate(event, position, out);
    }
    return out;
}

uint64_t ScreenWindow::GetSystemId() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<uint64_t>(info.info.x11.window);
}

void ScreenWindow::SetTitle(std::u16string_view title) {
    const std::string text = Pyx::Utf16ToUtf8(title);
    SDL_SetWindowTitle(sdl_, text.c_str());
    // This must follow SDL's call, which writes the UTF-8 name again and would replace the form
    // set for tools.
    NameForTools(sdl_, text);
}

void ScreenWindow::SetArea(const Pyx::Rect& area) {
    // An empty area is ignored whole: the window keeps its position as well as its size.
    if (area.width <= 0 || area.height <= 0) return;
    SDL_SetWindowPosition(sdl_, area.left, area.top);
    SDL_SetWindowSize(sdl_, area.width, area.height);
}

void ScreenWindow::Show(int command) {
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(sdl_);
        return;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        // The window may still be hidden, as Open makes it, so it is shown before its state is
        // changed.
        SDL_ShowWindow(sdl_);
        SDL_MinimizeWindow(sdl_);
        return;
    case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(sdl_);
        SDL_MaximizeWindow(sdl_);
        return;
    case SW_RESTORE:
        SDL_ShowWindow(sdl_);
        SDL_RestoreWindow(sdl_);
        return;
    // Other commands, SW_SHOWNORMAL among them, only show the window and do not undo a maximised
    // or minimised state.
    default:
        SDL_ShowWindow(sdl_);
        return;
    }
}

// Desktop full screen covers the screen at its current resolution, with no change of display mode.
void ScreenWindow::SetFullScreen(bool on) { SDL_SetWindowFullscreen(sdl_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

void ScreenWindow::Focus() {
    SDL_RaiseWindow(sdl_);
    SDL_SetWindowInputFocus(sdl_);
}

// While captured, the mouse is also reported outside the window, so positions can be negative or
// beyond its size.
void ScreenWindow::SetCapture(bool on) { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

void ScreenWindow::Present(const uint32_t* pixels, const Pyx::Size& size) {
    // Fetched on each call, since SDL invalidates the surface when the window's size changes.
    SDL_Surface* screen = SDL_GetWindowSurface(sdl_);
    if (screen == nullptr || pixels == nullptr || size.width <= 0 || size.height <= 0) return;
    // Wraps the caller's pixels without copying them, with rows packed at four bytes a pixel. The
    // blit only reads them, so the cast is harmless, and they are needed only until this returns.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), size.width, size.height,
                                                              32, size.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (picture == nullptr) return;
    // Clears only when the picture leaves part of the window uncovered, as 800 by 600 does in 1024
    // by 768. A larger picture is clipped by the blit.
    if (size.width < screen->w || size.height < screen->h) SDL_FillRect(screen, nullptr, 0);
    SDL_BlitSurface(picture, nullptr, screen, nullptr);
    SDL_FreeSurface(picture);
    SDL_UpdateWindowSurface(sdl_);
}

Pyx::Size ScreenWindow::GetScreenSize() const {
    SDL_DisplayMode mode;
    const int index = SDL_GetWindowDisplayIndex(sdl_);
    // If SDL cannot tell the window's display, the first one is used; if the mode cannot be read,
    // the answer is 0 by 0.
    if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) != 0) return Pyx::Size{0, 0};
    return Pyx::Size{mode.w, mode.h};
}

// Sends the engine window's kept picture again; with null pixels or an empty size, Present does
// nothing.
void ScreenWindow::Repaint() { Present(window_.GetPresented().data(), window_.GetPresentedSize()); }

}  // namespace velmora::platform
