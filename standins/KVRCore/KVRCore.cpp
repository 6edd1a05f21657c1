/*
 * Publishes the one core through an atomic pointer, records notifications, keeps the set of crate
 * numbers, and handles start-up and room creation. The Send methods go through Record, which
 * shares `lock_` with the crate set. The render kernel and resource manager must be handed over
 * before Init.
 */
#include "KVRCore.h"

#include <atomic>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace {
std::atomic<KVRCore*> g_core{nullptr};
}

KVRCore* GetCore() { return g_core.load(std::memory_order_acquire); }

// The release store pairs with the acquire load in GetCore. A core made while another lives takes
// its place.
KVRCore::KVRCore() { g_core.store(this, std::memory_order_release); }

KVRCore::~KVRCore() {
    KVRCore* self = this;
    // Clears the pointer only if it still names this core, so destroying an older core leaves a
    // newer one published.
    g_core.compare_exchange_strong(self, nullptr);
}

void KVRCore::Record(NotificationKind kind, const Pyx::PString& key, float seconds) {
    Pyx::MutexLock guard(lock_);
    notifications_.push_back({kind, std::u16string(key.View()), seconds});
}

void KVRCore::SendErrorNotification(const Pyx::PString& key, float seconds) {
    Record(NotificationKind::Error, key, seconds);
}

void KVRCore::SendWarningNotification(const Pyx::PString& key, float seconds) {
    Record(NotificationKind::Warning, key, seconds);
}

void KVRCore::SendInfoNotification(const Pyx::PString& key, float seconds) {
    Record(NotificationKind::Info, key, seconds);
}

void KVRCore::SendDatabaseErrorMessage(const Pyx::PString& key) { Record(NotificationKind::DatabaseError, key, 0.0f); }

std::vector<KVRCore::Notification> KVRCore::GetNotifications() const {
    Pyx::MutexLock guard(lock_);
    // Copied under the lock, so the caller can read it while other threads add more.
    return notifications_;
}

void KVRCore::ClearNotifications() {
    Pyx::MutexLock guard(lock_);
    notifications_.clear();
}

bool KVRCore::IsCrateComponent(int32_t componentId) const {
    Pyx::MutexLock guard(lock_);
    return crateComponents_.count(componentId) != 0;
}

void KVRCore::SetCrateComponent(int32_t componentId, bool crate) {
    Pyx::MutexLock guard(lock_);
    if (crate)
        crateComponents_.insert(componentId);
    else
        crateComponents_.erase(componentId);
}

bool KVRCore::IsHomeLoadingFromFile() const {
    return worldManager_ != nullptr && worldManager_->GetHome()->IsLoading();
}

bool KVRCore::Init(const CoreSettings& settings) {
    // On failure the earlier settings and state stay as they were.
    if (!renderKernel_ || !resourceManager_)
        return false;
    settings_ = settings;
    initialised_ = true;
    return true;
}

int32_t KVRCore::CreateRoomObject(int32_t roomNumber, KVRObject*& out, const Pyx::ConfigData& roomData) {
    out = nullptr;
    std::vector<KVRHomeObject> objects;
    // The parsed objects are thrown away: reading them just proves the data usable before a room
    // is made from it.
    if (!KVRHomeFile::ReadObjects(roomData, objects)) return 1;
    out = new KVRRoomObject(roomNumber, &roomData);
    return 0;
}
