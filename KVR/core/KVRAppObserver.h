// The application observer: the input manager's first observer (slot 0),
// asked before every other observer on every frame.
//
// It owns a small program-wide keymap, built by the first constructor of the
// process and never changed: any key (event 1), mouse button 0 or 1 (event 2),
// and, when the engine option "AllowOcclusionToggle" is set, Control + key 64
// (event 12). It handles quitting (0), the renderer's debug displays (normals 5,
// local axes 6, render statistics 7, occlusion 12) and camera snapshots (9,
// 10); events 1 and 2 are left to the next observers. Main thread only.
#pragma once

#include "KVR/core/KVREventObserver.h"
#include "KVR/core/KVRKeymap.h"

class KVRAppObserver : public KVREventObserver {
public:
    KVRAppObserver();
    ~KVRAppObserver() override = default;

    bool HandleInput(KVRKeystateManager* keys, const KVRMouseState& mouse, float dt) override;
    bool HandleKeymapEvent(KVRKeymapEvent* event, KVRInputCombination::InputCombinationState state,
                           const KVRMouseState& mouse, float dt) override;

    static const KVRExtendedKeymap& GetKeymap() { return keymap; }

private:
    static KVRExtendedKeymap keymap;
    static bool keymapFilled;
};
