#include "KVR/core/KVRInputCombination.h"

#include "KVR/core/KVRKeystateManager.h"

namespace {
uint8_t ButtonBit(int32_t button) { return static_cast<uint8_t>(0x08 << button); }
}  // namespace

KVRInputCombination::KVRInputCombination(Restriction restriction, int32_t b0, int32_t b1, int32_t b2, int32_t b3)
    : restriction_(restriction) {
    Init(0, 0, 0, 0, b0, b1, b2, b3);
}

KVRInputCombination::KVRInputCombination(Restriction restriction, int32_t k0, int32_t b0, int32_t b1, int32_t b2,
                                         int32_t b3)
    : restriction_(restriction) {
    Init(k0, 0, 0, 0, b0, b1, b2, b3);
}

KVRInputCombination::KVRInputCombination(Restriction restriction, int32_t k0, int32_t k1, int32_t b0, int32_t b1,
                                         int32_t b2, int32_t b3)
    : restriction_(restriction) {
    Init(k0, k1, 0, 0, b0, b1, b2, b3);
}

KVRInputCombination::KVRInputCombination(Restriction restriction, int32_t k0, int32_t k1, int32_t k2, int32_t b0,
                                         int32_t b1, int32_t b2, int32_t b3)
    : restriction_(restriction) {
    Init(k0, k1, k2, 0, b0, b1, b2, b3);
}

KVRInputCombination::KVRInputCombination(Restriction restriction, int32_t k0, int32_t k1, int32_t k2, int32_t k3,
                                         int32_t b0, int32_t b1, int32_t b2, int32_t b3)
    : restriction_(restriction) {
    Init(k0, k1, k2, k3, b0, b1, b2, b3);
}

KVRInputCombination::KVRInputCombination(const KVRInputCombination& other)
    : active_(false), restriction_(other.restriction_), keys_(other.keys_), buttons_(other.buttons_),
      required_(other.required_) {}

KVRInputCombination::KVRInputCombination(const KVRInputCombination* other) : KVRInputCombination(*other) {}

KVRInputCombination& KVRInputCombination::operator=(const KVRInputCombination& other) {
    active_ = other.active_;
    restriction_ = other.restriction_;
    keys_ = other.keys_;
    buttons_ = other.buttons_;
    required_ = other.required_;
    return *this;
}

void KVRInputCombination::Init(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t b0, int32_t b1, int32_t b2,
                               int32_t b3) {
    required_ = 0;
    active_ = false;
    keys_.Clear();
    buttons_.Clear();
    for (int32_t k : {k0, k1, k2, k3})
        if (k != Pyx::KeyNone)
            AddKeyCode(k);
    for (int32_t b : {b0, b1, b2, b3})
        if (b != Pyx::ButtonNone)
            AddButtonCode(b);
}

void KVRInputCombination::AddKeyCode(int32_t code) {
    switch (code) {
    case Pyx::KeyLeftShift:
    case Pyx::KeyRightShift:
        required_ |= RequireShift;
        return;
    case Pyx::KeyLeftControl:
    case Pyx::KeyRightControl:
        required_ |= RequireControl;
        return;
    case Pyx::KeyLeftAlt:
    case Pyx::KeyRightAlt:
        required_ |= RequireAlt;
        return;
    default:
        keys_.Add(code);
    }
}

void KVRInputCombination::AddButtonCode(int32_t code) {
    if (code >= 0 && code < Pyx::kMouseButtonCount)
        required_ |= ButtonBit(code);
    buttons_.Add(code);
}

bool KVRInputCombination::CheckControlCodes(const KVRKeystateManager* keys) const {
    struct Modifier {
        uint8_t required;
        int32_t allow;
        int32_t key1, key2;
    };
    static constexpr Modifier kModifiers[] = {
        {RequireShift, AllowShift, Pyx::KeyLeftShift, Pyx::KeyRightShift},
        {RequireControl, AllowControl, Pyx::KeyLeftControl, Pyx::KeyRightControl},
        {RequireAlt, AllowAlt, Pyx::KeyLeftAlt, Pyx::KeyRightAlt},
    };
    // Restriction bits that allow each mouse button; 0 for never.
    static constexpr int32_t kButtonAllow[Pyx::kMouseButtonCount] = {AllowButton0, AllowButton1, AllowButton2, 0, 0};

    for (const Modifier& m : kModifiers) {
        const bool down = keys->IsKeyDown(m.key1) || keys->IsKeyDown(m.key2);
        if ((required_ & m.required) != 0) {
            // A chord pressed and let go within one frame (Alt+F4 tapped while a frame takes
            // long on a busy machine) finds its modifier up by the frame's end: one that went
            // down during the frame still counts for the chord's press.
            const bool pressed = !active_ && (keys->WasKeyPressed(m.key1) || keys->WasKeyPressed(m.key2));
            if (!down && !pressed)
                return false;
        } else if (restriction_ != RestrictionNone && (restriction_ & m.allow) == 0 && down) {
            return false;
        }
    }
    for (int32_t b = 0; b < Pyx::kMouseButtonCount; ++b) {
        const bool down = keys->IsButtonDown(b);
        if ((required_ & ButtonBit(b)) != 0) {
            // Buttons 0 and 1 are checked through the button list.
            if (b >= 2 && !down)
                return false;
        } else if (restriction_ != RestrictionNone && (restriction_ & kButtonAllow[b]) == 0 && down) {
            return false;
        }
    }
    return true;
}

KVRInputCombination::InputCombinationState KVRInputCombination::UpdateState(const KVRKeystateManager* keys) {
    bool satisfied = CheckControlCodes(keys);
    for (uint32_t i = 0; satisfied && i < keys_.GetCount(); ++i)
        satisfied = active_ ? keys->IsKeyDown(keys_[i]) : keys->WasKeyPressed(keys_[i]);
    for (uint32_t i = 0; satisfied && i < buttons_.GetCount(); ++i)
        satisfied = keys->IsButtonDown(buttons_[i]) || (!active_ && keys->WasButtonPressed(buttons_[i]));

    InputCombinationState state;
    if (satisfied)
        state = active_ ? Held : Pressed;
    else
        state = active_ ? Released : Idle;
    active_ = satisfied;
    return state;
}

bool KVRInputCombination::operator==(const KVRInputCombination& other) const {
    if (restriction_ != other.restriction_ || required_ != other.required_ ||
        keys_.GetCount() != other.keys_.GetCount())
        return false;
    for (uint32_t i = 0; i < keys_.GetCount(); ++i)
        if (keys_[i] != other.keys_[i])
            return false;
    return true;
}
