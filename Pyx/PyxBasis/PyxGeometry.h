// Small value types of the engine: a point, a size and a rectangle in pixels.
// A rectangle is its left-top corner and its extent (left, top, width, height).
#pragma once

#include <cstdint>

namespace Pyx {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t Right() const { return left + width; }
    int32_t Bottom() const { return top + height; }
    bool operator==(const Rect&) const = default;
};

}  // namespace Pyx
