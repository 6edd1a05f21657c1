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

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRCoreManagers.h"
#include "standins/KVRCore/KVRCoreSettings.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class KVRCoreContainer;
class KVRObject;
class KVRVisibilityAndEditingLockManager;
class KVRLocalQueryGroup;
class KVRServiceProviderManager;
class KVRResourceManager;
class KVRUndoManager;
class KVRWorldManager;
namespace Pyx {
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
    void ForceGarbageCollection() { ++garbageRuns_; }
    uint32_t GetGarbageRuns() const { return garbageRuns_; }
    void BeginShutdown() { SetShuttingdown(true); }
    void Done() { initialised_ = initComplete_ = false; }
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
    void SetBehaviorCoordinator(KVRBehaviorCoordinator* coordinator) { behaviors_ = coordinator; }
    KVRBehaviorCoordinator* GetBehaviorCoordinator() const { return behaviors_; }
    void SetSoundManager(KVRSoundManager* manager) { soundManager_ = manager; }
    KVRSoundManager* GetSoundManager() const { return soundManager_; }
    // The core's own.
    KVRConstructedComponentManager* GetConstructedComponentManager() { return &constructedComponents_; }

    // The engine's OS object handed to the core (not owned).
    void SetOS(Pyx::OS* os) { os_ = os; }
    Pyx::OS* GetOS() const { return os_; }
    // True once the core has begun shutting down; readable from any thread.
    bool IsShuttingdown() const { return shuttingDown_.load(std::memory_order_acquire); }
    void SetShuttingdown(bool shuttingDown) { shuttingDown_.store(shuttingDown, std::memory_order_release); }

    void SetVisibilityAndEditingLockManager(KVRVisibilityAndEditingLockManager* manager) { locks_ = manager; }
    KVRVisibilityAndEditingLockManager* GetVisibilityAndEditingLockManager() const { return locks_; }

    // Assets on the disk, by number and class (0 material, 1 component). The stand-in
    // starts with none; InstallAsset and RemoveAsset change the set.
    bool CheckAsset(int32_t assetId, int32_t assetClass, int32_t version, bool withFiles) const;
    void InstallAsset(int32_t assetId, int32_t assetClass);
    void RemoveAsset(int32_t assetId, int32_t assetClass);
    // A new object of an installed component (one reference, the caller's), or null. The
    // placeholder crate components 15531, 15530 and 3328 make crates.
    KVRObject* CreateComponentObject(int32_t componentId);
    // Test interface: whether a component number makes a crate.
    void SetCrateComponent(int32_t componentId, bool crate);
    // True while the world's current home reads its file.
    bool IsHomeLoadingFromFile() const;

    void SetLocalQueryGroup(KVRLocalQueryGroup* group) { group_ = group; }
    KVRLocalQueryGroup* GetLocalQueryGroup() const { return group_; }

    // Test interface: what was sent so far, oldest first.
    std::vector<Notification> GetNotifications() const;
    void ClearNotifications();

private:
    void Record(NotificationKind kind, const Pyx::PString& key, float seconds);

    mutable std::mutex lock_;
    std::vector<Notification> notifications_;
    KVRLocalQueryGroup* group_ = nullptr;
    KVRResourceManager* resourceManager_ = nullptr;
    KVRWorldManager* worldManager_ = nullptr;
    KVRUndoManager* undoManager_ = nullptr;
    Pyx::RenderKernel* renderKernel_ = nullptr;
    KVRCoreContainer* container_ = nullptr;
    KVRServiceProviderManager* serviceProviders_ = nullptr;
    KVRSoundManager* soundManager_ = nullptr;
    KVRConstructedComponentManager constructedComponents_;
    KVRVisibilityAndEditingLockManager* locks_ = nullptr;
    KVRBehaviorCoordinator* behaviors_ = nullptr;
    CoreSettings settings_;
    bool initialised_ = false;
    bool initComplete_ = false;
    uint32_t updates_ = 0;
    uint32_t garbageRuns_ = 0;
    int32_t windowsVersion_ = 6;
    std::set<std::pair<int32_t, int32_t>> installed_;
    std::set<int32_t> crateComponents_{15531, 15530, 3328};

    Pyx::OS* os_ = nullptr;
    std::atomic<bool> shuttingDown_{false};
};

KVRCore* GetCore();
