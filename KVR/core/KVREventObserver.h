// The two observer bases of the main program's input.
//
// KVREventObserver: what the input manager asks once per frame in one of its
// five observer slots (HandleInput), and what a keymap delivers its bindings to
// (HandleKeymapEvent). Both answer whether they handled the input; the base
// answers false. The active flag is only set and cleared by Activate and
// Deactivate.
//
// KVRStdInputObserver: a named handler of keymap events. A keymap event names
// the KVRStdInputObserver that handles it; the standard input handler passes
// each binding that is not idle to it (OnKeymapEvent). The observer lists the
// keymaps that hold bindings of it or redirect to its events, each once, and on
// destruction unregisters itself from every one of them, so that no keymap
// delivers to a destroyed observer or keeps a redirect to its events.
#pragma once

#include <cstdint>

#include "KVR/core/KVRInputCombination.h"
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"

class KVRInput;
class KVRKeymapEvent;
class KVRExtendedKeymap;
class KVRKeystateManager;
class KVRMouseState;

class KVREventObserver {
public:
    KVREventObserver() = default;
    KVREventObserver(const KVREventObserver&) = default;
    KVREventObserver& operator=(const KVREventObserver&) = default;
    virtual ~KVREventObserver() = default;

    virtual bool HandleInput(KVRKeystateManager* keys, const KVRMouseState& mouse, float dt) { return false; }
    virtual bool HandleKeymapEvent(KVRKeymapEvent* event, KVRInputCombination::InputCombinationState state,
                                   const KVRMouseState& mouse, float dt) {
        return false;
    }
    virtual void OnEnterExclusiveMode(KVRInput* input) {}
    virtual void OnLeaveExclusiveMode(KVRInput* input) {}
    virtual void Activate() { active_ = true; }
    virtual void Deactivate() { active_ = false; }
    virtual bool GetActive() const { return active_; }

private:
    bool active_ = false;
};

class KVRStdInputObserver {
public:
    explicit KVRStdInputObserver(const Pyx::PString& name) : name_(name) {}
    KVRStdInputObserver(const KVRStdInputObserver&) = delete;
    KVRStdInputObserver& operator=(const KVRStdInputObserver&) = delete;
    virtual ~KVRStdInputObserver();

    virtual bool OnKeymapEvent(KVRKeymapEvent* event, KVRInputCombination::InputCombinationState state,
                               const KVRMouseState& mouse, float dt) = 0;
    virtual void HandleInput(KVRKeystateManager* keys, const KVRMouseState& mouse, float dt) {}

    const Pyx::PString& GetObserverName() const { return name_; }
    // Lists the keymap unless it is listed already.
    void SetKeymapManager(KVRExtendedKeymap* keymap);
    const Pyx::Array<KVRExtendedKeymap*>& GetKeymaps() const { return keymaps_; }

private:
    friend class KVRExtendedKeymap;
    // A keymap that is destroyed first leaves the list.
    void ForgetKeymap(KVRExtendedKeymap* keymap);

    Pyx::PString name_;
    Pyx::Array<KVRExtendedKeymap*> keymaps_{2};
};
