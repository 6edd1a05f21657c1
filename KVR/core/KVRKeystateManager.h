// Key and button states of the main program's input.
//
// KVRKeystateManager keeps which of the 108 keys and 32 buttons are down and
// the keyboard and mouse events of the current frame, in arrival order, so that
// observers and key combinations can ask whether a key or button is down and
// whether it went down during this frame (down bit set, repeat bit clear). Key
// code 255 asks about any key; there is no code for any button. Codes outside
// the state arrays are ignored and answer false; a keyboard event with such a
// code is not recorded at all. The input manager clears the frame's events at
// the end of each frame (ClearEvents) and everything on an input reset
// (ResetAll). While the simulate flag is set, Escape counts as pressed in every
// frame without being down.
//
// KVRMouseState accumulates a frame's mouse: the last event's kind, absolute
// position and wheel, and the sum of the relative motion and wheel since the
// last Clear. Main thread only.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxGeometry.h"
#include "standins/PyxControls/PyxInput.h"

class KVRKeystateManager {
public:
    // Holds one reference to the extension.
    explicit KVRKeystateManager(Pyx::InputUIExtension* extension);
    virtual ~KVRKeystateManager();
    KVRKeystateManager(const KVRKeystateManager&) = delete;
    KVRKeystateManager& operator=(const KVRKeystateManager&) = delete;

    virtual void OnKeyboardEvent(const Pyx::KeyboardEvent& event);
    virtual void OnMouseEvent(const Pyx::MouseEvent& event);

    bool IsKeyDown(int32_t code) const;
    bool IsButtonDown(int32_t code) const;
    bool IsAnyKeyDown() const;
    bool IsAnyButtonDown() const;
    bool IsAnyMouseButtonDown() const;
    bool WasKeyPressed(int32_t code) const;
    bool WasButtonPressed(int32_t code) const;

    void ClearEvents();
    void ResetAll();
    // Reads every key and button state from the extension's devices.
    void RefreshStates();
    void SimulateEscKeyPress(bool on) { simulateEscape_ = on; }

private:
    Pyx::InputUIExtension* extension_;
    bool keys_[Pyx::kKeyCodeCount] = {};
    bool buttons_[Pyx::kButtonCodeCount] = {};
    Pyx::Array<Pyx::KeyboardEvent> keyboardEvents_;
    Pyx::Array<Pyx::MouseEvent> mouseEvents_{16};
    bool simulateEscape_ = false;
};

class KVRMouseState {
public:
    virtual ~KVRMouseState() = default;

    void UpdateState(const Pyx::MouseEvent& event);
    // Zeroes the relative motion and wheel.
    void Clear();

    int32_t GetLastEventKind() const { return lastKind_; }
    // The setters let a tool or plug-in hand an observer a made-up mouse state.
    const Pyx::Point& GetAbsPos() const { return absPos_; }
    void SetAbsPos(const Pyx::Point& p) { absPos_ = p; }
    const Pyx::Point& GetRelPos() const { return relPos_; }
    void SetRelPos(const Pyx::Point& p) { relPos_ = p; }
    int32_t GetAbsWheel() const { return absWheel_; }
    void SetAbsWheel(int32_t v) { absWheel_ = v; }
    int32_t GetRelWheel() const { return relWheel_; }
    void SetRelWheel(int32_t v) { relWheel_ = v; }

private:
    int32_t lastKind_ = 0;
    Pyx::Point absPos_;
    Pyx::Point relPos_;
    int32_t absWheel_ = 0;
    int32_t relWheel_ = 0;
};
