#include "Pyx/PyxBasis/PyxWindow.h"

#include <algorithm>

namespace Pyx {

namespace {
// Frame of a captioned, sizable window: borders on every side, a caption on top.
constexpr int32_t kBorder = 4;
constexpr int32_t kCaption = 20;
}  // namespace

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
        intptr_t r = 0;
        if (h.fn(h.user, &message, r)) {
            result = r;
            return true;
        }
    }
    return false;
}

}  // namespace Pyx
