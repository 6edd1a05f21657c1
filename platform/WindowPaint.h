// Window painting in place of the window system's: each window that can be
// painted has a client surface (a rasterising DeviceContext the size of its
// client area, made when first painted) and an invalid flag. BeginPaint hands out the surface of an
// invalid or valid window (null when the window has no surface), EndPaint marks
// it painted and valid; ValidateRect marks it valid without painting. Tests and
// the window system give a window its surface and read back what was painted
// and how often a window was validated. A window's presenter (the window system's
// window on a display) is handed each picture EndPaint completes. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "platform/DeviceContext.h"

namespace velmora::platform {

struct PaintStruct {
    DeviceContext* hdc = nullptr;
    bool erase = false;
    Pyx::Rect paint{};
};

DeviceContext* BeginPaint(uint32_t window, PaintStruct& paint);
bool EndPaint(uint32_t window, const PaintStruct& paint);
// Marks the window valid; `rect` null means the whole client area. False for a
// window without a surface.
bool ValidateRect(uint32_t window, const Pyx::Rect* rect);
bool InvalidateRect(uint32_t window, const Pyx::Rect* rect, bool erase);

class WindowPaintState {
public:
    // Gives the window a client surface of that size (invalid, white), or
    // removes it for an empty size.
    static void SetSurface(uint32_t window, const Pyx::Size& size);
    static DeviceContext* GetSurface(uint32_t window);
    // Shows what EndPaint completed (null removes). The surface's size changes keep it.
    static void SetPresenter(uint32_t window, std::function<void(const DeviceContext&)> presenter);
    static bool IsInvalid(uint32_t window);
    static uint32_t PaintCount(uint32_t window);
    static uint32_t ValidateCount(uint32_t window);
    static void Reset();
};

}  // namespace velmora::platform
