/*
 * Keeps up to three counted callbacks by name and calls the one that fits the outcome.
 */
#include "KVR/online/KVRUpdateDBJob.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace {
// The new reference is taken before the old one is dropped, so setting the same callback again
// cannot free it in between.
void Replace(Pyx::CallBackTemplate<void>*& slot, Pyx::CallBackTemplate<void>* callback) {
    if (callback != nullptr) callback->AddReference();
    if (slot != nullptr) slot->ReleaseReference();
    slot = callback;
}
}  // namespace

KVRUpdateDBJob::~KVRUpdateDBJob() {
    Replace(onStart, nullptr);
    Replace(onSuccess, nullptr);
    Replace(onFailure, nullptr);
}

void KVRUpdateDBJob::SetCallback(const Pyx::PString& name, Pyx::CallBackTemplate<void>* callback) {
    if (name.IsNull()) return;
    if (Pyx::WCompareNoCase(name.View(), u"OnSuccess") == 0)
        Replace(onSuccess, callback);
    else if (Pyx::WCompareNoCase(name.View(), u"OnFailure") == 0)
        Replace(onFailure, callback);
    else if (Pyx::WCompareNoCase(name.View(), u"OnStart") == 0)
        Replace(onStart, callback);
}

// A callback that was never set is null, and the outcome then passes silently.
void KVRUpdateDBJob::Complete() {
    Pyx::CallBackTemplate<void>* callback = success ? onSuccess : onFailure;
    if (callback != nullptr) callback->Call();
}
