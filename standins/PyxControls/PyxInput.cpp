/*
 * Turns window messages and direct calls into queued input events, and hands them to registered
 * extensions when Update runs. ReadWindowMessage translates a message and tracks drags; Queue
 * stores the result; Deliver then updates the keyboard or mouse state and passes the event on to
 * the extensions, which notify their observers. Device state therefore changes at delivery, not
 * when a message arrives. Init must succeed before extensions can register, and Done undoes both.
 */
#include "standins/PyxControls/PyxInput.h"

#include <atomic>
#include <cstdlib>

#include "Pyx/PyxBasis/PyxOS.h"
#include "platform/WindowMessages.h"
#include "standins/PyxControls/PyxInputKeys.h"

namespace Pyx {

namespace {
// Shared by all Input objects and used up by the next Init, whichever object that is.
std::atomic<bool> failNextInit{false};
constexpr uint32_t kKeyboardId = 1;
constexpr uint32_t kMouseId = 2;
}  // namespace

// An extension belongs to one Input at a time. The reference added here keeps it alive while the
// list holds its bare pointer; Done gives that reference back.
bool InputExtension::Register(Input* input) {
    if (input == nullptr || input_ != nullptr || !input->IsInitialised())
        return false;
    input_ = input;
    AddReference();
    input->extensions_.push_back(this);
    return true;
}

MouseDevice* InputUIExtension::GetMouse() const { return input_ ? input_->GetMouse() : nullptr; }
KeyboardDevice* InputUIExtension::GetKeyboard() const { return input_ ? input_->GetKeyboard() : nullptr; }

void InputUIExtension::Reset() {
    if (KeyboardDevice* k = GetKeyboard())
        k->ReleaseAll();
    if (MouseDevice* m = GetMouse())
        m->ReleaseAll();
}

void InputUIExtension::DeliverFocus(bool gained) {
    // Focus callbacks have no say in what follows: the lambda answers Continue each time, whereas
    // the other deliveries return the observer's own answer to Notify.
    Notify([gained](InputUIExtensionObserver* o) {
        gained ? o->OnInputGetEvent() : o->OnInputLostEvent();
        return InputEvent::Continue;
    });
}

void InputUIExtension::DeliverKeyboard(const KeyboardEvent& event) {
    Notify([&event](InputUIExtensionObserver* o) { return o->OnKeyboardEvent(event); });
}

void InputUIExtension::DeliverChar(const CharEvent& event) {
    Notify([&event](InputUIExtensionObserver* o) { return o->OnCharEvent(event); });
}

void InputUIExtension::DeliverMouse(MouseEvent& event) {
    Notify([&event](InputUIExtensionObserver* o) { return o->OnMouseEvent(event); });
}

Input::~Input() { Done(); }

void Input::FailNextInit(bool fail) { failNextInit = fail; }

bool Input::Init(OS* os) {
    // The exchange comes first, so a requested failure is used up even when os is null or the
    // object is already initialised.
    if (failNextInit.exchange(false) || os == nullptr || IsInitialised())
        return false;
    os_ = os;
    keyboard_ = new KeyboardDevice(kKeyboardId);
    mouse_ = new MouseDevice(kMouseId);
    os->GetWindow()->AddMessageReader(&Input::Read, this);
    return true;
}

// Can be called repeatedly or without Init, since each step copes with null or empty state. The
// message reader goes first, while os_ is still there to reach the window.
void Input::Done() {
    if (os_ != nullptr) os_->GetWindow()->RemoveMessageReader(&Input::Read, this);
    pending_.clear();
    pressedButton_ = -1;
    dragging_ = false;
    // No real mouse position equals this one, so the first position after a new Init counts as a
    // move.
    windowMouse_ = Point{INT32_MIN, INT32_MIN};
    std::vector<InputExtension*> extensions;
    // The list is emptied before any reference is released, so whatever a release sets off cannot
    // disturb the loop.
    extensions.swap(extensions_);
    for (InputExtension* e : extensions) {
        // The back pointer is cleared first because the release may destroy the extension.
        e->input_ = nullptr;
        e->ReleaseReference();
    }
    if (keyboard_ != nullptr)
        keyboard_->ReleaseReference();
    if (mouse_ != nullptr)
        mouse_->ReleaseReference();
    keyboard_ = nullptr;
    mouse_ = nullptr;
    os_ = nullptr;
}

// Class 0 selects both devices; the second argument is ignored. Before Init the list is empty.
std::vector<Input::DeviceInfo> Input::EnumerateDevices(int32_t deviceClass, int32_t) const {
    std::vector<DeviceInfo> out;
    for (InputDevice* d : {static_cast<InputDevice*>(keyboard_), static_cast<InputDevice*>(mouse_)})
        if (d != nullptr && (deviceClass == 0 || d->GetClass() == deviceClass))
            out.push_back(DeviceInfo{d->GetId(), d->GetClass()});
    return out;
}

InputDevice* Input::GetDevice(uint32_t id) const {
    if (keyboard_ != nullptr && keyboard_->GetId() == id)
        return keyboard_;
    if (mouse_ != nullptr && mouse_->GetId() == id)
        return mouse_;
    return nullptr;
}

void Input::PressKey(int32_t code) { Queue(Kind::Key, code, true); }
void Input::ReleaseKey(int32_t code) { Queue(Kind::Key, code, false); }
void Input::TypeChar(char16_t character) { Queue(Kind::Char, 0, false, 0, 0, 0, 0, character); }
void Input::PressButton(int32_t button) { Queue(Kind::Mouse, MouseButtonDown, true, button); }
void Input::ReleaseButton(int32_t button) { Queue(Kind::Mouse, MouseButtonUp, false, button); }
void Input::MoveMouse(int32_t dx, int32_t dy) { Queue(Kind::Mouse, MouseMove, false, 0, dx, dy); }
void Input::MoveMouseTo(int32_t x, int32_t y) { Queue(Kind::MoveTo, MouseMove, false, 0, x, y); }
// The steps travel in the x field of the queued entry, where Deliver reads them back for wheel
// events.
void Input::TurnWheel(int32_t steps) { Queue(Kind::Mouse, MouseWheel, false, 0, steps); }
void Input::QueueMouseEvent(uint8_t kind, int32_t button, uint32_t extraFlags) {
    Queue(Kind::Mouse, kind, kind == MouseButtonDown || kind == MouseDoubleClick, button, 0, 0, extraFlags);
}
void Input::LoseFocus() { Queue(Kind::Focus, 0, false); }
void Input::GainFocus() { Queue(Kind::Focus, 0, true); }

// Takes a window position, drops it if unchanged, and starts a drag when a tracked button is down
// and either axis is more than kDragDistance from the press point. Exactly that distance is not
// yet a drag. The move is queued before MouseDragBegin, so the drag begins at the new position.
void Input::MoveTo(int32_t x, int32_t y) {
    if (windowMouse_.x == x && windowMouse_.y == y) return;
    windowMouse_ = Point{x, y};
    MoveMouseTo(x, y);
    if (pressedButton_ >= 0 && !dragging_ &&
        (std::abs(x - pressedAt_.x) > kDragDistance || std::abs(y - pressedAt_.y) > kDragDistance)) {
        dragging_ = true;
        Queue(Kind::Mouse, MouseDragBegin, false, pressedButton_);
    }
}

void Input::ReadButton(int32_t button, bool down, bool doubleClick, int32_t x, int32_t y) {
    // The position is queued ahead of the button, so the button event carries the place where it
    // happened.
    MoveTo(x, y);
    if (!down) {
        ReleaseButton(button);
        // Only the button that was pressed first can drag. With left held, pressing and releasing
        // right leaves the left drag running. MouseDragEnd follows the release event.
        if (button == pressedButton_) {
            if (dragging_) Queue(Kind::Mouse, MouseDragEnd, false, button);
            pressedButton_ = -1;
            dragging_ = false;
        }
        return;
    }
    PressButton(button);
    if (doubleClick) QueueMouseEvent(MouseDoubleClick, button, 0);
    if (pressedButton_ < 0) {
        pressedButton_ = button;
        pressedAt_ = Point{x, y};
        dragging_ = false;
    }
}

void Input::ReadWindowMessage(const WindowMessage& m) {
    namespace w = velmora::platform;
    if (!IsInitialised()) return;
    const int32_t x = w::XOf(m.lParam), y = w::YOf(m.lParam);
    switch (m.message) {
    case w::WM_KEYDOWN:
    case w::WM_SYSKEYDOWN:
    case w::WM_KEYUP:
    case w::WM_SYSKEYUP:
        // Code 0 means the key has no mapping here, and the message is dropped.
        if (const int32_t code = KeyCodeFromVirtualKey(static_cast<uint32_t>(m.wParam)))
            Queue(Kind::Key, code, m.message == w::WM_KEYDOWN || m.message == w::WM_SYSKEYDOWN);
        return;
    case w::WM_CHAR:
        TypeChar(static_cast<char16_t>(m.wParam));
        return;
    case w::WM_MOUSEMOVE:
        MoveTo(x, y);
        return;
    case w::WM_LBUTTONDOWN: case w::WM_LBUTTONDBLCLK: case w::WM_LBUTTONUP:
        ReadButton(ButtonLeft, m.message != w::WM_LBUTTONUP, m.message == w::WM_LBUTTONDBLCLK, x, y);
        return;
    case w::WM_RBUTTONDOWN: case w::WM_RBUTTONDBLCLK: case w::WM_RBUTTONUP:
        ReadButton(ButtonRight, m.message != w::WM_RBUTTONUP, m.message == w::WM_RBUTTONDBLCLK, x, y);
        return;
    case w::WM_MBUTTONDOWN: case w::WM_MBUTTONDBLCLK: case w::WM_MBUTTONUP:
        ReadButton(ButtonMiddle, m.message != w::WM_MBUTTONUP, m.message == w::WM_MBUTTONDBLCLK, x, y);
        return;
    case w::WM_XBUTTONDOWN: case w::WM_XBUTTONDBLCLK: case w::WM_XBUTTONUP: {
        const uint16_t which = w::HiWord(m.wParam);
        if (which != w::XBUTTON1 && which != w::XBUTTON2) return;
        ReadButton(which == w::XBUTTON1 ? ButtonExtra1 : ButtonExtra2, m.message != w::WM_XBUTTONUP,
                   m.message == w::WM_XBUTTONDBLCLK, x, y);
        return;
    }
    // The high word is signed: 0xFF88 is -120, one step back. The division cuts toward zero, so a
    // turn of less than WHEEL_DELTA queues nothing.
    case w::WM_MOUSEWHEEL:
        // The wheel's lParam is a screen position: the wheel does not move the mouse.
        if (const int32_t steps = static_cast<int16_t>(w::HiWord(m.wParam)) / w::WHEEL_DELTA) TurnWheel(steps);
        return;
    case w::WM_SETFOCUS:
        GainFocus();
        return;
    case w::WM_KILLFOCUS:
        LoseFocus();
        // The tracked press is forgotten with the focus, so later moves cannot start or continue a
        // drag from it.
        pressedButton_ = -1;
        dragging_ = false;
        return;
    default:
        return;
    }
}

// Swapping the queue out means events queued during delivery wait for the next Update. If an
// observer calls Done, the rest of the batch is dropped, because the devices are gone.
void Input::Update(float) {
    std::deque<Pending> batch;
    batch.swap(pending_);
    for (const Pending& p : batch) {
        if (!IsInitialised())
            break;
        Deliver(p);
    }
}

void Input::Deliver(const Pending& p) {
    // Extensions may leave while an event is delivered: hold them meanwhile.
    std::vector<AutoReference<InputExtension>> extensions(extensions_.begin(), extensions_.end());
    switch (p.kind) {
    case Kind::Focus:
        for (auto& e : extensions)
            e->DeliverFocus(p.down);
        return;
    case Kind::Char: {
        const CharEvent event{p.character, 0};
        for (auto& e : extensions)
            e->DeliverChar(event);
        return;
    }
    case Kind::Key: {
        KeyboardEvent event;
        // The old state is read before it is overwritten, to tell a repeat from a first press:
        // down, down, up gives FlagDown, then FlagDown with FlagRepeat, then no flags.
        const bool wasDown = keyboard_->IsKeyPressed(p.code);
        event.flags = static_cast<uint8_t>((p.down ? InputEvent::FlagDown : 0) |
                                           (p.down && wasDown ? InputEvent::FlagRepeat : 0));
        event.key = static_cast<uint8_t>(p.code);
        // Set before delivery, so an observer asking the keyboard sees the state the event
        // describes.
        keyboard_->SetKeyPressed(p.code, p.down);
        for (auto& e : extensions)
            e->DeliverKeyboard(event);
        return;
    }
    case Kind::Mouse:
    case Kind::MoveTo:
        break;
    }

    MouseEvent event;
    event.kind = static_cast<uint8_t>(p.code);
    event.extraFlags = p.extraFlags;
    if (p.kind == Kind::MoveTo) {
        // The distance is worked out now rather than when queued, since earlier entries may have
        // moved the mouse. From (10,10), a target of (15,8) asks for a move of (5,-2); the event
        // reports what MoveBy returns.
        const Point at = mouse_->GetPosition();
        const Point moved = mouse_->MoveBy(p.x - at.x, p.y - at.y);
        event.relX = moved.x;
        event.relY = moved.y;
    } else if (p.code == MouseMove) {
        const Point moved = mouse_->MoveBy(p.x, p.y);
        event.relX = moved.x;
        event.relY = moved.y;
    } else if (p.code == MouseWheel) {
        // A running total: steps of 1, 2 and -1 give absWheel values 1, 3 and 2 above the starting
        // total.
        wheel_ += p.x;
        event.relWheel = p.x;
    } else {
        const int32_t button = p.button;
        const bool wasDown = mouse_->IsButtonPressed(button);
        event.button = static_cast<uint8_t>(button);
        event.flags = static_cast<uint8_t>((p.down ? InputEvent::FlagDown : 0) |
                                           (p.down && wasDown ? InputEvent::FlagRepeat : 0));
        // Only plain down and up events change the button state. A double click is queued after
        // its own MouseButtonDown, so it finds the button pressed and carries FlagRepeat as well
        // as FlagDown.
        if (p.code == MouseButtonDown)
            mouse_->SetButtonPressed(button, true);
        else if (p.code == MouseButtonUp)
            mouse_->SetButtonPressed(button, false);
    }
    // Read after the move, so the absolute position already includes it.
    const Point at = mouse_->GetPosition();
    event.absX = at.x;
    event.absY = at.y;
    event.absWheel = wheel_;
    for (auto& e : extensions)
        e->DeliverMouse(event);
}

}  // namespace Pyx
