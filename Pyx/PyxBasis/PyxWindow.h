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
// data; registering the same pair twice keeps one registration.
#pragma once

#include <cstdint>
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

    const Rect& GetArea() const { return area_; }
    void SetArea(const Rect& area) {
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
    void SetCapture(bool on) { capture_ = on; }

    void RegisterWindowHook(WindowHook hook, void* user);
    // Removes the registration of this function and user data; true when found.
    bool ClearWindowHook(WindowHook hook, void* user);
    std::size_t HookCount() const { return hooks_.size(); }

    // Offers a message to the hooks. True when one consumed it; `result` is what
    // the consuming hook wrote (0 otherwise).
    bool Dispatch(const WindowMessage& message, intptr_t& result);

private:
    struct Hook {
        WindowHook fn;
        void* user;
    };
    uint32_t handle_ = 0;
    bool active_ = true;
    bool activeApp_ = true;
    Rect area_{0, 0, 1024, 768};
    Rect normalArea_{0, 0, 1024, 768};
    bool restored_ = true;
    uint32_t style_ = 0x10CF0000;  // visible, overlapped with caption, frame and buttons
    uint32_t styleApplied_ = 0;
    bool hostState_ = false;
    bool capture_ = false;
    std::vector<Hook> hooks_;
};

}  // namespace Pyx
