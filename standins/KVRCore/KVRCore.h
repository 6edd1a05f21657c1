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

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class KVRCoreContainer;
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
    ~KVRCore();
    KVRCore(const KVRCore&) = delete;
    KVRCore& operator=(const KVRCore&) = delete;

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

    Pyx::OS* os_ = nullptr;
    std::atomic<bool> shuttingDown_{false};
};

KVRCore* GetCore();
