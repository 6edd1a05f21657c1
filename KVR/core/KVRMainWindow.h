// The main window on the window-message bus: a bus window of class "PYX" whose
// messages are offered first to the engine window's hooks (Pyx::Window::
// Dispatch); a message no hook consumes gets the window system's default
// answer (1 for WM_QUERYENDSESSION: the session may end; 0 otherwise).
//
// Messages that carry a record pass its address in lParam, as the original
// window system does: WM_COPYDATA a KVRCopyData over the bytes that came with
// the message (they live until the hooks return); WM_WINDOWPOSCHANGING a
// KVRWindowPos, which only a sender in this process can supply.
//
// While it exists it is the process's main window (Get), through which the
// input manager posts to the window and reads its recorded show state. Main
// thread only (the thread that creates it owns the bus window).
//
// The program maximises, minimises and restores its window with Show, which
// records the show state on the bus and keeps the engine window's normal area
// while the window is maximised or minimised; restoring moves the window back
// there. GetPlacement answers both, as the window system's placement does.
#pragma once

#include <cstdint>
#include <string_view>

#include "Pyx/PyxBasis/PyxWindow.h"
#include "platform/Status.h"
#include "platform/WindowBus.h"
#include "platform/WindowMessages.h"

struct KVRCopyData {
    uint64_t tag;
    uint32_t size;
    const void* data;
};

struct KVRWindowPos {
    uint32_t window;
    int32_t x, y, cx, cy;
    uint32_t flags;
};
constexpr uint32_t kSwpNoSize = 0x0001;

// A window's placement: its show state (SW_SHOWNORMAL, SW_SHOWMINIMIZED,
// SW_SHOWMAXIMIZED) and its normal position, the area it has when it is neither
// maximised nor minimised.
struct KVRWindowPlacement {
    int show = velmora::platform::SW_SHOWNORMAL;
    Pyx::Rect normal;
};

class KVRMainWindow {
public:
    KVRMainWindow(velmora::platform::WindowBus& bus, Pyx::Window& window);
    ~KVRMainWindow();
    KVRMainWindow(const KVRMainWindow&) = delete;
    KVRMainWindow& operator=(const KVRMainWindow&) = delete;

    // Creates the bus window and gives its handle to the engine window.
    velmora::platform::Status Create(std::u16string_view title);

    // The main window of the process, or null.
    static KVRMainWindow* Get();

    velmora::platform::WindowBus& GetBus() { return bus_; }
    velmora::platform::WindowHandle GetHandle() const { return handle_; }
    bool Post(uint32_t message, uint64_t wParam, int64_t lParam);
    bool IsMaximised() const;
    // Shows the window as `command` (an SW_ value) asks; false when the bus
    // window is gone.
    bool Show(int command);
    KVRWindowPlacement GetPlacement() const;
    // The placement of the engine window `window`: the main window's when
    // `window` is its engine window, else the show state the window directory
    // records for its handle and its normal area.
    static KVRWindowPlacement PlacementOf(const Pyx::Window& window);

private:
    int64_t Proc(const velmora::platform::WindowMessage& message);

    velmora::platform::WindowBus& bus_;
    Pyx::Window& window_;
    velmora::platform::WindowHandle handle_ = 0;
};
