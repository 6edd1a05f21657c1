// The home-model core, as far as the main program uses it: the one core object
// (GetCore, null before one is made), the managers, container and query group handed
// to it (not owned), the constructed-component manager it owns, and its user
// notifications.
//
// Notifications carry a key (or text) that the user interface turns into a
// message, with a display time in seconds. This stand-in records every
// notification so that tests (and a headless run) can read them back; it may
// be called from any thread.
#pragma once

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRAssetKey.h"
#include "standins/KVRCore/KVRBehaviorCoordinator.h"
#include "standins/KVRCore/KVRCoreManagers.h"
#include "standins/KVRCore/KVRCoreSettings.h"
#include "standins/KVRCore/KVRIndexedList.h"
#include "standins/KVRCore/KVRInfo.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class KVRComponentObject;
class KVRCoreContainer;
class KVRFileInfo;
class KVRObject;
class KVRVisibilityAndEditingLockManager;
class KVRLocalQueryGroup;
class KVRCatalogue;
class KVRServiceProviderManager;
class KVRResourceManager;
class KVRUndoManager;
class KVRWorldManager;
namespace Pyx {
class ConfigData;
class OS;
class RenderKernel;
}

class KVRCore {
public:
    enum class NotificationKind { Error, Warning, Info, DatabaseError };
    struct Notification {
        NotificationKind kind;
        std::u16string key;
        float seconds;  // 0 for database errors, which carry no time
    };

    // Becomes the one core (GetCore) until it is destroyed.
    KVRCore();
    KVRCore(Pyx::OS* os, Pyx::RenderKernel* kernel) : KVRCore() {
        os_ = os;
        renderKernel_ = kernel;
    }
    ~KVRCore();
    KVRCore(const KVRCore&) = delete;
    KVRCore& operator=(const KVRCore&) = delete;

    // Life cycle: Init keeps the settings (false without a render kernel or resource
    // manager); InitComplete once the program has started; Update every frame;
    // ProcessGarbage every frame and ForceGarbageCollection at shutdown, after
    // BeginShutdown; Done last.
    bool Init(const CoreSettings& settings);
    const CoreSettings& GetSettings() const { return settings_; }
    bool IsInitialised() const { return initialised_; }
    void InitComplete() { initComplete_ = true; }
    bool IsInitComplete() const { return initComplete_; }
    void Update(float seconds) {
        ++updates_;
        (void)seconds;
    }
    uint32_t GetUpdateCount() const { return updates_; }
    void ProcessGarbage() { ++garbageRuns_; }
    void ForceGarbageCollection() {
        ++garbageRuns_;
        ++forcedGarbageRuns_;
    }
    uint32_t GetGarbageRuns() const { return garbageRuns_; }
    uint32_t GetForcedGarbageRuns() const { return forcedGarbageRuns_; }
    void BeginShutdown() { SetShuttingdown(true); }
    void Done() {
        initialised_ = initComplete_ = false;
        done_ = true;
    }
    bool IsDone() const { return done_; }
    // The Windows version the core reports (2 is the old family that refuses some plug-in
    // loads); 6 here unless a test says otherwise.
    int32_t GetWindowsVersion() const { return windowsVersion_; }
    void SetWindowsVersion(int32_t version) { windowsVersion_ = version; }

    void SendErrorNotification(const Pyx::PString& key, float seconds);
    void SendWarningNotification(const Pyx::PString& key, float seconds);
    void SendInfoNotification(const Pyx::PString& key, float seconds);
    void SendDatabaseErrorMessage(const Pyx::PString& key);

    // The managers and the render kernel the main program hands to the core (not owned).
    void SetResourceManager(KVRResourceManager* manager) { resourceManager_ = manager; }
    KVRResourceManager* GetResourceManager() const { return resourceManager_; }
    void SetWorldManager(KVRWorldManager* manager) { worldManager_ = manager; }
    KVRWorldManager* GetWorldManager() const { return worldManager_; }
    void SetUndoManager(KVRUndoManager* manager) { undoManager_ = manager; }
    KVRUndoManager* GetUndoManager() const { return undoManager_; }
    void SetRenderKernel(Pyx::RenderKernel* kernel) { renderKernel_ = kernel; }
    Pyx::RenderKernel* GetRenderKernel() const { return renderKernel_; }

    void SetCoreContainer(KVRCoreContainer* container) { container_ = container; }
    KVRCoreContainer* GetCoreContainer() const { return container_; }
    void SetServiceProviderManager(KVRServiceProviderManager* manager) { serviceProviders_ = manager; }
    KVRServiceProviderManager* GetServiceProviderManager() const { return serviceProviders_; }
    // The behaviour coordinator handed to the core (KVRBehaviorCoordinator.h), or null.
    void SetBehaviorCoordinator(KVRBehaviorCoordinator* coordinator) { behaviors_ = coordinator; }
    KVRBehaviorCoordinator* GetBehaviorCoordinator() const { return behaviors_; }
    void SetSoundManager(KVRSoundManager* manager) { soundManager_ = manager; }
    KVRSoundManager* GetSoundManager() const { return soundManager_; }
    // The core's own.
    KVRConstructedComponentManager* GetConstructedComponentManager() { return &constructedComponents_; }
    KVRInstrumentManager* GetInstrumentManager() { return &instruments_; }

    // The engine's OS object handed to the core (not owned).
    void SetOS(Pyx::OS* os) { os_ = os; }
    Pyx::OS* GetOS() const { return os_; }
    // True once the core has begun shutting down; readable from any thread.
    bool IsShuttingdown() const { return shuttingDown_.load(std::memory_order_acquire); }
    void SetShuttingdown(bool shuttingDown) { shuttingDown_.store(shuttingDown, std::memory_order_release); }

    void SetVisibilityAndEditingLockManager(KVRVisibilityAndEditingLockManager* manager) { locks_ = manager; }
    KVRVisibilityAndEditingLockManager* GetVisibilityAndEditingLockManager() const { return locks_; }

    // Whether a component number is a placeholder crate (15531, 15530 and 3328 are,
    // unless a test says otherwise).
    bool IsCrateComponent(int32_t componentId) const;
    void SetCrateComponent(int32_t componentId, bool crate);
    // True while the world's current home reads its file.
    bool IsHomeLoadingFromFile() const;

    void SetLocalQueryGroup(KVRLocalQueryGroup* group) { group_ = group; }
    KVRLocalQueryGroup* GetLocalQueryGroup() const { return group_; }
    // The catalogue the slot checks read records from where the database has none yet
    // (KVRCatalogue.h; not owned, null: none).
    void SetCatalogue(KVRCatalogue* catalogue) { catalogue_ = catalogue; }
    KVRCatalogue* GetCatalogue() const { return catalogue_; }

    // ---- asset checks (KVRAssetCheck.cpp) -------------------------------------
    // An asset is complete when its record is in the database, every file its
    // records name is present, and every such file and database name is a plain
    // name (no separators, "..", drive letters or colons). A file is present when
    // the resource database "<secondary>Download.ja" (where downloads go) or
    // "<secondary>" holds a member of its name; databases are found through the
    // core's resource manager. Files whose names are not plain are never present.
    //
    // CheckAsset: true when the asset was validated before, or (`checkFiles`) when
    // it is complete now; otherwise adds the asset to `missing` when its record is
    // absent, or the records of its absent files to `workList`, and answers false.
    // `variant` -1 means every variant; `useCache` lets record reads use the cache.
    static bool CheckAsset(int32_t id, int32_t assetClass, int32_t variant, KVRInfoDynamicArray<KVRFileInfo>& workList,
                           Pyx::Array<AssetInfo>& missing, KVRLocalQueryGroup* group, bool useCache, bool checkFiles);
    // The same on lists with their indexes (KVRIndexedList.h): what a loop over many assets
    // uses, so that each costs the same however many were found missing before it.
    static bool CheckAsset(int32_t id, int32_t assetClass, int32_t variant, KVRFileWorkList& workList,
                           KVRMissingAssetList& missing, KVRLocalQueryGroup* group, bool useCache, bool checkFiles);
    // Adds each record of `files` whose file is absent to `workList`.
    static void CheckFiles(const KVRInfoDynamicArray<KVRFileInfo>& files, KVRInfoDynamicArray<KVRFileInfo>& workList,
                           Pyx::Array<AssetInfo>& missing, KVRLocalQueryGroup* group, bool useCache);
    // Marks the asset as checked when it is complete; false (and nothing marked)
    // otherwise.
    static bool ValidateCheckedAsset(int32_t id, int32_t assetClass, int32_t variant, KVRLocalQueryGroup* group);
    static void RemoveCheckedAsset(int32_t id, int32_t assetClass, int32_t variant);
    static bool IsCheckedAsset(int32_t id, int32_t assetClass);
    static void ClearCheckedAssets();
    // Whether the asset is complete now (see above); reads without the cache.
    static bool IsAssetComplete(int32_t id, int32_t assetClass, KVRLocalQueryGroup* group);
    // A component configuration lists what it needs in a section "Dependencies"
    // with integer keys "Component" and "Material" (one value each, or a list):
    // assets without a record go to `missing`, absent files of those with one to
    // `workList`.
    static void ParseConfigDataForMissingAssetsAndFiles(const Pyx::ConfigData* config, Pyx::Array<AssetInfo>& missing,
                                                        KVRInfoDynamicArray<KVRFileInfo>& workList, bool preplaced,
                                                        bool, bool, KVRLocalQueryGroup* group);
    // Whether a file record's file is present (see above), and the path it loads
    // from (null when absent).
    static bool IsFilePresent(const KVRFileInfo& file);
    static Pyx::PString GetLoadablePath(const KVRFileInfo& file);
    // A name from outside that can safely name a file or a database.
    static bool IsPlainName(std::u16string_view name);
    // The resource database downloads of a secondary database's files go to.
    static Pyx::PString GetDownloadDatabaseName(const Pyx::PString& secondaryDatabase);

    // Creates a component object (one reference, the caller's) from the record in
    // the core's query group; 0 when created, 1 without a record, 2 when the
    // component is not complete.
    int32_t CreateComponentObject(int32_t componentId, bool, bool, KVRComponentObject*& out);
    // The same for any object: a crate component makes a crate (KVRCrate), any other
    // a component object.
    int32_t CreateComponentObject(int32_t componentId, bool, bool, KVRObject*& out);

    // Creates a room object (one reference, the caller's) for room `roomNumber` of a home
    // or room file, holding a copy of the room's data; 0 when created, 1 when the data
    // holds no readable objects.
    int32_t CreateRoomObject(int32_t roomNumber, KVRObject*& out, const Pyx::ConfigData& roomData);

    // Test interface: what was sent so far, oldest first.
    std::vector<Notification> GetNotifications() const;
    void ClearNotifications();

private:
    void Record(NotificationKind kind, const Pyx::PString& key, float seconds);

    mutable Pyx::CheckedMutex lock_;
    std::vector<Notification> notifications_ VELMORA_GUARDED_BY(lock_);
    KVRLocalQueryGroup* group_ = nullptr;
    KVRCatalogue* catalogue_ = nullptr;
    KVRResourceManager* resourceManager_ = nullptr;
    KVRWorldManager* worldManager_ = nullptr;
    KVRUndoManager* undoManager_ = nullptr;
    Pyx::RenderKernel* renderKernel_ = nullptr;
    KVRCoreContainer* container_ = nullptr;
    KVRServiceProviderManager* serviceProviders_ = nullptr;
    KVRSoundManager* soundManager_ = nullptr;
    KVRConstructedComponentManager constructedComponents_;
    KVRInstrumentManager instruments_;
    KVRVisibilityAndEditingLockManager* locks_ = nullptr;
    KVRBehaviorCoordinator* behaviors_ = nullptr;
    CoreSettings settings_;
    bool initialised_ = false;
    bool initComplete_ = false;
    uint32_t updates_ = 0;
    uint32_t garbageRuns_ = 0;
    uint32_t forcedGarbageRuns_ = 0;
    bool done_ = false;
    int32_t windowsVersion_ = 6;
    std::set<int32_t> crateComponents_ VELMORA_GUARDED_BY(lock_){15531, 15530, 3328};

    Pyx::OS* os_ = nullptr;
    std::atomic<bool> shuttingDown_{false};
};

KVRCore* GetCore();
