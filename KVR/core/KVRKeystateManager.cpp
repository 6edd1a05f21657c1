/*
 * Turns input events into key, button and mouse state that can be queried. The down arrays carry
 * over from frame to frame, while the event lists hold what was recorded since the last
 * ClearEvents, so a key tapped and released within one frame is not down yet still counts as
 * pressed. RefreshStates overwrites the arrays from the devices and leaves the event lists alone.
 * The mouse state keeps the latest absolute values and sums the relative ones until Clear.
 */
#include "KVR/core/KVRKeystateManager.h"

#include <algorithm>

namespace {
bool InRange(int32_t code, int32_t count) { return code >= 0 && code < count; }
bool Any(const bool* first, const bool* last) { return std::any_of(first, last, [](bool b) { return b; }); }
// Sums that saturate instead of overflowing on a long run of large motions.
int32_t AddSaturated(int32_t a, int32_t b) {
    // The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then clamped:
    // 2147483640 + 10 gives 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}
}  // namespace

KVRKeystateManager::KVRKeystateManager(Pyx::InputUIExtension* extension) : extension_(extension) {
    if (extension_ != nullptr)
        extension_->AddReference();
}

KVRKeystateManager::~KVRKeystateManager() {
    if (extension_ != nullptr)
        extension_->ReleaseReference();
}

void KVRKeystateManager::OnKeyboardEvent(const Pyx::KeyboardEvent& event) {
    const int32_t code = event.GetKey();
    // A stray code is dropped before it is recorded, since WasKeyPressed with KeyAny would
    // otherwise match it.
    if (!InRange(code, Pyx::kKeyCodeCount))
        return;
    keys_[code] = event.IsDown();
    keyboardEvents_.Add(event);
}

void KVRKeystateManager::OnMouseEvent(const Pyx::MouseEvent& event) {
    if (InRange(event.button, Pyx::kButtonCodeCount)) {
        if (event.kind == Pyx::MouseButtonDown)
            buttons_[event.button] = true;
        else if (event.kind == Pyx::MouseButtonUp)
            buttons_[event.button] = false;
    }
    // Recorded whatever the kind or button, so a double click with the down bit counts for
    // WasButtonPressed though it sets no button state.
    mouseEvents_.Add(event);
}

bool KVRKeystateManager::IsKeyDown(int32_t code) const {
    // KeyAny lies outside the array, so it must be caught before the range test turns it into
    // false.
    if (code == Pyx::KeyAny)
        return IsAnyKeyDown();
    return InRange(code, Pyx::kKeyCodeCount) && keys_[code];
}

bool KVRKeystateManager::IsButtonDown(int32_t code) const {
    return InRange(code, Pyx::kButtonCodeCount) && buttons_[code];
}

bool KVRKeystateManager::IsAnyKeyDown() const { return Any(std::begin(keys_), std::end(keys_)); }
bool KVRKeystateManager::IsAnyButtonDown() const { return Any(std::begin(buttons_), std::end(buttons_)); }
bool KVRKeystateManager::IsAnyMouseButtonDown() const {
    return Any(buttons_, buttons_ + Pyx::kMouseButtonCount);
}

bool KVRKeystateManager::WasKeyPressed(int32_t code) const {
    if (code != Pyx::KeyAny && !InRange(code, Pyx::kKeyCodeCount))
        return false;
    for (uint32_t i = 0; i < keyboardEvents_.GetCount(); ++i) {
        const Pyx::KeyboardEvent& e = keyboardEvents_[i];
        if ((code == Pyx::KeyAny || e.GetKey() == code) && e.IsDown() && !e.IsRepeat())
            return true;
    }
    // The simulated press answers only for Escape itself; a KeyAny query does not see it.
    return simulateEscape_ && code == Pyx::KeyEscape;
}

bool KVRKeystateManager::WasButtonPressed(int32_t code) const {
    if (!InRange(code, Pyx::kButtonCodeCount))
        return false;
    for (uint32_t i = 0; i < mouseEvents_.GetCount(); ++i) {
        const Pyx::MouseEvent& e = mouseEvents_[i];
        if (e.button == code && e.IsDown() && !e.IsRepeat())
            return true;
    }
    return false;
}

void KVRKeystateManager::ClearEvents() {
    keyboardEvents_.Clear();
    mouseEvents_.Clear();
}

void KVRKeystateManager::ResetAll() {
    // simulateEscape_ is not part of the reset and stays as last set.
    ClearEvents();
    std::fill(std::begin(keys_), std::end(keys_), false);
    std::fill(std::begin(buttons_), std::end(buttons_), false);
}

void KVRKeystateManager::RefreshStates() {
    if (extension_ == nullptr)
        return;
    // A device that is absent leaves its array unchanged.
    if (const Pyx::KeyboardDevice* keyboard = extension_->GetKeyboard())
        for (int32_t k = 0; k < Pyx::kKeyCodeCount; ++k)
            keys_[k] = keyboard->IsKeyPressed(k);
    if (const Pyx::MouseDevice* mouse = extension_->GetMouse())
        for (int32_t b = 0; b < Pyx::kButtonCodeCount; ++b)
            buttons_[b] = mouse->IsButtonPressed(b);
}

void KVRMouseState::UpdateState(const Pyx::MouseEvent& event) {
    absPos_ = event.GetAbsPos();
    relPos_ = Pyx::Point{AddSaturated(relPos_.x, event.relX), AddSaturated(relPos_.y, event.relY)};
    absWheel_ = event.absWheel;
    relWheel_ = AddSaturated(relWheel_, event.relWheel);
    lastKind_ = event.kind;
}

void KVRMouseState::Clear() {
    relPos_ = Pyx::Point{};
    relWheel_ = 0;
}
