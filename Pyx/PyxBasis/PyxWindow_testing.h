// Tests only: a native window on a display that keeps nothing of its own, for tests whose
// engine window must be shown on a display (the default answers of Pyx::NativeWindow).
#pragma once

#include "Pyx/PyxBasis/PyxWindow.h"

namespace Pyx::testing {

class QuietNativeWindow : public Pyx::NativeWindow {
public:
    void SetTitle(std::u16string_view) override {}
    void SetArea(const Pyx::Rect&) override {}
    void Show(int) override {}
    void SetFullScreen(bool) override {}
    void Focus() override {}
    void SetCapture(bool) override {}
    void Present(const uint32_t*, const Pyx::Size&) override {}
    void Repaint() override {}
};

}  // namespace Pyx::testing
