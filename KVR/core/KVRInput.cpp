/*
 * Events gathered from the window are recorded in shared key and mouse states, which observers
 * then read once a frame. Update pumps the engine input, whose callbacks OnKeyboardEvent and
 * OnMouseEvent fill the record and forward events to the user interface; DispatchInput shows the
 * record to the observers and empties it. The undispatched_ flags tell the callbacks when they
 * must dispatch early. Beside that path, a window hook turns system messages into application
 * events or size announcements, and the cursor methods change a requested index that UpdateCursor
 * later applies. Init has to succeed before Update can dispatch anything, and Done undoes it.
 */
#include "KVR/core/KVRInput.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRAppObserver.h"
#include "KVR/core/KVRCursorResources.h"
#include "KVR/core/KVRInputModel.h"
#include "KVR/core/KVRMainWindow.h"
#include "KVR/core/KVRStdInputHandler.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxCheck.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"
#include "Pyx/PyxBasis/PyxWriteAll.h"
#include "platform/KnownFolders.h"
#include "platform/WindowMessages.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxDisplay.h"

using namespace velmora::platform;

namespace {

Pyx::LogClient* Channel() {
    static Pyx::LogClient* const channel = Pyx::Log::GetClient(u"KVRInput");
    return channel;
}

// Cursor index -> the program's cursor resource, for every index the animated
// cursors did not fill.
constexpr uint32_t kCursorResources[KVRInput::kCursorCount] = {126, 124, 125, 136, 137, 135, 133, 133, 130, 130,
                                                                132, 139, 128, 123, 127, 129, 141, 153, 154};
// Animated cursors go to slots 16 and 15. If one cannot be loaded, its slot falls back to the
// table above: 141 for slot 16, 129 for slot 15.
constexpr uint32_t kAnimatedCursor16 = 150;
constexpr uint32_t kAnimatedCursor15 = 151;

// The longest text another process may hand over with WM_COPYDATA.
constexpr uint32_t kMaxInterprocessText = 64 * 1024;

// The static SendInfo is built once, so events sent through here carry this function's place in
// the source and not the caller's.
void Send(const Pyx::PString& name, Pyx::EventSchedule schedule) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(name, schedule, &info, noKey, nullptr);
}

// Writes the animated cursor resource to a new file of its own in the user's
// private temporary folder, loads the cursor from it and removes the file.
CursorHandle LoadAnimatedCursor(uint32_t id) {
    // Each failure on the way gives 0, which LoadCursors reads as a slot still to be filled from
    // the table.
    const std::optional<std::string> bytes = KVRCursorResources::FindAnimatedCursor(id);
    if (!bytes)
        return 0;
    const auto folder = PrivateRuntimeFolder("tmp");
    if (!folder)
        return 0;
    std::string path;
    // Mode 0600 lets only the user read or write the file; its generated name comes back in path,
    // which both the loading and the removal need.
    const int fd = Pyx::CreateUniqueFile((*folder / "cursor").string(), ".ani", 0600, path);
    if (fd < 0)
        return 0;
    bool written = Pyx::WriteAll(fd, *bytes);
    // close stands first in the condition so that it runs even after a failed write. A failing
    // close counts as a failed write too, since some write errors only show up there.
    written = close(fd) == 0 && written;
    const CursorHandle cursor = written ? Cursors::LoadFromFile(path) : 0;
    // Runs whether or not the write and the load worked, so that no temporary file stays behind.
    unlink(path.c_str());
    return cursor;
}

bool IsRelease(const Pyx::KeyboardEvent& event) { return !event.IsDown(); }

}  // namespace

// Only the standard handler exists from here on; the devices, key states and cursors come with
// Init, so the other methods test their pointers for null.
KVRInput::KVRInput(KVRTask* task) : task_(task) { stdInputHandler_ = new KVRStdInputHandler(this); }

// Done does not delete the two handlers, so they outlive it and are deleted here, after the input
// has been shut down.
KVRInput::~KVRInput() {
    Done();
    delete appObserver_;
    delete stdInputHandler_;
}

// On failure inputUI_ stays set for Done to release, while os_ and keystates_ are left as they
// were. os_ is assigned only once the input system runs, which is how Done knows whether there may
// be a hook to clear.
bool KVRInput::Init(Pyx::OS* os) {
    inputUI_ = new Pyx::InputUIExtension;
    if (os == nullptr || !input_.Init(os) || !inputUI_->Register(&input_)) {
        Channel()->OutputString(Pyx::LogClient::LevelError, u"KVRInput::Init - Unable to initialize input system");
        return false;
    }
    os_ = os;
    inputUI_->AddObserver(this, 1);
    keystates_ = new KVRKeystateManager(inputUI_);
    BoundMouseToWindow();
    // Done leaves the application observer alive, so a second Init reuses it.
    if (appObserver_ == nullptr)
        appObserver_ = new KVRAppObserver;
    AddObserver(appObserver_, Application);
    LoadCursors();
    Cursors::SetClassCursor(0);
    // waitCursor_ starts out true, so at program start this applies cursor 15 and not the
    // requested cursor 0.
    UpdateCursor();
    const auto mice = input_.EnumerateDevices(Pyx::InputDevice::ClassMouse, 0);
    if (!mice.empty()) {
        // The first mouse found is the one LockMouse acts on. The reference taken here is given
        // back in Done; with no mouse the pointer stays null and LockMouse does nothing.
        mouseDevice_ = input_.GetDevice(mice.front().id);
        if (mouseDevice_ != nullptr)
            mouseDevice_->AddReference();
    }
    // Registered after the cursors are loaded, because the hook already uses them on WM_MOUSEMOVE.
    // Done must clear it with the same function and object pair, as the window holds a pointer to
    // this object.
    os->GetWindow()->RegisterWindowHook(&KVRInput::CustomInputHook, this);
    return true;
}

void KVRInput::LoadCursors() {
    // The animated cursors come first: the loop below fills only slots that are still 0, so the
    // other order would leave them no effect on it and load resources needlessly.
    cursorHandles_[16] = LoadAnimatedCursor(kAnimatedCursor16);
    cursorHandles_[15] = LoadAnimatedCursor(kAnimatedCursor15);
    for (int32_t i = 0; i < kCursorCount; ++i)
        if (cursorHandles_[i] == 0)
            cursorHandles_[i] = KVRCursorResources::LoadCursor(os_->GetInstance(), kCursorResources[i]);
}

// Pointers are set to null as they are given up, so a later call, such as the destructor's, does
// not release them twice. The key states go before inputUI_, which they were built on, and the
// hook is cleared while os_ still leads to the window.
void KVRInput::Done() {
    if (mouseDevice_ != nullptr)
        mouseDevice_->ReleaseReference();
    mouseDevice_ = nullptr;
    delete keystates_;
    keystates_ = nullptr;
    if (inputUI_ != nullptr)
        inputUI_->ReleaseReference();
    inputUI_ = nullptr;
    if (os_ != nullptr)
        os_->GetWindow()->ClearWindowHook(&KVRInput::CustomInputHook, this);
    os_ = nullptr;
    input_.Done();
}

// Limits are inclusive: a 1920 x 1080 window gives 0 to 1919 and 0 to 1079. Besides Init, the end
// of a drag calls this to take back the wider limits set when the drag began.
void KVRInput::BoundMouseToWindow() {
    Pyx::MouseDevice* mouse = inputUI_ != nullptr ? inputUI_->GetMouse() : nullptr;
    const Pyx::Display* display = KVRInputModel::GetDisplay();
    if (mouse == nullptr || display == nullptr)
        return;
    const Pyx::Size size = display->GetWindowSize();
    mouse->SetBoundings(0, 0, size.width - 1, size.height - 1);
}

// Until the task is initialised, input is pumped but not dispatched. After that a frame runs in a
// fixed order: a pending close, the keys held from the start-up, the live events, the dispatch
// with the frame's time, then the cursor.
void KVRInput::Update(float dt) {
    PYX_CHECK(Pyx::EventSystem::GetSingleton()->IsMainThread(), "the input manager is updated on the main thread");
    if (!KVRInputModel::TaskInitialised(task_)) {
        // No observer could act on an exit command yet, so the task is told to quit directly. The
        // flag stays set, so the request is repeated on each Update until the task quits or is
        // initialised.
        if (closeRequested_)
            KVRInputModel::QuitTask(task_);
        // The start-up's keys: Escape is noted (for a wait on the web service), the others
        // held for the first frames after it.
        startingUp_ = true;
        input_.Update(dt);
        startingUp_ = false;
        // Mouse events are not held back as keys are, so whatever they recorded during the
        // start-up is dropped here and does not reach the observers later.
        if (keystates_ != nullptr)
            keystates_->ClearEvents();
        undispatched_ = Undispatched();
        return;
    }
    // A close of the window takes the same route as the exit key command, simulated as a key
    // release through the standard handler.
    if (closeRequested_) {
        KVRStdInputHandler::KeymapIndexCache exit(KVRStdInputHandler::sID_Exit);
        stdInputHandler_->SimulateKeymapEvent(exit, KVRInputCombination::Released, KVRMouseState(), 0.1f);
        closeRequested_ = false;
    }
    handledInputThisFrame_ = false;
    // Set before the held keys are replayed, so that they too can trigger an early dispatch. A
    // shortcut typed during start-up would otherwise be seen with its keys already up.
    dispatching_ = true;
    if (!heldKeys_.empty()) {
        // The list is emptied before the replay, and the held keys go before the live ones to keep
        // the order in which they were typed.
        const std::vector<Pyx::KeyboardEvent> held = std::exchange(heldKeys_, {});
        for (const Pyx::KeyboardEvent& event : held) OnKeyboardEvent(event);
    }
    input_.Update(dt);
    dispatching_ = false;
    if (keystates_ == nullptr)
        return;
    // This dispatch happens even in a frame without events, so observers get a call with the real
    // dt, on top of any early ones with 0.
    DispatchInput(dt);
    UpdateCursor();
}

// Slot 0 is asked first, whatever holds the focus. The record is emptied at the end on every path,
// so input that nobody handled is not offered again in the next frame.
void KVRInput::DispatchInput(float dt) {
    const bool applicationHandled =
        observers_[Application] != nullptr && observers_[Application]->HandleInput(keystates_, lastMouseState_, dt);
    if (!uiInputFocus_) {
        // While the count is above zero the later observers are still called, but find the key
        // events already cleared.
        if (uiExclusiveInput_ != 0)
            keystates_->ClearEvents();
        // The exclusive observer is called even if slot 0 handled the input; slots 1 to 3 are not.
        if (observers_[Exclusive] != nullptr) {
            observers_[Exclusive]->HandleInput(keystates_, lastMouseState_, dt);
        } else if (!applicationHandled) {
            for (int32_t slot = Tool; slot <= Tertiary; ++slot)
                if (observers_[slot] != nullptr && observers_[slot]->HandleInput(keystates_, lastMouseState_, dt))
                    break;
        }
    }
    keystates_->ClearEvents();
    lastMouseState_.Clear();
    undispatched_ = Undispatched();
}

// Take Ctrl down, Q down, Q up, Ctrl up in one frame. Q up finds wentDown set and Q held, so the
// observers first see Ctrl and Q together. That dispatch resets the flags, so Ctrl up forces no
// second one.
bool KVRInput::Hides(const Pyx::KeyboardEvent& event) const {
    if (event.IsDown())
        return !event.IsRepeat() && undispatched_.letGo;
    return keystates_->IsKeyDown(event.GetKey()) && undispatched_.wentDown;
}

// Take a press, a move of 5 and a release in one frame. The move finds buttonWentDown set, so the
// press is dispatched at its own position; the release finds movedHeld set, so the drag is
// dispatched with the button held. The release itself waits for the frame's own dispatch.
bool KVRInput::Hides(const Pyx::MouseEvent& event) const {
    switch (event.kind) {
    case Pyx::MouseButtonDown:
        return !event.IsRepeat() && undispatched_.letGo;
    case Pyx::MouseButtonUp:
        return keystates_->IsButtonDown(event.button) && (undispatched_.wentDown || undispatched_.movedHeld);
    case Pyx::MouseMove:
        return undispatched_.buttonWentDown && (event.relX != 0 || event.relY != 0);
    default:
        return false;
    }
}

// wasDown is the state before the event was applied. A release of a key that was not known to be
// down is left out, and so are repeats, so neither causes an early dispatch.
void KVRInput::Note(const Pyx::KeyboardEvent& event, bool wasDown) {
    if (event.IsDown() && !event.IsRepeat())
        undispatched_.wentDown = true;
    else if (!event.IsDown() && wasDown)
        undispatched_.letGo = true;
}

// The key states must already hold this event when it is noted, because a move counts as held
// according to the buttons down at that moment.
void KVRInput::Note(const Pyx::MouseEvent& event, bool wasDown) {
    if (event.kind == Pyx::MouseButtonDown && !event.IsRepeat()) {
        undispatched_.wentDown = undispatched_.buttonWentDown = true;
    } else if (event.kind == Pyx::MouseButtonUp && wasDown) {
        undispatched_.letGo = true;
    } else if (event.kind == Pyx::MouseMove && (event.relX != 0 || event.relY != 0) &&
               keystates_->IsAnyMouseButtonDown()) {
        undispatched_.movedHeld = true;
    }
}

// Searches slots 0 to 3 and clears the first match. The exclusive slot is left alone, since
// SetExclusiveObserver is what calls OnLeaveExclusiveMode.
void KVRInput::RemoveObserver(KVREventObserver* observer) {
    for (int32_t slot = Application; slot <= Tertiary; ++slot)
        if (observers_[slot] == observer) {
            observers_[slot] = nullptr;
            return;
        }
}

void KVRInput::SetExclusiveObserver(KVREventObserver* observer) {
    // The slot is emptied before the callback, so an observer that clears exclusive mode from
    // within it finds no previous observer and is not called again. Passing the current observer
    // makes it leave and enter once more.
    if (KVREventObserver* previous = observers_[Exclusive]) {
        observers_[Exclusive] = nullptr;
        previous->OnLeaveExclusiveMode(this);
    }
    observers_[Exclusive] = observer;
    if (observer != nullptr) {
        observer->OnEnterExclusiveMode(this);
        // In exclusive mode OnMouseEvent stops tracking whether the mouse is over the user
        // interface, so the leave has to be signalled here.
        LeaveUI();
    }
}

// The flag makes sure each enter is matched by at most one leave; a second one would request the
// old saved cursor over a newer request.
void KVRInput::LeaveUI() {
    if (!cursorOverUI_)
        return;
    cursorOverUI_ = false;
    OnMouseLeaveUI();
}

Pyx::InputEvent::Propagation KVRInput::OnKeyboardEvent(const Pyx::KeyboardEvent& event) {
    if (event.GetKey() == Pyx::KeyEscape) {
        // Noted ahead of the checks below, so Escape also registers during the start-up. Repeats
        // of a held key do not count as new presses.
        if (event.IsDown() && !event.IsRepeat()) {
            escapePressed_ = true;
            if (KVRInputModel::WebWaitShown(task_))
                escapeForWait_ = true;
        }
        // Keeps swallowing Escape until its release, even if the wait has ended meanwhile; the
        // observers would otherwise see a release without its press.
        if (escapeForWait_) {
            if (IsRelease(event))
                escapeForWait_ = false;
            return Pyx::InputEvent::Continue;
        }
    }
    if (KVRInputModel::SecondsSinceStart(task_) == 0 || keystates_ == nullptr)
        return Pyx::InputEvent::Continue;
    if (startingUp_) {
        // Once kHeldKeys events are waiting, further ones are dropped, so the earliest 256
        // survive.
        if (event.GetKey() != Pyx::KeyEscape && heldKeys_.size() < kHeldKeys)
            heldKeys_.push_back(event);
        return Pyx::InputEvent::Continue;
    }
    handledInputThisFrame_ = true;
    handledInputSinceLastCall_ = !Pyx::IsModifierKey(event.GetKey());

    // A slow frame can bring a whole key stroke at once (Ctrl down, Q down, Q up, Ctrl up):
    // the observers see the keys as they were held before a key is let go, so a combination
    // is never lost for want of its modifier.
    if (dispatching_ && Hides(event))
        DispatchInput(0.0f);
    // Read after the possible early dispatch and before the key states change; afterwards the old
    // state is gone and Note could not tell a real release.
    const bool wasDown = keystates_->IsKeyDown(event.GetKey());
    keystates_->OnKeyboardEvent(event);
    Note(event, wasDown);
    if (IsRelease(event)) {
        // Either key of a pair releases both, so a modifier never stays down.
        int32_t partner = Pyx::KeyNone;
        switch (event.GetKey()) {
        case Pyx::KeyLeftShift: partner = Pyx::KeyRightShift; break;
        case Pyx::KeyLeftControl: partner = Pyx::KeyRightControl; break;
        case Pyx::KeyLeftAlt: partner = Pyx::KeyRightAlt; break;
        default: break;
        }
        if (partner != Pyx::KeyNone) {
            Pyx::KeyboardEvent copy = event;
            copy.key = static_cast<uint8_t>(partner);
            keystates_->OnKeyboardEvent(copy);
        }
    }
    // The release is already in the key states, so the standard handler still sees it at the next
    // dispatch; only the user interface is kept from it.
    if (observers_[Exclusive] == stdInputHandler_ && IsRelease(event) && event.GetKey() == Pyx::KeyEscape)
        return Pyx::InputEvent::Continue;
    return uiObserver_ != nullptr ? uiObserver_->OnKeyboardEvent(event) : Pyx::InputEvent::Continue;
}

// Characters do not touch the key states. With no user interface observer the result is Stop,
// where OnKeyboardEvent gives Continue.
Pyx::InputEvent::Propagation KVRInput::OnCharEvent(const Pyx::CharEvent& event) {
    return uiObserver_ != nullptr ? uiObserver_->OnCharEvent(event) : Pyx::InputEvent::Stop;
}

Pyx::InputEvent::Propagation KVRInput::OnMouseEvent(Pyx::MouseEvent& event) {
    if (uiManager_ == nullptr || keystates_ == nullptr)
        return Pyx::InputEvent::Continue;
    handledInputThisFrame_ = true;
    // Plain moves count as activity only while the task sleeps; clicks and other kinds count at
    // any time.
    if (event.kind != Pyx::MouseMove || KVRInputModel::TaskSleeping(task_))
        handledInputSinceLastCall_ = true;
    // OnInputLostEvent sets this, and exactly one event is dropped before it can change the
    // position or the record.
    if (skipNextMouseEvent_) {
        skipNextMouseEvent_ = false;
        return Pyx::InputEvent::Continue;
    }

    // A slow frame can bring a click and a drag at once: the observers see the press where
    // it happened, the drag's moves held and each release before what follows it.
    if (dispatching_ && Hides(event))
        DispatchInput(0.0f);
    // Stored only after the early dispatch, so the observers handle the earlier input with the
    // position that belonged to it.
    mousePosition_ = event.GetAbsPos();
    // A double click or a drag begun outside the user interface takes the focus away from it.
    if ((event.kind == Pyx::MouseDoubleClick || event.kind == Pyx::MouseDragBegin) && !uiManager_->IsOverUI(mousePosition_))
        uiManager_->SetFocus(false);
    const bool wasDown = keystates_->IsButtonDown(event.button);
    keystates_->OnMouseEvent(event);
    Note(event, wasDown);

    Pyx::MouseDevice* mouse = inputUI_->GetMouse();
    Pyx::Window* window = os_ != nullptr ? os_->GetWindow() : nullptr;
    // A drag may leave the window: the limits are widened far beyond it, and capture keeps the
    // moves coming while the pointer is outside.
    if (event.kind == Pyx::MouseDragBegin && (event.extraFlags & Pyx::MouseFlagNoCapture) == 0) {
        if (mouse != nullptr)
            mouse->SetBoundings(-10000, -10000, 20000, 20000);
        if (window != nullptr)
            window->SetCapture(true);
    } else if (event.kind == Pyx::MouseDragEnd) {
        if (window != nullptr)
            window->SetCapture(false);
        // The window limits come back first and the position is set after them, so the pointer is
        // placed with the normal limits in force.
        BoundMouseToWindow();
        if (mouse != nullptr)
            mouse->SetPosition(mousePosition_);
    } else if (event.kind != Pyx::MouseDoubleClick) {
        // Double clicks, drag ends and capturing drag begins stay out of the frame's mouse state;
        // a drag begin with MouseFlagNoCapture does arrive here.
        lastMouseState_.UpdateState(event);
    }

    if (observers_[Exclusive] != nullptr || mouseLocked_) {
        if (uiObserver_ != nullptr) {
            // The user interface sees the mouse far away and still.
            const Pyx::MouseEvent original = event;
            event.absX = event.absY = 100000;
            event.relX = event.relY = 0;
            uiObserver_->OnMouseEvent(event);
            // The event is passed by reference, so the caller must get back its real coordinates.
            event = original;
        }
        return Pyx::InputEvent::Continue;
    }

    // Entering needs both a Stop from the user interface and a position over it; leaving needs
    // only a position outside it.
    if (uiObserver_ != nullptr && uiObserver_->OnMouseEvent(event) == Pyx::InputEvent::Stop) {
        const bool over = uiManager_->IsOverUI(mousePosition_);
        if (over && !cursorOverUI_) {
            cursorOverUI_ = true;
            OnMouseEnterUI();
        } else if (!over) {
            LeaveUI();
        }
    } else if (cursorOverUI_ && !uiManager_->IsOverUI(mousePosition_)) {
        LeaveUI();
    }
    return Pyx::InputEvent::Continue;
}

void KVRInput::OnInputGetEvent() {
    if (uiObserver_ == nullptr)
        return;
    uiObserver_->OnInputGetEvent();
    ResetInput();
    ResetCursor();
}

// A key released while another window has the input is not reported here, so the states are
// emptied to keep it from appearing held on return.
void KVRInput::OnInputLostEvent() {
    if (uiObserver_ == nullptr)
        return;
    uiObserver_->OnInputLostEvent();
    ResetInput();
    skipNextMouseEvent_ = true;
}

void KVRInput::ResetInput() {
    // InputReset is sent before the states are emptied, and only if the standard handler is the
    // exclusive observer.
    if (observers_[Exclusive] != nullptr && observers_[Exclusive] == stdInputHandler_)
        Send(KVRAppMsg::InputReset, Pyx::EventScheduleImmediate);
    if (inputUI_ != nullptr)
        inputUI_->Reset();
    if (keystates_ != nullptr)
        keystates_->ResetAll();
    undispatched_ = Undispatched();
}

bool KVRInput::HandledInputLastFrame() const {
    // A key or button held without new events still counts as input.
    return handledInputThisFrame_ ||
           (keystates_ != nullptr && (keystates_->IsAnyMouseButtonDown() || keystates_->IsAnyKeyDown()));
}

// The flag is cleared whatever the answer. Keys still held count as well, except modifiers:
// holding only Shift gives false, holding A gives true.
bool KVRInput::HandledInputSinceLastCall() {
    const bool handled = handledInputSinceLastCall_ || (keystates_ != nullptr && keystates_->IsAnyMouseButtonDown());
    handledInputSinceLastCall_ = false;
    if (handled)
        return true;
    if (keystates_ == nullptr)
        return false;
    for (int32_t key = 1; key < Pyx::kKeyCodeCount; ++key)
        if (!Pyx::IsModifierKey(key) && keystates_->IsKeyDown(key))
            return true;
    return false;
}

Pyx::Line KVRInput::GetMouseLine() { return KVRInputModel::GetMouseLine(mousePosition_); }

// Cursors.

void KVRInput::ApplyCursor(int32_t index) {
    // An index out of range, such as CursorNone, or a slot whose cursor failed to load shows
    // cursor 0.
    CursorHandle handle = index >= 0 && index < kCursorCount ? cursorHandles_[index] : 0;
    if (handle == 0)
        handle = cursorHandles_[0];
    Cursors::SetCursor(handle);
}

// Changes only the request; the next UpdateCursor applies it. Over the user interface an unforced
// request goes to savedCursor_ and takes effect when the mouse leaves. A forced one sets
// currentCursor_ to CursorNone, so even an unchanged index is applied again.
void KVRInput::SetCursor(int32_t cursor, bool force) {
    if (cursorLocked_)
        return;
    cursor = Valid(cursor);
    if (force) {
        currentCursor_ = CursorNone;
        requestedCursor_ = cursor;
    } else if (cursorOverUI_) {
        savedCursor_ = cursor;
    } else {
        requestedCursor_ = cursor;
    }
}

void KVRInput::UpdateCursor() {
    if (cursorOverUI_) {
        if (uiCursor_ >= 0 && uiCursor_ < kCursorCount)
            ApplyCursor(uiCursor_);
        return;
    }
    if (!cursorShown_)
        return;
    // Overwrites whatever was requested, so as long as the flag is set no other cursor shows
    // outside the user interface.
    if (waitCursor_)
        requestedCursor_ = CursorWait;
    if (requestedCursor_ == currentCursor_)
        return;
    currentCursor_ = requestedCursor_;
    ApplyCursor(currentCursor_);
}

// Sets the current handle again without changing the indices, which UpdateCursor would skip as
// already applied. A handle of 0 means the pointer is hidden, and it stays so.
void KVRInput::ResetCursor() {
    if (cursorOverUI_ || Cursors::GetCursor() == 0)
        return;
    if (currentCursor_ >= 0 && currentCursor_ < kCursorCount)
        Cursors::SetCursor(cursorHandles_[currentCursor_]);
}

void KVRInput::ShowOrHideCursor(bool show) {
    if (!show) {
        Cursors::SetCursor(0);
        return;
    }
    if (!cursorLocked_) {
        currentCursor_ = CursorNone;
        requestedCursor_ = CursorDefault;
    }
    UpdateCursor();
}

void KVRInput::ShowCursor(bool show) {
    // Must be set before the call below, because UpdateCursor does nothing outside the user
    // interface while cursorShown_ is false.
    cursorShown_ = show;
    ShowOrHideCursor(show);
}

void KVRInput::SetWaitCursor(bool wait) {
    waitCursor_ = wait;
    UpdateCursor();
}

void KVRInput::SetUICursor(int32_t cursor) {
    uiCursor_ = Valid(cursor);
    if (!cursorOverUI_ || uiCursor_ == requestedCursor_)
        return;
    if (!cursorLocked_) {
        currentCursor_ = CursorNone;
        requestedCursor_ = uiCursor_;
    }
    UpdateCursor();
}

// With cursor 3 outside and UI cursor 5, entering saves 3 and requests 5, and leaving requests 3
// again. Neither method applies anything itself; that is left to UpdateCursor.
void KVRInput::OnMouseEnterUI() {
    savedCursor_ = currentCursor_;
    if (!cursorLocked_) {
        currentCursor_ = CursorNone;
        requestedCursor_ = uiCursor_;
    }
}

void KVRInput::OnMouseLeaveUI() {
    if (!cursorLocked_) {
        currentCursor_ = CursorNone;
        requestedCursor_ = savedCursor_;
    }
}

void KVRInput::LockMouse(bool lock) {
    if (mouseDevice_ == nullptr)
        return;
    mouseLocked_ = lock;
    mouseDevice_->Request(Pyx::MouseDevice::RequestLock, lock ? 1 : 0);
    ShowCursor(!lock);
    // While the mouse is locked, OnMouseEvent no longer checks whether it is over the user
    // interface, so a pending leave is signalled now.
    LeaveUI();
}

// The main window's messages.

bool KVRInput::CustomInputHook(void* user, const Pyx::WindowMessage* message, intptr_t&) {
    return user != nullptr && message != nullptr && static_cast<KVRInput*>(user)->HandleWindowMessage(*message);
}

// True stops the window's further handling of the message: for a close, for text from another
// process and for a session end with unsaved changes. The other messages are only observed and go
// on.
bool KVRInput::HandleWindowMessage(const Pyx::WindowMessage& message) {
    switch (message.message) {
    case WM_SIZE: {
        // The low word is the width and the high word the height: 0x04380780 is 1920 x 1080. A
        // minimised window reports zeros, which must not be announced as a size.
        const int32_t width = LoWord(static_cast<uint64_t>(message.lParam));
        const int32_t height = HiWord(static_cast<uint64_t>(message.lParam));
        if (width != 0 && height != 0)
            AnnounceWindowSize(message.wParam, width, height);
        return false;
    }
    case WM_ACTIVATE: {
        const uint16_t how = LoWord(message.wParam);
        if (how == WA_INACTIVE) {
            applicationActive_ = false;
        } else if (how == WA_ACTIVE || how == WA_CLICKACTIVE) {
            Pyx::Window* window = os_ != nullptr ? os_->GetWindow() : nullptr;
            // The window is active but the engine does not yet count the program as such, so
            // WM_ACTIVATEAPP is posted, to be handled after this message.
            if (window != nullptr && !window->IsActiveApp())
                if (KVRMainWindow* main = KVRMainWindow::Get())
                    main->Post(WM_ACTIVATEAPP, 1, 0);
            applicationActive_ = true;
        }
        return false;
    }
    case WM_CLOSE:
        // Returning true keeps the default handling from destroying the window; the next Update
        // acts on the flag.
        closeRequested_ = true;
        Send(KVRAppMsg::RequestExitApplication, Pyx::EventScheduleDeferred);
        return true;
    case WM_QUERYENDSESSION:
        // Unsaved changes keep the session from ending and ask the program to
        // exit, which lets the user save; otherwise the session may end.
        if (!KVRInputModel::HasUnsavedChanges())
            return false;
        Send(KVRAppMsg::RequestExitApplication, Pyx::EventScheduleDeferred);
        return true;
    case WM_WINDOWPOSCHANGING: {
        const auto* pos = reinterpret_cast<const KVRWindowPos*>(message.lParam);
        Pyx::Window* window = os_ != nullptr ? os_->GetWindow() : nullptr;
        // A change that leaves the size alone cannot switch between covering the screen and not.
        if (pos == nullptr || window == nullptr || (pos->flags & kSwpNoSize) != 0)
            return false;
        const KVRMainWindow* main = KVRMainWindow::Get();
        const bool cover = KVRInputModel::CoverScreen(task_) && main != nullptr && main->IsMaximised();
        if (cover != window->GetHostState())
            window->SetHostState(cover);
        return false;
    }
    case WM_COPYDATA: {
        const auto* copy = reinterpret_cast<const KVRCopyData*>(message.lParam);
        if (copy != nullptr && copy->size != 0 && copy->data != nullptr) {
            const char* bytes = static_cast<const char*>(copy->data);
            const std::string_view data(bytes, std::min(copy->size, kMaxInterprocessText));
            // The sender's memory is valid only while this message is handled, hence the copy.
            // Text ends at the first null byte, so "abc\0def" gives "abc"; without one, all of the
            // capped data is taken.
            const std::string text(data.substr(0, data.find('\0')));
            static Pyx::SendInfo info(__FILE__, __LINE__);
            Pyx::EventObsolescence* const noKey = nullptr;
            KVRAppMsgInterprocessMessageReceived payload{Pyx::AnsiString(text.data(), text.size())};
            Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
        }
        return true;
    }
    case WM_MOUSEMOVE:
        // UpdateCursor applies a pending request, then ResetCursor sets the pointer again in case
        // something else changed it.
        UpdateCursor();
        ResetCursor();
        return false;
    default:
        return false;
    }
}

// Only restored and maximised windows are announced; other kinds of size change do nothing.
void KVRInput::AnnounceWindowSize(uint64_t wParam, int32_t width, int32_t height) {
    constexpr int32_t kMinWidth = 1024, kMaxWidth = 2560, kMinHeight = 768, kMaxHeight = 1600;
    const Pyx::Display* display = KVRInputModel::GetDisplay();
    const Pyx::Window* window = os_ != nullptr ? os_->GetWindow() : nullptr;
    const Pyx::Rect area = window != nullptr ? window->GetArea() : Pyx::Rect{};
    // A window of 3000 x 2000 is capped to 2560 x 1600. There is no lower limit here, unlike for
    // the stored size below.
    const Pyx::Rect capped{area.left, area.top, std::min(width, kMaxWidth), std::min(height, kMaxHeight)};

    // Whatever the settings hold, the window is never made larger than the screen: the
    // size is fitted to it as the start fits the stored window, and a restored window is
    // moved onto it as little as it takes (a maximised one is where the system put it).
    Pyx::VideoMode screen;
    const bool haveScreen = display != nullptr && display->GetDefaultVideoMode(screen);
    const auto announceFitted = [&](const Pyx::Rect& rect) {
        if (!haveScreen)
            KVRInputModel::AnnounceScreenRect(rect);
        else if (wParam == SIZE_RESTORED)
            KVRInputModel::AnnounceScreenRect(KVRTask::OnScreen(KVRTask::FitOnScreen(rect, screen), screen));
        else
            KVRInputModel::AnnounceScreenRect(KVRTask::FitOnScreen(rect, screen));
    };

    if (wParam == SIZE_RESTORED) {
        // A stored size that qualifies replaces the reported one and is clamped on both ends: 800
        // x 600 becomes 1024 x 768 before it is fitted to the screen.
        const Pyx::Rect saved = KVRInputModel::SettingsWindowRect(task_);
        if (saved.width != 0 && saved.height != 0 && saved.width != width && saved.height != height)
            announceFitted(Pyx::Rect{area.left, area.top, std::clamp(saved.width, kMinWidth, kMaxWidth),
                                     std::clamp(saved.height, kMinHeight, kMaxHeight)});
        else
            announceFitted(capped);
    } else if (wParam == SIZE_MAXIMIZED) {
        if (!KVRInputModel::CoverScreen(task_)) {
            announceFitted(capped);
        } else if (display == nullptr || display->GetCurrentScreenMode() != 1) {
            // The one monitor here shows the display's desktop mode.
            Pyx::VideoMode desktop;
            // A covering window takes the whole desktop mode from 0, 0, without the 2560 x 1600
            // cap. If the mode cannot be read, nothing is announced.
            if (display != nullptr && display->GetDefaultVideoMode(desktop))
                KVRInputModel::AnnounceScreenRect(
                    Pyx::Rect{0, 0, static_cast<int32_t>(desktop.width), static_cast<int32_t>(desktop.height)});
        }
    }
}
