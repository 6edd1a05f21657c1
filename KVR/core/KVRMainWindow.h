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
//
// It is the engine window's native window: a title the program sets is the bus
// window's title, and when a window on the display is attached (AttachScreen)
// title, area, show state, full screen, focus, capture and pictures reach it
// too. What the user does there comes back through FromScreen as messages
// posted to this window, the route every message takes. RunMessages runs the
// messages queued for the thread's windows and then, while the window is
// invalid (platform/WindowPaint.h), sends it WM_PAINT, as the original window
// system does once its queue is empty; a WM_PAINT no hook consumed shows the
// last picture again and validates the window. Pictures painted into the
// window's surface (BeginPaint/EndPaint) are shown in it.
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

    // Creates the bus window and gives its handle, its title and a paint surface
    // to the engine window.
    velmora::platform::Status Create(std::u16string_view title);
    // The window on the display behind this one (null detaches); not owned.
    void AttachScreen(Pyx::NativeWindow* screen) { screen_ = screen; }
    // A message from the display; `show` (an SW_ value, -1 for none) is the show
    // state the user gave the window.
    void FromScreen(uint32_t message, uint64_t wParam, int64_t lParam, int show);
    // Runs the thread's queued messages, then paints an invalid window.
    size_t RunMessages();

    // What the window system does when the user acts on the window (the session's
    // window verbs act so): it records the new state (area, show state, activity),
    // the display's window follows, and the window's messages are posted to it.
    // UserEndSession sends WM_QUERYENDSESSION and answers whether the session may end.
    void UserResize(int32_t width, int32_t height);
    void UserShow(int show);  // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
    void UserFocus(bool focus);
    bool UserEndSession();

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
    // The engine window's side of this window.
    class Native final : public Pyx::NativeWindow {
    public:
        explicit Native(KVRMainWindow& owner) : owner_(owner) {}
        void SetTitle(std::u16string_view title) override;
        void SetArea(const Pyx::Rect& area) override;
        void Show(int command) override { owner_.Show(command); }
        void SetFullScreen(bool on) override;
        void Focus() override;
        void SetCapture(bool on) override;
        void Present(const uint32_t* pixels, const Pyx::Size& size) override;
        void Repaint() override;
        bool IsOnDisplay() const override { return owner_.screen_ != nullptr; }
        Pyx::Size GetScreenSize() const override {
            return owner_.screen_ ? owner_.screen_->GetScreenSize() : Pyx::Size{0, 0};
        }

    private:
        KVRMainWindow& owner_;
    };

    int64_t Proc(const velmora::platform::WindowMessage& message);

    velmora::platform::WindowBus& bus_;
    Pyx::Window& window_;
    velmora::platform::WindowHandle handle_ = 0;
    Native native_{*this};
    Pyx::NativeWindow* screen_ = nullptr;
};
