// The engine's view of the application's main window: a 32-bit handle, whether
// it is the active window of the active application, its client area, the host
// state (the window hosts a display that covers the screen), its style, mouse
// capture, and a chain of window hooks.
//
// Besides its current area the window keeps its normal area, the area it has
// when it is neither maximised nor minimised: every SetArea while the window is
// restored moves both; while it is not (SetRestored(false): maximised or
// minimised) only the current area changes.
//
// Every message the window receives is first offered to the hooks in the order
// they were registered; the first hook that returns true consumes the message
// and the rest are not asked. A hook is identified by its function and user
// data; registering the same pair twice keeps one registration. A message no
// hook consumed goes on to the window's own processing: its readers (the input
// system reads its key, character, mouse and focus messages there), and for
// WM_PAINT the last presented picture is shown again.
//
// On a display the window has a native window (SetNative, not owned): then the
// title, the area, the show state, full screen, focus, capture and presented
// pictures reach the screen. Without one the window is off-screen and keeps the
// same state. The window system records what the user changed (SystemMoved,
// SetActive) before it sends the matching message, so the hooks see the new
// state. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"

namespace Pyx {

struct WindowMessage {
    uint32_t window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Returns true when it consumed the message. It may write the message's result.
using WindowHook = bool (*)(void* user, const WindowMessage* message, intptr_t& result);
// Sees every message no hook consumed.
using WindowReader = void (*)(void* user, const WindowMessage& message);

// What shows the window on a display. Pictures are 32-bit 0xAARRGGBB pixels,
// rows top-down, `size.width` pixels a row.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual void SetTitle(std::u16string_view title) = 0;
    // The client area on the screen.
    virtual void SetArea(const Rect& area) = 0;
    // A show command (SW_ values: hide, show, minimise, maximise, restore).
    virtual void Show(int command) = 0;
    virtual void SetFullScreen(bool on) = 0;
    virtual void Focus() = 0;
    virtual void SetCapture(bool on) = 0;
    virtual void Present(const uint32_t* pixels, const Size& size) = 0;
    // Shows the last presented picture again (the screen lost it).
    virtual void Repaint() = 0;
    // Whether a display shows the window (otherwise the window system keeps it off-screen).
    virtual bool IsOnDisplay() const { return true; }
    // The size of the screen the window is on; empty when unknown.
    virtual Size GetScreenSize() const { return Size{0, 0}; }
};

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    uint32_t GetHandle() const { return handle_; }
    void SetHandle(uint32_t handle) { handle_ = handle; }

    bool IsActive() const { return active_; }
    bool IsActiveApp() const { return activeApp_; }
    void SetActive(bool active, bool activeApp) {
        active_ = active;
        activeApp_ = activeApp;
    }

    const std::u16string& GetTitle() const { return title_; }
    void SetTitle(std::u16string_view title);

    const Rect& GetArea() const { return area_; }
    // Moves the window (on the screen too).
    void SetArea(const Rect& area);
    // The window system moved or sized the window (the user did): recorded only.
    void SystemMoved(const Rect& area) {
        area_ = area;
        if (restored_) normalArea_ = area;
    }
    const Rect& GetNormalArea() const { return normalArea_; }
    bool IsRestored() const { return restored_; }
    void SetRestored(bool restored) { restored_ = restored; }
    // Outer size of a window whose client area has `client` size; with `framed`
    // the border and caption are added.
    static Size CalculateWindowArea(const Size& client, bool framed);

    // The window's style bits (WS_VISIBLE 0x10000000, WS_CLIPCHILDREN 0x02000000...);
    // ApplyStyle makes the frame take the style (counted, as the window system redraws it).
    uint32_t GetStyle() const { return style_; }
    void SetStyle(uint32_t style) { style_ = style; }
    void ApplyStyle() { ++styleApplied_; }
    uint32_t GetStyleApplications() const { return styleApplied_; }

    bool GetHostState() const { return hostState_; }
    void SetHostState(bool on) { hostState_ = on; }

    bool HasCapture() const { return capture_; }
    void SetCapture(bool on);

    // Show commands (SW_ values) and full screen reach the screen; the show
    // state itself is the window system's record (KVRMainWindow).
    void Show(int command);
    bool IsFullScreen() const { return fullScreen_; }
    void SetFullScreen(bool on);
    // Asks for the keyboard focus.
    void Focus();

    // Shows a picture in the window and keeps it for repainting. False when it
    // is no picture (null, or an empty size).
    bool Present(const uint32_t* pixels, const Size& size);
    const std::vector<uint32_t>& GetPresented() const { return presented_; }
    const Size& GetPresentedSize() const { return presentedSize_; }
    uint32_t GetPresentCount() const { return presents_; }

    NativeWindow* GetNative() const { return native_; }
    bool IsOnDisplay() const { return native_ && native_->IsOnDisplay(); }
    Size GetScreenSize() const { return IsOnDisplay() ? native_->GetScreenSize() : Size{0, 0}; }
    void SetNative(NativeWindow* native) { native_ = native; }

    void RegisterWindowHook(WindowHook hook, void* user);
    // Removes the registration of this function and user data; true when found.
    bool ClearWindowHook(WindowHook hook, void* user);
    std::size_t HookCount() const { return hooks_.size(); }

    void AddMessageReader(WindowReader reader, void* user);
    bool RemoveMessageReader(WindowReader reader, void* user);

    // Offers a message to the hooks, then (when none consumed it) to the
    // window's own processing. True when a hook consumed it; `result` is what
    // the consuming hook wrote (0 otherwise).
    bool Dispatch(const WindowMessage& message, intptr_t& result);

private:
    struct Hook {
        WindowHook fn;
        void* user;
    };
    struct Reader {
        WindowReader fn;
        void* user;
    };
    void Process(const WindowMessage& message);

    uint32_t handle_ = 0;
    std::u16string title_;
    bool active_ = true;
    bool activeApp_ = true;
    Rect area_{0, 0, 1024, 768};
    Rect normalArea_{0, 0, 1024, 768};
    bool restored_ = true;
    uint32_t style_ = 0x10CF0000;  // visible, overlapped with caption, frame and buttons
    uint32_t styleApplied_ = 0;
    bool hostState_ = false;
    bool capture_ = false;
    bool fullScreen_ = false;
    std::vector<Hook> hooks_;
    std::vector<Reader> readers_;
    NativeWindow* native_ = nullptr;
    std::vector<uint32_t> presented_;
    Size presentedSize_{0, 0};
    uint32_t presents_ = 0;
};

}  // namespace Pyx
