// The engine's input system stand-in: one keyboard and one mouse, the UI input
// extension that hands their events to observers, and a queue of events that
// the window's messages (and tests) fill.
//
// Input::Init makes the keyboard (device 1, class 1) and the mouse (device 2,
// class 2) and reads the OS window's messages that no hook consumed until Done:
// key down and up (virtual keys as PyxInputKeys.h maps them; an unknown key is
// passed over), characters, mouse moves, the five buttons (a double click is a
// press and a double-click event), the wheel (one step per WHEEL_DELTA), and
// focus gained and lost. A button held down while the mouse moves more than
// kDragDistance pixels from where it went down begins a drag (kind 6); its
// release ends it (kind 7, after the button's release).
// The driving calls (PressKey, MoveMouse, LoseFocus...) only queue;
// Update delivers the queued events in order: each first sets the device state
// (a key or button pressed while already down is marked repeat), then goes to
// every registered extension. Events queued during a delivery wait for the next
// Update. An extension hands each event to its observers in ascending priority
// (equal priorities in the order added) until one answers other than 0.
//
// Extensions are reference counted; registering one with the input adds the
// input's reference, released by Done. InputUIExtension::Reset releases every
// key and button of the devices without events.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Pyx/PyxBasis/PyxReference.h"
#include "standins/PyxControls/PyxInputDevices.h"
#include "standins/PyxControls/PyxInputEvents.h"

namespace Pyx {

class OS;
class Input;
struct WindowMessage;

// Observers of the UI input extension; every operation has a neutral default.
class InputUIExtensionObserver {
public:
    virtual ~InputUIExtensionObserver() = default;
    virtual void OnInputGetEvent() {}
    virtual void OnInputLostEvent() {}
    virtual InputEvent::Propagation OnKeyboardEvent(const KeyboardEvent& event) { return InputEvent::Continue; }
    virtual InputEvent::Propagation OnCharEvent(const CharEvent& event) { return InputEvent::Continue; }
    virtual InputEvent::Propagation OnIMEEvent(const IMEEvent& event) { return InputEvent::Continue; }
    virtual InputEvent::Propagation OnMouseEvent(MouseEvent& event) { return InputEvent::Continue; }
    virtual void SetObserverUI(InputUIExtensionObserver* observer) {}
    virtual Line GetMouseLine() { return Line{}; }
    virtual bool GetIsApplicationActive() { return true; }
    virtual void OnMouseEnterUI() {}
    virtual void OnMouseLeaveUI() {}
};

// Observers with a priority; the lowest priority is asked first.
template <class O>
class ObserverSubject {
public:
    // Adding an observer again changes its priority.
    void AddObserver(O* observer, int32_t priority) {
        RemoveObserver(observer);
        auto at = observers_.begin();
        while (at != observers_.end() && at->priority <= priority)
            ++at;
        observers_.insert(at, Entry{observer, priority});
    }
    bool RemoveObserver(O* observer) {
        for (auto it = observers_.begin(); it != observers_.end(); ++it)
            if (it->observer == observer) {
                observers_.erase(it);
                return true;
            }
        return false;
    }
    std::size_t GetObserverCount() const { return observers_.size(); }

protected:
    // Calls `f` on each observer (a snapshot) until it answers other than 0.
    template <class F>
    InputEvent::Propagation Notify(F f) {
        const std::vector<Entry> snapshot = observers_;
        for (const Entry& e : snapshot)
            if (const InputEvent::Propagation p = f(e.observer); p != InputEvent::Continue)
                return p;
        return InputEvent::Continue;
    }

private:
    struct Entry {
        O* observer;
        int32_t priority;
    };
    std::vector<Entry> observers_;
};

class InputExtension : public ReferenceCount {
public:
    // Joins the input system; false when already registered somewhere.
    virtual bool Register(Input* input);
    Input* GetInput() const { return input_; }

protected:
    friend class Input;
    virtual void DeliverFocus(bool gained) {}
    virtual void DeliverKeyboard(const KeyboardEvent& event) {}
    virtual void DeliverChar(const CharEvent& event) {}
    virtual void DeliverMouse(MouseEvent& event) {}

    Input* input_ = nullptr;
};

class InputUIExtension : public InputExtension, public ObserverSubject<InputUIExtensionObserver> {
public:
    // The devices of the input it is registered with (null before).
    MouseDevice* GetMouse() const;
    KeyboardDevice* GetKeyboard() const;
    // Releases every key and button (no events).
    void Reset();

protected:
    void DeliverFocus(bool gained) override;
    void DeliverKeyboard(const KeyboardEvent& event) override;
    void DeliverChar(const CharEvent& event) override;
    void DeliverMouse(MouseEvent& event) override;
};

class Input {
public:
    struct DeviceInfo {
        uint32_t id;
        int32_t deviceClass;
    };

    Input() = default;
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool Init(OS* os);
    void Update(float seconds);
    // Releases the extensions and the devices; pending events are dropped.
    void Done();

    // The devices of a class (0: every class); `flags` is not used.
    std::vector<DeviceInfo> EnumerateDevices(int32_t deviceClass, int32_t flags) const;
    // The device, or null; adds no reference.
    InputDevice* GetDevice(uint32_t id) const;
    KeyboardDevice* GetKeyboard() const { return keyboard_; }
    MouseDevice* GetMouse() const { return mouse_; }
    bool IsInitialised() const { return keyboard_ != nullptr; }

    // Driving: each call queues one event for the next Update.
    void PressKey(int32_t code);
    void ReleaseKey(int32_t code);
    void TypeChar(char16_t character);
    void PressButton(int32_t button);
    void ReleaseButton(int32_t button);
    void MoveMouse(int32_t dx, int32_t dy);
    void MoveMouseTo(int32_t x, int32_t y);
    void TurnWheel(int32_t steps);
    // A mouse event of any kind at the mouse's position (double click, drag begin and end).
    void QueueMouseEvent(uint8_t kind, int32_t button, uint32_t extraFlags);
    void LoseFocus();
    void GainFocus();
    std::size_t GetPendingCount() const { return pending_.size(); }

    // Makes the next Init fail (no input devices on the machine).
    static void FailNextInit(bool fail);

    // Reads one window message (the OS window hands them over while initialised).
    void ReadWindowMessage(const WindowMessage& message);
    static constexpr int32_t kDragDistance = 4;

private:
    friend class InputExtension;
    enum class Kind { Key, Char, Mouse, MoveTo, Focus };
    struct Pending {
        Kind kind;
        int32_t code = 0;  // key code, or kind of mouse event
        bool down = false;
        int32_t button = 0;
        int32_t x = 0, y = 0;  // motion, target or wheel steps (x)
        uint32_t extraFlags = 0;
        char16_t character = 0;
    };
    void Queue(Kind kind, int32_t code, bool down, int32_t button = 0, int32_t x = 0, int32_t y = 0,
               uint32_t extraFlags = 0, char16_t character = 0) {
        pending_.push_back(Pending{kind, code, down, button, x, y, extraFlags, character});
    }
    void Deliver(const Pending& p);
    static void Read(void* user, const WindowMessage& message) { static_cast<Input*>(user)->ReadWindowMessage(message); }
    void ReadButton(int32_t button, bool down, bool doubleClick, int32_t x, int32_t y);
    void MoveTo(int32_t x, int32_t y);

    OS* os_ = nullptr;
    // The position the window's messages last put the mouse at, the button that
    // went down first while none was down (-1: none) and where, and whether its
    // drag began.
    Point windowMouse_{INT32_MIN, INT32_MIN};
    int32_t pressedButton_ = -1;
    Point pressedAt_;
    bool dragging_ = false;
    KeyboardDevice* keyboard_ = nullptr;  // one reference each
    MouseDevice* mouse_ = nullptr;
    int32_t wheel_ = 0;
    std::vector<InputExtension*> extensions_;  // one reference each
    std::deque<Pending> pending_;
};

}  // namespace Pyx
