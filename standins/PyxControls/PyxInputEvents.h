// Key and button codes and the event records of the engine's input.
//
// Key codes run 0-107; 255 stands for any key wherever a key code is asked
// about. The six modifier codes are the two Control (30, 92), Shift (43, 55)
// and Alt (57, 93) keys. Button codes run 0-31; 0-4 are the mouse buttons.
//
// KeyboardEvent (4 bytes): byte 0 flags (bit 7 down, bit 6 repeat: the key was
// already down), byte 2 the key code.
// MouseEvent (32 bytes): byte 0 flags as above, byte 2 the kind, byte 3 the
// button code, the word at 4 further flags (bit 0: a drag that does not
// capture the mouse), then signed 32-bit absolute x, y, relative x, y,
// absolute wheel and relative wheel.
// An observer answers an event with a Propagation: 0 lets the next observer
// see it, any other value ends its delivery.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxVector.h"

namespace Pyx {

enum KeyCode : int32_t {
    KeyNone = 0,
    KeyEscape = 1,
    KeyLeftControl = 30,
    KeyLeftShift = 43,
    KeyRightShift = 55,
    KeyLeftAlt = 57,
    KeyRightControl = 92,
    KeyRightAlt = 93,
    KeyAny = 255,
};
constexpr int32_t kKeyCodeCount = 108;

enum ButtonCode : int32_t {
    ButtonNone = -1,
    ButtonLeft = 0,
    ButtonRight = 1,
    ButtonMiddle = 2,
    ButtonExtra1 = 3,
    ButtonExtra2 = 4,
};
constexpr int32_t kButtonCodeCount = 32;
constexpr int32_t kMouseButtonCount = 5;

inline bool IsModifierKey(int32_t code) {
    return code == KeyLeftControl || code == KeyRightControl || code == KeyLeftShift || code == KeyRightShift ||
           code == KeyLeftAlt || code == KeyRightAlt;
}

struct InputEvent {
    enum Propagation : uint8_t { Continue = 0, Stop = 255 };
    enum Flags : uint8_t { FlagDown = 0x80, FlagRepeat = 0x40 };
};

struct KeyboardEvent {
    uint8_t flags = 0;
    uint8_t reserved = 0;
    uint8_t key = 0;
    uint8_t reserved2 = 0;

    bool IsDown() const { return (flags & InputEvent::FlagDown) != 0; }
    bool IsRepeat() const { return (flags & InputEvent::FlagRepeat) != 0; }
    KeyCode GetKey() const { return static_cast<KeyCode>(key); }
};
static_assert(sizeof(KeyboardEvent) == 4);

enum MouseEventKind : uint8_t {
    MouseButtonDown = 1,
    MouseButtonUp = 2,
    MouseDoubleClick = 3,
    MouseWheel = 4,
    MouseMove = 5,
    MouseDragBegin = 6,
    MouseDragEnd = 7,
};
enum MouseEventFlags : uint32_t { MouseFlagNoCapture = 1 };

struct MouseEvent {
    uint8_t flags = 0;
    uint8_t reserved = 0;
    uint8_t kind = 0;
    uint8_t button = 0;
    uint32_t extraFlags = 0;
    int32_t absX = 0;
    int32_t absY = 0;
    int32_t relX = 0;
    int32_t relY = 0;
    int32_t absWheel = 0;
    int32_t relWheel = 0;

    bool IsDown() const { return (flags & InputEvent::FlagDown) != 0; }
    bool IsRepeat() const { return (flags & InputEvent::FlagRepeat) != 0; }
    Point GetAbsPos() const { return Point{absX, absY}; }
    Point GetRelPos() const { return Point{relX, relY}; }
};
static_assert(sizeof(MouseEvent) == 32);

struct CharEvent {
    char16_t character = 0;
    uint16_t repeat = 0;
};

struct IMEEvent {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// A line in world space, from the eye through a point of the screen.
struct Line {
    Vector3 start;
    Vector3 end;
};

}  // namespace Pyx
