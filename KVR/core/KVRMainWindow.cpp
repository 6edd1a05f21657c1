/*
 * Joins a bus window, the engine window and an optional display window. Program requests go
 * outwards through the nested native object to the bus and the attached display. User actions go
 * the other way: they update the recorded state, then post messages, which RunMessages pumps and
 * Proc offers to the engine's hooks before giving a default answer. Create must succeed first,
 * since with a handle of 0 nothing can be posted.
 */
#include "KVR/core/KVRMainWindow.h"

#include "platform/WindowMessages.h"
#include "platform/WindowPaint.h"

namespace {
KVRMainWindow* mainWindow = nullptr;
}  // namespace

using namespace velmora::platform;

KVRMainWindow::KVRMainWindow(WindowBus& bus, Pyx::Window& window) : bus_(bus), window_(window) {}

KVRMainWindow::~KVRMainWindow() {
    // The engine window may have been given another native window since; only our own is taken
    // away, because it dies with this object.
    if (window_.GetNative() == &native_)
        window_.SetNative(nullptr);
    if (handle_ != 0) {
        WindowPaintState::SetSurface(handle_, Pyx::Size{0, 0});
        bus_.DestroyWindow(handle_);
    }
    if (mainWindow == this)
        mainWindow = nullptr;
}

Status KVRMainWindow::Create(std::u16string_view title) {
    // The callback holds this object's address, so the object must stay in place until the bus
    // window is destroyed.
    auto created = bus_.CreateWindow(u"PYX", title, [this](const WindowMessage& m) { return Proc(m); });
    if (!created)
        return created.status();
    handle_ = *created;
    window_.SetHandle(handle_);
    // Attached after handle_ is set and before the title, so the title call below can reach the
    // bus window through the native object.
    window_.SetNative(&native_);
    window_.SetTitle(title);
    const Pyx::Rect area = window_.GetArea();
    WindowPaintState::SetSurface(handle_, Pyx::Size{area.width, area.height});
    WindowPaintState::SetPresenter(handle_, [this](const DeviceContext& dc) {
        window_.Present(dc.GetPixels().data(), Pyx::Size{dc.GetWidth(), dc.GetHeight()});
    });
    mainWindow = this;
    return Status::Ok();
}

void KVRMainWindow::FromScreen(uint32_t message, uint64_t wParam, int64_t lParam, int show) {
    if (handle_ == 0) return;
    // Recorded before the message is queued, so a hook that later handles the message already
    // finds the new show state.
    if (show >= 0) bus_.ShowWindow(handle_, show);  // what the user did: recorded, not done again
    Post(message, wParam, lParam);
}

size_t KVRMainWindow::RunMessages() {
    size_t ran = bus_.Pump();
    // Painting waits until the queue has been pumped and counts as one more message: 3 pumped plus
    // a paint gives 4.
    if (handle_ != 0 && WindowPaintState::IsInvalid(handle_)) {
        bus_.SendMessage(handle_, WM_PAINT, 0, 0);
        ++ran;
    }
    return ran;
}

void KVRMainWindow::UserResize(int32_t width, int32_t height) {
    if (handle_ == 0 || width <= 0 || height <= 0) return;
    const Pyx::Rect area = window_.GetArea();
    // Only the size changes: an area at 10,20 resized to 800 by 600 becomes 10,20,800,600. The
    // paint surface follows when the WM_SIZE posted below reaches Proc and no hook consumes it.
    const Pyx::Rect sized{area.left, area.top, width, height};
    window_.SystemMoved(sized);
    if (screen_) screen_->SetArea(sized);
    const QueuedMessage m = SizeMessage(IsMaximised() ? SIZE_MAXIMIZED : SIZE_RESTORED, width, height);
    Post(m.message, m.wParam, m.lParam);
}

void KVRMainWindow::UserShow(int show) {
    if (handle_ == 0) return;
    bus_.ShowWindow(handle_, show);
    const bool restored = show != SW_SHOWMINIMIZED && show != SW_SHOWMAXIMIZED;
    // The engine window returns to its normal area before the size is read below, so WM_SIZE
    // carries the normal size with SIZE_RESTORED.
    if (restored && !window_.IsRestored()) {
        window_.SetRestored(true);
        window_.SystemMoved(window_.GetNormalArea());
    }
    window_.SetRestored(restored);
    if (screen_) screen_->Show(show);
    const Pyx::Rect area = window_.GetArea();
    const uint64_t how = show == SW_SHOWMINIMIZED ? SIZE_MINIMIZED : show == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED;
    const QueuedMessage m = SizeMessage(how, area.width, area.height);
    Post(m.message, m.wParam, m.lParam);
}

void KVRMainWindow::UserFocus(bool focus) {
    if (handle_ == 0) return;
    window_.SetActive(focus, focus);
    if (screen_ && focus) screen_->Focus();
    for (const QueuedMessage& m : FocusMessages(focus)) Post(m.message, m.wParam, m.lParam);
}

// Sent, not posted, because the answer is needed at once. If no hook consumes the message, Proc
// answers 1, hence true; without a bus window the answer is false.
bool KVRMainWindow::UserEndSession() {
    return handle_ != 0 && bus_.SendMessage(handle_, WM_QUERYENDSESSION, 0, 0) != 0;
}

void KVRMainWindow::Native::SetTitle(std::u16string_view title) {
    if (owner_.handle_ != 0) owner_.bus_.SetWindowText(owner_.handle_, title);
    if (owner_.screen_) owner_.screen_->SetTitle(title);
}

void KVRMainWindow::Native::SetArea(const Pyx::Rect& area) {
    if (owner_.handle_ != 0) WindowPaintState::SetSurface(owner_.handle_, Pyx::Size{area.width, area.height});
    if (owner_.screen_) owner_.screen_->SetArea(area);
}

void KVRMainWindow::Native::SetFullScreen(bool on) {
    if (owner_.screen_) owner_.screen_->SetFullScreen(on);
}

void KVRMainWindow::Native::Focus() {
    if (owner_.screen_) owner_.screen_->Focus();
}

void KVRMainWindow::Native::SetCapture(bool on) {
    if (owner_.screen_) owner_.screen_->SetCapture(on);
}

void KVRMainWindow::Native::Present(const uint32_t* pixels, const Pyx::Size& size) {
    if (owner_.screen_) owner_.screen_->Present(pixels, size);
}

void KVRMainWindow::Native::Repaint() {
    if (owner_.screen_) owner_.screen_->Repaint();
}

KVRMainWindow* KVRMainWindow::Get() { return mainWindow; }

bool KVRMainWindow::Post(uint32_t message, uint64_t wParam, int64_t lParam) {
    return handle_ != 0 && bus_.PostMessage(handle_, message, wParam, lParam);
}

bool KVRMainWindow::IsMaximised() const {
    const auto info = bus_.GetWindowInfo(handle_);
    return info && info->show == SW_SHOWMAXIMIZED;
}

bool KVRMainWindow::Show(int command) {
    if (handle_ == 0 || !bus_.ShowWindow(handle_, command))
        return false;
    if (screen_)
        screen_->Show(command);
    const auto info = bus_.GetWindowInfo(handle_);
    const bool restored = !info || (info->show != SW_SHOWMAXIMIZED && info->show != SW_SHOWMINIMIZED);
    // Saved before the flag is overwritten, because only a change from maximised or minimised to
    // restored moves the window; showing an already restored window leaves its area alone.
    const bool wasRestored = window_.IsRestored();
    window_.SetRestored(restored);
    if (restored && !wasRestored)
        window_.SetArea(window_.GetNormalArea());  // back where it was
    return true;
}

KVRWindowPlacement KVRMainWindow::GetPlacement() const {
    const auto info = bus_.GetWindowInfo(handle_);
    return KVRWindowPlacement{info ? info->show : SW_SHOWNORMAL, window_.GetNormalArea()};
}

KVRWindowPlacement KVRMainWindow::PlacementOf(const Pyx::Window& window) {
    if (mainWindow != nullptr && &mainWindow->window_ == &window)
        return mainWindow->GetPlacement();
    KVRWindowPlacement placement{SW_SHOWNORMAL, window.GetNormalArea()};
    // If the handle, directory or record is lacking, the placement keeps SW_SHOWNORMAL.
    if (window.GetHandle() != 0)
        if (auto directory = WindowDirectory::Open())
            if (auto record = directory->Lookup(window.GetHandle()))
                placement.show = record->show;
    return placement;
}

int64_t KVRMainWindow::Proc(const WindowMessage& message) {
    Pyx::WindowMessage engine{message.window, message.message, static_cast<uintptr_t>(message.wParam),
                              static_cast<intptr_t>(message.lParam)};
    // Declared outside the if block because engine.lParam holds its address during Dispatch.
    KVRCopyData copy{};
    if (message.message == WM_COPYDATA) {
        copy = KVRCopyData{message.copyDataTag, static_cast<uint32_t>(message.copyData.size()),
                           message.copyData.empty() ? nullptr : message.copyData.data()};
        engine.lParam = reinterpret_cast<intptr_t>(&copy);
    }
    intptr_t result = 0;
    if (window_.Dispatch(engine, result))
        return result;
    // A zero width or height keeps the old surface. The width is in the low word: 0x02580320 gives
    // 800 by 600.
    if (message.message == WM_SIZE && LoWord(message.lParam) != 0 && HiWord(message.lParam) != 0)
        WindowPaintState::SetSurface(handle_, Pyx::Size{LoWord(message.lParam), HiWord(message.lParam)});
    // Without this the window would stay invalid and RunMessages would send WM_PAINT again on its
    // next call.
    if (message.message == WM_PAINT)
        ValidateRect(handle_, nullptr);  // the engine window has shown its picture again
    return message.message == WM_QUERYENDSESSION ? 1 : 0;
}
