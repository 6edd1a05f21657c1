// KVRUpdateDBJob: a comms job for database updates driven by named callbacks.
//
// A derived job does its update in Run and sets success; Complete (main thread)
// then calls the "OnSuccess" or the "OnFailure" callback, whichever is set.
// SetCallback takes a name compared without regard to case with "OnSuccess",
// "OnFailure" and "OnStart" (stored, never called) and holds a reference to the
// callback; any other name changes nothing.
#pragma once

#include "KVR/online/KVRCommsJob.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/PyxCore/PyxCallBack.h"

class KVRUpdateDBJob : public KVRCommsJob {
public:
    ~KVRUpdateDBJob() override;

    void Complete() override;
    virtual void SetCallback(const Pyx::PString& name, Pyx::CallBackTemplate<void>* callback);

protected:
    KVRUpdateDBJob() = default;

    Pyx::CallBackTemplate<void>* onStart = nullptr;
    Pyx::CallBackTemplate<void>* onSuccess = nullptr;
    Pyx::CallBackTemplate<void>* onFailure = nullptr;
    bool success = false;
};
