// The main window on the user's display, through SDL2: the native window of an
// engine window (Pyx::NativeWindow) and the source of its window messages.
//
// Open makes a hidden, resizable window at the engine window's area and title
// when a display is there ($DISPLAY names an X server SDL can use); otherwise
// it answers null with the reason and the program stays off-screen. SDL's
// signal handlers stay off (the program has its own); its video stays up until
// the process ends (ScreenWindow.cpp says why).
//
// Poll turns what the user did since the last call into the window messages a
// window of the original window system receives, in order (ScreenTranslator):
//   keys         WM_KEYDOWN (lParam bit 30 on a repeat) / WM_KEYUP with the
//                virtual key (left and right modifiers apart), and WM_CHAR for
//                typed text (UTF-16 units) and for Return, Backspace, Tab, Escape
//   mouse        WM_MOUSEMOVE, WM_[LRMX]BUTTONDOWN/UP (a second click within the
//                system's time is WM_..DBLCLK), WM_MOUSEWHEEL (WHEEL_DELTA a step),
//                client positions in lParam
//   window       WM_SIZE (restored, maximised, minimised; the engine window's
//                area recorded first; a size the program set itself sends none),
//                WM_ACTIVATEAPP + WM_ACTIVATE + WM_SETFOCUS on focus and
//                WM_ACTIVATE + WM_ACTIVATEAPP + WM_KILLFOCUS on its loss (the
//                engine window's activity recorded first), WM_PAINT when the
//                screen lost the picture, WM_CLOSE when the window manager asks
//                the window to close.
// A change of show state (the user minimised, maximised or restored the window)
// comes with the event as `show` (an SW_ value; -1 for none).
//
// Presenting copies the picture to the window; a picture of another size than
// the window is drawn at the top left, the rest left black. Main thread only.
#pragma once

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxWindow.h"

struct SDL_Window;

namespace velmora::platform {

struct ScreenEvent {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    int show = -1;
    bool operator==(const ScreenEvent&) const = default;
};

// SDL's events as window messages, with no display needed.
class ScreenTranslator {
public:
    explicit ScreenTranslator(Pyx::Window& window) : window_(window) {}
    // `position`: the window's position on the screen (SDL's events carry only sizes).
    void Translate(const SDL_Event& event, const Pyx::Point& position, std::vector<ScreenEvent>& out);
    // The virtual key of an SDL scan code; 0 for a key the window system does not name.
    static uint32_t VirtualKey(SDL_Scancode scancode);

private:
    void Size(uint64_t how, int32_t width, int32_t height, const Pyx::Point& position, int show,
              std::vector<ScreenEvent>& out);

    Pyx::Window& window_;
    bool maximised_ = false;
    Pyx::Point mouse_{0, 0};
};

class ScreenWindow final : public Pyx::NativeWindow {
public:
    static std::unique_ptr<ScreenWindow> Open(Pyx::Window& window, std::string& why);
    ~ScreenWindow() override;
    ScreenWindow(const ScreenWindow&) = delete;
    ScreenWindow& operator=(const ScreenWindow&) = delete;

    // The window on the display, or null (main thread only).
    static SDL_Window* Current();

    std::vector<ScreenEvent> Poll();
    // The window's id on the X server.
    uint64_t GetSystemId() const;

    void SetTitle(std::u16string_view title) override;
    void SetArea(const Pyx::Rect& area) override;
    void Show(int command) override;
    void SetFullScreen(bool on) override;
    void Focus() override;
    void SetCapture(bool on) override;
    void Present(const uint32_t* pixels, const Pyx::Size& size) override;
    void Repaint() override;
    Pyx::Size GetScreenSize() const override;

private:
    ScreenWindow(Pyx::Window& window, SDL_Window* sdl) : window_(window), sdl_(sdl), translator_(window) {}

    Pyx::Window& window_;
    SDL_Window* sdl_;
    ScreenTranslator translator_;
};

}  // namespace velmora::platform
