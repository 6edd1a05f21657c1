#include "KVR/core/KVRMainWindow.h"

#include "platform/WindowMessages.h"

namespace {
KVRMainWindow* mainWindow = nullptr;
}  // namespace

using namespace velmora::platform;

KVRMainWindow::KVRMainWindow(WindowBus& bus, Pyx::Window& window) : bus_(bus), window_(window) {}

KVRMainWindow::~KVRMainWindow() {
    if (handle_ != 0)
        bus_.DestroyWindow(handle_);
    if (mainWindow == this)
        mainWindow = nullptr;
}

Status KVRMainWindow::Create(std::u16string_view title) {
    auto created = bus_.CreateWindow(u"PYX", title, [this](const WindowMessage& m) { return Proc(m); });
    if (!created)
        return created.status();
    handle_ = *created;
    window_.SetHandle(handle_);
    mainWindow = this;
    return Status::Ok();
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
    const auto info = bus_.GetWindowInfo(handle_);
    const bool restored = !info || (info->show != SW_SHOWMAXIMIZED && info->show != SW_SHOWMINIMIZED);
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
    if (window.GetHandle() != 0)
        if (auto directory = WindowDirectory::Open())
            if (auto record = directory->Lookup(window.GetHandle()))
                placement.show = record->show;
    return placement;
}

int64_t KVRMainWindow::Proc(const WindowMessage& message) {
    Pyx::WindowMessage engine{message.window, message.message, static_cast<uintptr_t>(message.wParam),
                              static_cast<intptr_t>(message.lParam)};
    KVRCopyData copy{};
    if (message.message == WM_COPYDATA) {
        copy = KVRCopyData{message.copyDataTag, static_cast<uint32_t>(message.copyData.size()),
                           message.copyData.empty() ? nullptr : message.copyData.data()};
        engine.lParam = reinterpret_cast<intptr_t>(&copy);
    }
    intptr_t result = 0;
    if (window_.Dispatch(engine, result))
        return result;
    return message.message == WM_QUERYENDSESSION ? 1 : 0;
}
