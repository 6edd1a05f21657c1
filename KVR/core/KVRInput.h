// KVRInput: the main program's input manager.
//
// It owns the engine input system of the main window and the UI input
// extension (keyboard and mouse devices) and observes the extension: every
// keyboard, character and mouse event of the window updates the key states
// (KVRKeystateManager) and the frame's mouse state, goes on to the user
// interface's observer, and keeps track of whether the mouse is over the user
// interface. Once per frame (Update) it lets up to five observers handle the
// recorded input: slot 0 (the application observer) first; unless the user
// interface holds input focus, then the exclusive observer alone, or else slots
// 1-3 in order until one handles it (only when slot 0 did not).
//
// The observers see the key states once a frame, but a slow frame (an idle program, a busy
// machine) brings everything the window delivered since the one before: a whole key stroke,
// or a click and a drag. So that no transition is lost, the observers also handle the input
// recorded so far, within the frame's delivery, before an event that would hide some of it:
//   - a key or button let go after a key or button went down since they last did (keys held
//     together are seen held together; a press and release is seen pressed);
//   - a key or button going down after one was let go since they last did (a release is seen
//     before the next press: two clicks stay two);
//   - the mouse moving after a button went down since they last did (a press is seen where
//     it happened);
//   - a button let go after the mouse moved with a button down since they last did (a drag's
//     moves are seen held before it ends).
// Those hand-overs take no time (0 s); the frame's own, after its delivery, takes the frame's.
//
// It owns the 19 mouse cursors (index 15 the wait cursor, 0 the fallback) and
// shows the requested cursor outside the user interface and the UI's cursor
// over it. It hooks the main window's messages (CustomInputHook): size,
// activation, close, end of session, window position and text sent by another
// process.
//
// Escape going down is noted whenever the window brings it (TakeEscapePressed), for the
// waits on the web service (KVRWebWaits.h). While such a wait shows, Escape is the wait's:
// it stops the wait and does nothing else (its press and release go to no observer, so a
// selection stays). Before the main task is initialised no observer takes keys: the keys
// of the start-up (but Escape, and those of the program's first second, which it takes
// from nobody) are held, at most kHeldKeys of them, and handed to the observers by the
// first Update once the task is initialised, as keys pressed while a frame takes long
// come with the next frame.
//
// The main task creates it in start-up phase 1 and drives it; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "KVR/core/KVRKeystateManager.h"
#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "platform/Cursors.h"
#include "standins/PyxControls/PyxInput.h"

namespace Pyx {
class OS;
}
class KVRTask;
class KVRAppObserver;
class KVREventObserver;
class KVRStdInputHandler;

// The user interface's manager, registered with SetUIManager.
class KVRUIManagerBase {
public:
    virtual bool IsOverUI(const Pyx::Point& point) = 0;
    virtual void SetFocus(bool focus) = 0;

protected:
    ~KVRUIManagerBase() = default;
};

class KVRInput : public Pyx::InputUIExtensionObserver {
public:
    enum ObserverType : int32_t { Application = 0, Tool = 1, Secondary = 2, Tertiary = 3, Exclusive = 4 };
    static constexpr int32_t kObserverCount = 5;

    // Values 0-18 index the cursors; 19 means none applied yet.
    enum Cursor : int32_t { CursorDefault = 0, CursorWait = 15, CursorNone = 19 };
    static constexpr int32_t kCursorCount = 19;
    static constexpr std::size_t kHeldKeys = 256;

    explicit KVRInput(KVRTask* task);
    ~KVRInput() override;
    KVRInput(const KVRInput&) = delete;
    KVRInput& operator=(const KVRInput&) = delete;

    bool Init(Pyx::OS* os);
    void Update(float dt);
    void Done();
    // Whether Escape went down since the last call.
    bool TakeEscapePressed() { return std::exchange(escapePressed_, false); }

    void AddObserver(KVREventObserver* observer, ObserverType type) {
        if (type >= Application && type < kObserverCount)
            observers_[type] = observer;
    }
    KVREventObserver* GetObserver(ObserverType type) const {
        return type >= Application && type < kObserverCount ? observers_[type] : nullptr;
    }
    void RemoveObserver(KVREventObserver* observer);
    KVREventObserver* GetExclusiveObserver() const { return observers_[Exclusive]; }
    void SetExclusiveObserver(KVREventObserver* observer);
    void ClearExclusiveObserver() { SetExclusiveObserver(nullptr); }

    void SetObserverUI(Pyx::InputUIExtensionObserver* observer) override { uiObserver_ = observer; }
    void SetUIManager(KVRUIManagerBase* manager) { uiManager_ = manager; }
    void SetUIInputFocus(bool focus) { uiInputFocus_ = focus; }
    bool GetUIInputFocus() const { return uiInputFocus_; }
    void AddUIExclusiveInput() { ++uiExclusiveInput_; }
    void ReleaseUIExclusiveInput() { --uiExclusiveInput_; }
    bool IsCursorOverUI() const { return cursorOverUI_; }

    void SetCursor(int32_t cursor, bool force);
    void ResetCursor();
    void UpdateCursor();
    void ShowCursor(bool show);
    void SetWaitCursor(bool wait);
    void SetUICursor(int32_t cursor);
    // Kept for the user interface and plug-ins; the program itself shows cursor 0 by default.
    void SetDefaultCursor(int32_t cursor) { defaultCursor_ = Valid(cursor); }
    int32_t GetCursor() const { return currentCursor_; }
    void LockMouseCursor(bool lock) { cursorLocked_ = lock; }
    bool IsMouseCursorLocked() const { return cursorLocked_; }
    void LockMouse(bool lock);
    bool IsMouseLocked() const { return mouseLocked_; }

    void ResetInput();
    const KVRMouseState& GetLastMouseState() const { return lastMouseState_; }
    KVRKeystateManager* GetKeystateManager() const { return keystates_; }
    KVRStdInputHandler* GetStdInputHandler() const { return stdInputHandler_; }
    Pyx::Point GetMousePosition() const { return mousePosition_; }
    Pyx::InputUIExtension* GetInputUI() const { return inputUI_; }
    Pyx::Line GetMouseLine() override;
    bool GetIsApplicationActive() override { return applicationActive_; }
    bool HandledInputLastFrame() const;
    bool HandledInputSinceLastCall();
    void UpdatePyxInput() { input_.Update(0.0f); }

    // The engine's events of the main window.
    void OnInputGetEvent() override;
    void OnInputLostEvent() override;
    Pyx::InputEvent::Propagation OnKeyboardEvent(const Pyx::KeyboardEvent& event) override;
    Pyx::InputEvent::Propagation OnCharEvent(const Pyx::CharEvent& event) override;
    Pyx::InputEvent::Propagation OnMouseEvent(Pyx::MouseEvent& event) override;
    void OnMouseEnterUI() override;
    void OnMouseLeaveUI() override;

    // The main window's hook: true when it consumed the message.
    static bool CustomInputHook(void* user, const Pyx::WindowMessage* message, intptr_t& result);

    // What the engine input system and the cursors hold (for the task and tests).
    Pyx::Input& GetInput() { return input_; }
    velmora::platform::CursorHandle GetCursorHandle(int32_t index) const {
        return index >= 0 && index < kCursorCount ? cursorHandles_[index] : 0;
    }
    int32_t GetRequestedCursor() const { return requestedCursor_; }
    int32_t GetDefaultCursor() const { return defaultCursor_; }

private:
    static int32_t Valid(int32_t cursor) { return cursor >= 0 && cursor < kCursorCount ? cursor : 0; }
    void ApplyCursor(int32_t index);
    void ShowOrHideCursor(bool show);
    void LeaveUI();
    bool HandleWindowMessage(const Pyx::WindowMessage& message);
    void AnnounceWindowSize(uint64_t wParam, int32_t width, int32_t height);
    void BoundMouseToWindow();
    void LoadCursors();
    // The observers handle the input recorded since the last time (Update, and within the
    // frame's delivery before an event that would hide what came before it).
    void DispatchInput(float dt);
    // Whether `event`, delivered within a frame, would hide from the observers what the input
    // recorded since they last handled it; and what it adds to that record.
    bool Hides(const Pyx::KeyboardEvent& event) const;
    bool Hides(const Pyx::MouseEvent& event) const;
    void Note(const Pyx::KeyboardEvent& event, bool wasDown);
    void Note(const Pyx::MouseEvent& event, bool wasDown);

    // What the input recorded since the observers last handled it holds.
    struct Undispatched {
        bool wentDown = false;        // a key or button went down
        bool letGo = false;           // a key or button that was down was let go
        bool buttonWentDown = false;  // a button went down
        bool movedHeld = false;       // the mouse moved while a button was down
    };

    KVRTask* task_;
    Pyx::OS* os_ = nullptr;
    Pyx::Input input_;
    Pyx::InputUIExtension* inputUI_ = nullptr;  // one reference
    Pyx::InputUIExtensionObserver* uiObserver_ = nullptr;
    KVRUIManagerBase* uiManager_ = nullptr;
    Pyx::Point mousePosition_{500, 200};
    KVRAppObserver* appObserver_ = nullptr;
    bool closeRequested_ = false;
    KVRKeystateManager* keystates_ = nullptr;
    KVRMouseState lastMouseState_;
    KVRStdInputHandler* stdInputHandler_ = nullptr;
    KVREventObserver* observers_[kObserverCount] = {};
    bool uiInputFocus_ = false;
    bool cursorOverUI_ = false;
    int32_t savedCursor_ = CursorDefault;
    int32_t uiCursor_ = CursorDefault;
    Pyx::InputDevice* mouseDevice_ = nullptr;  // one reference
    bool mouseLocked_ = false;
    bool cursorShown_ = true;
    bool waitCursor_ = true;
    bool cursorLocked_ = false;
    int32_t currentCursor_ = CursorNone;
    int32_t requestedCursor_ = CursorDefault;
    int32_t defaultCursor_ = CursorDefault;
    velmora::platform::CursorHandle cursorHandles_[kCursorCount] = {};
    int32_t uiExclusiveInput_ = 0;
    bool handledInputThisFrame_ = false;
    bool escapePressed_ = false;
    bool escapeForWait_ = false;                // an Escape went down for a wait: its release goes too
    std::vector<Pyx::KeyboardEvent> heldKeys_;  // keys of the start-up, for the first frames after it
    bool handledInputSinceLastCall_ = false;
    bool skipNextMouseEvent_ = false;
    bool applicationActive_ = true;
    bool dispatching_ = false;  // the engine input delivers the frame's events (Update)
    bool startingUp_ = false;   // ... before the main task is initialised
    Undispatched undispatched_;
};
