// An input combination: the keys, mouse buttons and modifiers of one key
// binding, and a restriction on what else may be held.
//
// Modifier keys (Shift 43/55, Control 30/92, Alt 57/93) set a required bit
// instead of being listed; every other key code is listed (255 then stands for
// any key). Buttons 0-4 set their required bit and, like every button code,
// are listed too. In the constructors a key code of 0 and a button code of -1
// stand for no code.
//
// With a non-zero restriction, a modifier or mouse button that the combination
// does not require must not be held unless a restriction bit allows it: 0x02
// Alt, 0x04 Control, 0x08 Shift, 0x10 button 1, 0x20 button 0, 0x40 button 2;
// buttons 3 and 4 can never be allowed. Required Shift, Control and Alt need one
// of their two keys down, required buttons 2-4 must be down.
//
// UpdateState evaluates the combination against the key states: it is
// satisfied when the modifier rule holds and, if it was active, every listed
// key and button is still down, or, if it was not, every listed key went down
// in this frame and every listed button went down in this frame or is down.
// The result is Pressed, Held, Released or Idle, and the active flag follows.
// Equality compares restriction, required bits and the key list, not the
// buttons beyond their required bits. A copy starts inactive.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxArray.h"
#include "standins/PyxControls/PyxInputEvents.h"

class KVRKeystateManager;

class KVRInputCombination {
public:
    enum InputCombinationState : int32_t { Pressed = 0, Held = 1, Released = 2, Idle = 3 };
    using Restriction = int32_t;
    enum RestrictionBits : int32_t {
        RestrictionNone = 0,
        RestrictionOn = 0x01,
        AllowAlt = 0x02,
        AllowControl = 0x04,
        AllowShift = 0x08,
        AllowButton1 = 0x10,
        AllowButton0 = 0x20,
        AllowButton2 = 0x40,
    };

    KVRInputCombination() = default;
    KVRInputCombination(Restriction restriction, int32_t b0, int32_t b1, int32_t b2, int32_t b3);
    KVRInputCombination(Restriction restriction, int32_t k0, int32_t b0, int32_t b1, int32_t b2, int32_t b3);
    KVRInputCombination(Restriction restriction, int32_t k0, int32_t k1, int32_t b0, int32_t b1, int32_t b2,
                        int32_t b3);
    KVRInputCombination(Restriction restriction, int32_t k0, int32_t k1, int32_t k2, int32_t b0, int32_t b1,
                        int32_t b2, int32_t b3);
    KVRInputCombination(Restriction restriction, int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t b0,
                        int32_t b1, int32_t b2, int32_t b3);
    KVRInputCombination(const KVRInputCombination& other);
    explicit KVRInputCombination(const KVRInputCombination* other);
    KVRInputCombination& operator=(const KVRInputCombination& other);
    virtual ~KVRInputCombination() = default;

    void AddKeyCode(int32_t code);
    void AddButtonCode(int32_t code);

    InputCombinationState UpdateState(const KVRKeystateManager* keys);
    bool IsActive() const { return active_; }
    // Forgets what it last saw: the next UpdateState starts from inactive.
    void Reset() { active_ = false; }
    bool operator==(const KVRInputCombination& other) const;

    Restriction GetRestriction() const { return restriction_; }
    const Pyx::Array<int32_t>& GetKeys() const { return keys_; }
    const Pyx::Array<int32_t>& GetButtons() const { return buttons_; }

protected:
    void Init(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t b0, int32_t b1, int32_t b2, int32_t b3);

private:
    enum Required : uint8_t {
        RequireShift = 0x01,
        RequireControl = 0x02,
        RequireAlt = 0x04,
        RequireButton0 = 0x08,  // then buttons 1-4 in the next bits
    };
    bool CheckControlCodes(const KVRKeystateManager* keys) const;

    bool active_ = false;
    Restriction restriction_ = RestrictionNone;
    Pyx::Array<int32_t> keys_{4};
    Pyx::Array<int32_t> buttons_{4};
    uint8_t required_ = 0;
};
