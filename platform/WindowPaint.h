// Window painting in place of the window system's: each window that can be
// painted has a client surface (a rasterising DeviceContext the size of its
// client area) and an invalid flag. BeginPaint hands out the surface of an
// invalid or valid window (null when the window has no surface), EndPaint marks
// it painted and valid; ValidateRect marks it valid without painting. Tests and
// the window system give a window its surface and read back what was painted
// and how often a window was validated. Main thread only.
#pragma once

#include <cstdint>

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
    static bool IsInvalid(uint32_t window);
    static uint32_t PaintCount(uint32_t window);
    static uint32_t ValidateCount(uint32_t window);
    static void Reset();
};

}  // namespace velmora::platform
