// The home model's event names that the main program sends or builds payloads
// for, and those payloads. Names are interned-string constants made at start-up
// and compared by identity; payloads bind to their name through
// Pyx::EventMsgTemplate (type word 1), and a copy starts with a count of 1.
//
// The insert request's payload (a safe reference to the object being inserted)
// arrives with the home model's objects. Load and save completions carry the home's
// file name first; the level change carries a flag and a safe reference to the home.
#pragma once

#include "Pyx/PyxBasis/PyxSafeElement.h"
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
    static const Pyx::PString LoadHomeProgress;
    static const Pyx::PString SaveHomeStarted;
    static const Pyx::PString SaveHomeCompleted;
    static const Pyx::PString NewHomeCompleted;
    static const Pyx::PString LevelChanged;
    static const Pyx::PString VisibilityAndEditingLocksUpdated;
    static const Pyx::PString FloorPlanInitStarted;
    static const Pyx::PString FloorPlanInitCompleted;
    static const Pyx::PString TerrainSaveStarted;
    static const Pyx::PString TerrainSaveCompleted;
    static const Pyx::PString BuildComponentStarted;
    static const Pyx::PString BuildComponentCompleted;
    static const Pyx::PString DatabaseError;
    static const Pyx::PString RemoveAssetFromDownloadQueue;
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

// How far a home load has come, told on the loading thread as it begins, a few times a second
// while it reads its file, and as it ends (`ended`, loaded or not): the objects read so far and
// the seconds since the load began. Once the file is read, the home is made of it
// (LoadHomeStarted with the object count, the object listeners, then LoadHomeCompleted).
struct KVRMsgLoadHomeProgress : Pyx::EventMsgTemplate<KVRMsg::LoadHomeProgress, 1, KVRMsgLoadHomeProgress> {
    KVRMsgLoadHomeProgress(const Pyx::PString& fileName, uint64_t objectsRead, double seconds, bool ended)
        : fileName(fileName), objectsRead(objectsRead), seconds(seconds), ended(ended) {}
    Pyx::PString fileName;
    uint64_t objectsRead;
    double seconds;
    bool ended;
};

// A home load finished; the file it came from.
struct KVRMsgLoadHomeCompleted : Pyx::EventMsgTemplate<KVRMsg::LoadHomeCompleted, 1, KVRMsgLoadHomeCompleted> {
    explicit KVRMsgLoadHomeCompleted(const Pyx::PString& fileName) : fileName(fileName) {}
    Pyx::PString fileName;
};

// A home save finished: the home's file name and whether the file was written.
struct KVRMsgSaveHomeCompleted : Pyx::EventMsgTemplate<KVRMsg::SaveHomeCompleted, 1, KVRMsgSaveHomeCompleted> {
    KVRMsgSaveHomeCompleted(const Pyx::PString& fileName, bool saved) : fileName(fileName), saved(saved) {}
    Pyx::PString fileName;
    bool saved;
};

class KVRHome;

// The current level of a home changed; `announce` asks that the user be told.
struct KVRMsgLevelChanged : Pyx::EventMsgTemplate<KVRMsg::LevelChanged, 1, KVRMsgLevelChanged> {
    KVRMsgLevelChanged(bool announce, KVRHome* home);  // defined beside KVRHome
    bool announce;
    Pyx::CacheSafePointer<KVRHome> home;
};

// The visibility and editing locks changed (the lock manager holds the states).
struct KVRMsgVisibilityAndEditingLocksUpdated
    : Pyx::EventMsgTemplate<KVRMsg::VisibilityAndEditingLocksUpdated, 1, KVRMsgVisibilityAndEditingLocksUpdated> {};

struct KVRMsgNewHomeCompleted : Pyx::EventMsgTemplate<KVRMsg::NewHomeCompleted, 1, KVRMsgNewHomeCompleted> {};

struct KVRMsgFloorPlanInitStarted : Pyx::EventMsgTemplate<KVRMsg::FloorPlanInitStarted, 1, KVRMsgFloorPlanInitStarted> {};
struct KVRMsgFloorPlanInitCompleted
    : Pyx::EventMsgTemplate<KVRMsg::FloorPlanInitCompleted, 1, KVRMsgFloorPlanInitCompleted> {};

// A database operation of the home model failed; the text describes it.
struct KVRMsgDatabaseError : Pyx::EventMsgTemplate<KVRMsg::DatabaseError, 1, KVRMsgDatabaseError> {
    explicit KVRMsgDatabaseError(const Pyx::PString& text) : text(text) {}
    Pyx::PString text;
};

// Withdraws an object's request for an asset.
struct KVRMsgRemoveAssetFromDownloadQueue
    : Pyx::EventMsgTemplate<KVRMsg::RemoveAssetFromDownloadQueue, 1, KVRMsgRemoveAssetFromDownloadQueue> {
    KVRMsgRemoveAssetFromDownloadQueue(const Pyx::PString& localUniqueId, int32_t assetId, AssetClass assetClass,
                                       const Pyx::PString& serviceId)
        : localUniqueId(localUniqueId), assetId(assetId), assetClass(assetClass), serviceId(serviceId) {}
    Pyx::PString localUniqueId;
    int32_t assetId;
    AssetClass assetClass;
    Pyx::PString serviceId;
};
