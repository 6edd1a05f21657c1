// The standard input handler: the observer in the input manager's slot 1
// (Tool) that owns the program-wide keymap of named bindings.
//
// Every frame it evaluates the keymap and hands each binding that is not idle
// to the named observer of the binding's event (following the event's redirect
// chain to its last event), then lets its handle-input observers see the raw
// input. A disabled event, or one without an observer, is not delivered. While
// the cursor is over the user interface and mouse button 0, 1 or 2 is down, a
// binding that is not being released is dropped (simulated ones never are).
//
// Bindings can be masked (another event appended to their chain), unmasked,
// disabled and enabled by observer name and id or by combination, and
// simulated by key map name. Each of these works on a snapshot of the keymap's
// entries in priority order; an event reached several times is counted once per
// visit. An event masking into the keymap enters the keymap in its observer's
// list, so that observer's end removes the redirect again.
//
// The input state starts at 1; every change (SetState, Deactivate from state
// 0) is announced with InputStateChanged. The handler takes slot 1 back on
// ToolStateChanged when the observer then in it is not active. Main thread only.
#pragma once

#include <cstdint>

#include "KVR/core/KVREventObserver.h"
#include "KVR/core/KVRKeymap.h"
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {
class EventMsgBase;
}

class KVRStdInputHandler : public KVREventObserver {
public:
    enum InputState : int32_t { InputStateNone = 0, InputStateDefault = 1 };

    // A binding looked up by key map name once and remembered.
    struct KeymapIndexCache {
        explicit KeymapIndexCache(const Pyx::PString& name) : keyMapName(name) {}
        Pyx::PString keyMapName;
        uint32_t id = 0xFFFFFFFF;
        KVRStdInputObserver* observer = nullptr;
    };

    explicit KVRStdInputHandler(KVRInput* input);
    ~KVRStdInputHandler() override;
    KVRStdInputHandler(const KVRStdInputHandler&) = delete;
    KVRStdInputHandler& operator=(const KVRStdInputHandler&) = delete;

    bool HandleInput(KVRKeystateManager* keys, const KVRMouseState& mouse, float dt) override;
    bool HandleKeymapEvent(KVRKeymapEvent* event, KVRInputCombination::InputCombinationState state,
                           const KVRMouseState& mouse, float dt) override;
    void Deactivate() override;

    // The keymap takes over the caller's reference to the event. Always true.
    bool AddKeymap(KVRKeymapEvent* event, const KVRInputCombination& combination, int32_t priority);
    void AddHandleInputObserver(KVRStdInputObserver* observer);
    void RemoveHandleInputObserver(KVRStdInputObserver* observer);

    void SetState(InputState state);
    InputState GetInputState() const { return state_; }
    void SetDraggingInProgress(bool on) { dragging_ = on; }
    bool GetDraggingInProgress() const { return dragging_; }

    bool SimulateKeymapEvent(KeymapIndexCache& cache, KVRInputCombination::InputCombinationState state,
                             const KVRMouseState& mouse, float dt);

    bool MaskKeyMapping(const Pyx::PString& observerName, uint32_t id, KVRKeymapEvent* event);
    bool MaskKeyMapping(const KVRInputCombination& combination, KVRKeymapEvent* event);
    void UnmaskKeyMapping(const Pyx::PString& observerName, uint32_t id, KVRStdInputObserver* observer);
    void UnmaskKeyMapping(const KVRInputCombination& combination, KVRStdInputObserver* observer);
    void DisableKeymapping(const Pyx::PString& observerName, uint32_t id);
    void EnableKeymapping(const Pyx::PString& observerName, uint32_t id);
    void DisableKeymapping(const KVRInputCombination& combination);
    void EnableKeymapping(const KVRInputCombination& combination);
    void DisableObserver(const Pyx::PString& observerName);
    void EnableObserver(const Pyx::PString& observerName);

    static KVRExtendedKeymap keymap;
    static const Pyx::PString sID_New;
    static const Pyx::PString sID_Exit;

private:
    uint32_t GetInputID(const Pyx::PString& keyMapName, KVRStdInputObserver*& observer) const;
    void OnAppToolStateChanged(const Pyx::PString& name, Pyx::EventMsgBase* payload);

    bool dragging_ = false;
    bool simulating_ = false;
    KVRInput* input_;
    InputState state_ = InputStateDefault;
    Pyx::Array<KVRStdInputObserver*> handleInputObservers_;
};
