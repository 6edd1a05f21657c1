/*
 * Keeps the window's state and passes changes on to the native window when there is one, so the
 * same calls work off-screen. Messages enter through Dispatch, which asks the hooks first and
 * hands what none consumed to Process for the readers and repainting.
 */
#include "Pyx/PyxBasis/PyxWindow.h"

#include <algorithm>

namespace Pyx {

namespace {
// Frame of a captioned, sizable window: borders on every side, a caption on top.
constexpr int32_t kBorder = 4;
constexpr int32_t kCaption = 20;
constexpr uint32_t kWmPaint = 0x000F;
}  // namespace

void Window::SetTitle(std::u16string_view title) {
    title_.assign(title);
    if (native_) native_->SetTitle(title_);
}

void Window::SetArea(const Rect& area) {
    // Compared before SystemMoved overwrites area_. The record is updated even for an equal area,
    // because the normal area may still differ after a restore.
    const bool moved = !(area == area_);
    SystemMoved(area);
    if (native_ && moved) native_->SetArea(area);
}

void Window::SetCapture(bool on) {
    if (native_ && on != capture_) native_->SetCapture(on);
    capture_ = on;
}

void Window::Show(int command) {
    if (native_) native_->Show(command);
}

void Window::SetFullScreen(bool on) {
    if (native_ && on != fullScreen_) native_->SetFullScreen(on);
    fullScreen_ = on;
}

void Window::Focus() {
    if (native_) native_->Focus();
}

bool Window::Present(const uint32_t* pixels, const Size& size) {
    if (!pixels || size.width <= 0 || size.height <= 0) return false;
    const uint32_t* end = pixels + static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    // A picture of the same size reuses the existing buffer. The native window is given the
    // window's own copy, not the caller's pixels.
    if (size == presentedSize_)
        std::copy(pixels, end, presented_.begin());
    else
        presented_ = std::vector<uint32_t>(pixels, end);  // a smaller picture gives the memory back
    presentedSize_ = size;
    ++presents_;
    if (native_) native_->Present(presented_.data(), presentedSize_);
    return true;
}

void Window::AddMessageReader(WindowReader reader, void* user) {
    if (!reader) return;
    for (const auto& r : readers_)
        if (r.fn == reader && r.user == user) return;
    readers_.push_back({reader, user});
}

bool Window::RemoveMessageReader(WindowReader reader, void* user) {
    auto it = std::find_if(readers_.begin(), readers_.end(),
                           [&](const Reader& r) { return r.fn == reader && r.user == user; });
    if (it == readers_.end()) return false;
    readers_.erase(it);
    return true;
}

void Window::Process(const WindowMessage& message) {
    // A reader removed during the walk is still called for this message, so its user data must
    // outlive the dispatch; one added now starts with the next message.
    const std::vector<Reader> readers = readers_;  // a reader may leave while it reads
    for (const auto& r : readers) r.fn(r.user, message);
    if (message.message == kWmPaint && native_) native_->Repaint();
}

// An 800 x 600 client area with a frame gives 808 x 628: 4 on each side, plus 20 for the caption
// in the height.
Size Window::CalculateWindowArea(const Size& client, bool framed) {
    if (!framed)
        return client;
    return Size{client.width + 2 * kBorder, client.height + 2 * kBorder + kCaption};
}

void Window::RegisterWindowHook(WindowHook hook, void* user) {
    if (!hook)
        return;
    for (const auto& h : hooks_)
        if (h.fn == hook && h.user == user)
            return;
    hooks_.push_back({hook, user});
}

bool Window::ClearWindowHook(WindowHook hook, void* user) {
    auto it = std::find_if(hooks_.begin(), hooks_.end(), [&](const Hook& h) { return h.fn == hook && h.user == user; });
    if (it == hooks_.end())
        return false;
    hooks_.erase(it);
    return true;
}

bool Window::Dispatch(const WindowMessage& message, intptr_t& result) {
    result = 0;
    // A hook may clear itself or others while it runs: walk a copy.
    std::vector<Hook> hooks = hooks_;
    for (const auto& h : hooks) {
        // A fresh result for each hook, so a value written by a hook that then declines the
        // message is dropped.
        intptr_t r = 0;
        if (h.fn(h.user, &message, r)) {
            result = r;
            return true;
        }
    }
    Process(message);
    return false;
}

}  // namespace Pyx
