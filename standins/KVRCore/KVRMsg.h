// The home model's event names that the main program sends or builds payloads
// for, and those payloads. Names are interned-string constants made at start-up
// and compared by identity; payloads bind to their name through
// Pyx::EventMsgTemplate (type word 1), and a copy starts with a count of 1.
//
// The insert request's payload (a safe reference to the object being inserted)
// arrives with the home model's objects.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRAssetKey.h"
#include "standins/PyxCore/PyxEventMsg.h"

struct KVRMsg {
    static const Pyx::PString AddAssetToDownloadQueue;
    static const Pyx::PString ServicesChanged;
    static const Pyx::PString RequestInsertObject;
    static const Pyx::PString RequestFlushEventQueue;
    static const Pyx::PString LoadHomeStarted;
    static const Pyx::PString LoadHomeCompleted;
    static const Pyx::PString SaveHomeStarted;
    static const Pyx::PString SaveHomeCompleted;
};

struct KVRGlobalEvents {
    static const Pyx::PString PerformanceSceneUpdated;
};

// Asks the download manager to queue an asset for an object that waits for it.
struct KVRMsgAddAssetToDownloadQueue
    : Pyx::EventMsgTemplate<KVRMsg::AddAssetToDownloadQueue, 1, KVRMsgAddAssetToDownloadQueue> {
    KVRMsgAddAssetToDownloadQueue(const Pyx::PString& localUniqueId, int32_t assetId, AssetClass assetClass,
                                  const Pyx::PString& serviceId, const Pyx::PString& text)
        : localUniqueId(localUniqueId), assetId(assetId), assetClass(assetClass), serviceId(serviceId), text(text) {}
    Pyx::PString localUniqueId;  // of the requesting object
    int32_t assetId;
    AssetClass assetClass;
    Pyx::PString serviceId;      // the slot
    Pyx::PString text;           // empty when the main program sends it
};

// A service of an object changed its value.
struct KVRServicesChanged : Pyx::EventMsgTemplate<KVRMsg::ServicesChanged, 1, KVRServicesChanged> {
    KVRServicesChanged(const Pyx::PString& localUniqueId, const Pyx::PString& serviceType)
        : localUniqueId(localUniqueId), serviceType(serviceType) {}
    Pyx::PString localUniqueId;
    Pyx::PString serviceType;
};

// A home load or save begins; it carries the number of objects it will go through.
struct KVRMsgLoadHomeStarted : Pyx::EventMsgTemplate<KVRMsg::LoadHomeStarted, 1, KVRMsgLoadHomeStarted> {
    explicit KVRMsgLoadHomeStarted(int32_t objectCount) : objectCount(objectCount) {}
    int32_t objectCount;
};
struct KVRMsgSaveHomeStarted : Pyx::EventMsgTemplate<KVRMsg::SaveHomeStarted, 1, KVRMsgSaveHomeStarted> {
    explicit KVRMsgSaveHomeStarted(int32_t objectCount) : objectCount(objectCount) {}
    int32_t objectCount;
};
