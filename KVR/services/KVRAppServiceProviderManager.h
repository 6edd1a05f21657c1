// KVRAppServiceProviderManager: the main program's service provider manager, through
// which the home model and the user interface change every service value.
//
// Around the base's store it adds: a placeholder for a slot whose asset is not on the
// disk (a crate for a component, which asks for its own download; "TEMP:11050:<id>" for a
// material, which is queued with AddAssetToDownloadQueue); ServicesChanged (schedule 2)
// for a plain change unless a home loads from file or the undo manager checkpoints; and
// one undo step per change (KVRCheckPointService; repeated changes of one service make
// one step; none for the preferences or while copying, checkpointing, restoring or
// loading). A component slot whose crate still waits for its download takes a second
// choice by pointing the crate at the new component; a crate the slot refuses withdraws
// its request. The property set is read only for crates and never passed to the base.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"

class KVRAppServiceProviderManager : public KVRServiceProviderManager {
public:
    KVRAppServiceProviderManager() = default;
    KVRAppServiceProviderManager(const KVRAppServiceProviderManager&) = default;
    KVRAppServiceProviderManager& operator=(const KVRAppServiceProviderManager&) = default;

    bool SetServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType, const Pyx::PString& serviceId,
                         const Pyx::PString& value, const Pyx::ConfigData* properties = nullptr) override;

private:
    bool Store(const Pyx::PString& provider, const Pyx::PString& serviceType, const Pyx::PString& serviceId,
               const Pyx::PString& value);
    bool PlainChange(const Pyx::PString& provider, const Pyx::PString& serviceType, const Pyx::PString& serviceId,
                     const Pyx::PString& value);
    bool PlaceCrate(const Pyx::PString& provider, const Pyx::PString& serviceType, const Pyx::PString& serviceId,
                    const Pyx::PString& value, int32_t componentId, const Pyx::ConfigData* properties);
    void CheckpointService(const Pyx::PString& provider, const Pyx::PString& serviceType,
                           const Pyx::PString& serviceId);
};
