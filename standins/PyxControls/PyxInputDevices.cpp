/*
 * Holds the state that the input's events leave on the keyboard and the mouse, and answers
 * questions about it. Codes are range-checked before they index an array, and the setters that
 * place the mouse clamp it into the bounds. Nothing here sends events; a caller learns the real
 * motion from the answer of MoveBy.
 */
#include "standins/PyxControls/PyxInputDevices.h"

#include <algorithm>

namespace Pyx {

bool KeyboardDevice::IsKeyPressed(int32_t code) const {
    // KeyAny (255) lies past the array, so it must be handled before the range check, which would
    // answer false.
    if (code == KeyAny)
        return std::any_of(std::begin(keys_), std::end(keys_), [](bool k) { return k; });
    return code >= 0 && code < kKeyCodeCount && keys_[code];
}

void KeyboardDevice::SetKeyPressed(int32_t code, bool pressed) {
    if (code >= 0 && code < kKeyCodeCount)
        keys_[code] = pressed;
}

void KeyboardDevice::ReleaseAll() { std::fill(std::begin(keys_), std::end(keys_), false); }

bool MouseDevice::IsButtonPressed(int32_t button) const {
    return button >= 0 && button < kButtonCodeCount && buttons_[button];
}

void MouseDevice::SetButtonPressed(int32_t button, bool pressed) {
    if (button >= 0 && button < kButtonCodeCount)
        buttons_[button] = pressed;
}

void MouseDevice::ReleaseAll() { std::fill(std::begin(buttons_), std::end(buttons_), false); }

void MouseDevice::SetBoundings(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Raising right and bottom keeps low <= high, which std::clamp requires: left 10 with right 5
    // becomes 10 to 10.
    bounds_ = Bounds{left, top, std::max(left, right), std::max(top, bottom)};
    position_ = Clamp(position_);
}

void MouseDevice::SetPosition(const Point& position) { position_ = Clamp(position); }

Point MouseDevice::MoveBy(int32_t dx, int32_t dy) {
    const Point before = position_;
    // Added in 64 bits so that a large motion cannot overflow before the clamp. From x 90 with
    // right bound 99, dx 30 gives 120, is held at 99 and answers 9.
    const int64_t x = static_cast<int64_t>(before.x) + dx;
    const int64_t y = static_cast<int64_t>(before.y) + dy;
    position_ = Point{static_cast<int32_t>(std::clamp<int64_t>(x, bounds_.left, bounds_.right)),
                      static_cast<int32_t>(std::clamp<int64_t>(y, bounds_.top, bounds_.bottom))};
    auto delta = [](int64_t to, int64_t from) {
        return static_cast<int32_t>(std::clamp<int64_t>(to - from, INT32_MIN, INT32_MAX));
    };
    return Point{delta(position_.x, before.x), delta(position_.y, before.y)};
}

bool MouseDevice::Request(int32_t request, intptr_t value) {
    if (request != RequestLock)
        return false;
    locked_ = value != 0;
    return true;
}

Point MouseDevice::Clamp(Point p) const {
    return Point{std::clamp(p.x, bounds_.left, bounds_.right), std::clamp(p.y, bounds_.top, bounds_.bottom)};
}

}  // namespace Pyx
