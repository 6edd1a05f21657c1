#include "KVR/core/KVREventObserver.h"

#include "KVR/core/KVRKeymap.h"

KVRStdInputObserver::~KVRStdInputObserver() {
    // Unregistering never touches this list, but a keymap could forget us meanwhile: walk a copy.
    const Pyx::Array<KVRExtendedKeymap*> keymaps = keymaps_;
    for (uint32_t i = 0; i < keymaps.GetCount(); ++i)
        keymaps[i]->OnObserverDestroyed(this);
    keymaps_.Clear();
}

void KVRStdInputObserver::SetKeymapManager(KVRExtendedKeymap* keymap) {
    if (keymap != nullptr && keymaps_.Find(keymap).IsNull())
        keymaps_.Add(keymap);
}

void KVRStdInputObserver::ForgetKeymap(KVRExtendedKeymap* keymap) {
    auto it = keymaps_.Find(keymap);
    if (!it.IsNull())
        keymaps_.Remove(it);
}
