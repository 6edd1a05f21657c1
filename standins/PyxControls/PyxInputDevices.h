// Input devices of the engine's input stand-in.
//
// A device is reference counted and has a class (1 keyboard, 2 mouse) and an
// identifier. The keyboard knows which of the 108 keys are down; the mouse
// knows its 32 buttons, its position, the bounds it keeps the position in
// (left, top, right, bottom, inclusive) and whether it is locked (device
// request 9). Codes outside the state arrays answer false and change nothing.
// The input system sets the states as it delivers events (PyxInput.h).
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "standins/PyxControls/PyxInputEvents.h"

namespace Pyx {

class InputDevice : public ReferenceCount {
public:
    enum Class : int32_t { ClassKeyboard = 1, ClassMouse = 2 };

    InputDevice(int32_t deviceClass, uint32_t id) : class_(deviceClass), id_(id) {}
    int32_t GetClass() const { return class_; }
    uint32_t GetId() const { return id_; }
    // A device-specific request; false when the device does not know it.
    virtual bool Request(int32_t request, intptr_t value) { return false; }

private:
    int32_t class_;
    uint32_t id_;
};

class KeyboardDevice : public InputDevice {
public:
    explicit KeyboardDevice(uint32_t id) : InputDevice(ClassKeyboard, id) {}
    // 255 asks whether any key is down.
    bool IsKeyPressed(int32_t code) const;
    void SetKeyPressed(int32_t code, bool pressed);
    void ReleaseAll();

private:
    bool keys_[kKeyCodeCount] = {};
};

class MouseDevice : public InputDevice {
public:
    enum Request : int32_t { RequestLock = 9 };
    struct Bounds {
        int32_t left, top, right, bottom;
        bool operator==(const Bounds&) const = default;
    };

    explicit MouseDevice(uint32_t id) : InputDevice(ClassMouse, id) {}

    bool IsButtonPressed(int32_t button) const;
    void SetButtonPressed(int32_t button, bool pressed);
    void ReleaseAll();

    // The position is kept inside the bounds; new bounds move it inside.
    void SetBoundings(int32_t left, int32_t top, int32_t right, int32_t bottom);
    const Bounds& GetBoundings() const { return bounds_; }
    void SetPosition(const Point& position);
    const Point& GetPosition() const { return position_; }
    // Moves by (dx, dy) within the bounds and answers the motion that took place.
    Point MoveBy(int32_t dx, int32_t dy);

    // Request 9 locks (value non-zero) or unlocks the mouse.
    bool Request(int32_t request, intptr_t value) override;
    bool IsLocked() const { return locked_; }

private:
    Point Clamp(Point p) const;

    bool buttons_[kButtonCodeCount] = {};
    Bounds bounds_{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    Point position_;
    bool locked_ = false;
};

}  // namespace Pyx
