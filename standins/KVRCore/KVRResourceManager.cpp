/*
 * Keeps a locked table of databases by name, which Init seeds with "Config" and GetDatabase
 * extends on demand, both through AddDatabase.
 */
#include "standins/KVRCore/KVRResourceManager.h"

bool KVRResourceManager::Init(Pyx::OS*, const Pyx::PString& commonDataFolder, const Pyx::PString& userDataFolder) {
    commonData_ = commonDataFolder;
    userData_ = userDataFolder;
    // The installed "Config" database lies with the shared data.
    if (!GetDatabase(Pyx::PString(u"Config"), false))
        AddDatabase(Pyx::PString(u"Config"), std::u16string(commonDataFolder.View()) + u"Config");
    return true;
}

Pyx::ResourceDatabase* KVRResourceManager::GetDatabase(const Pyx::PString& name, bool create) {
    Pyx::RecursiveMutexLock g(lock_);
    auto it = databases_.find(std::u16string(name.View()));
    if (it != databases_.end()) return it->second.get();
    if (!create) return nullptr;
    // AddDatabase takes lock_ again, which the recursive mutex allows. Holding it from the lookup
    // on means two threads asking for the same new name get one database, not a replacement of
    // each other's.
    return AddDatabase(name, std::u16string(userData_.View()) + std::u16string(name.View()));
}

Pyx::ResourceDatabase* KVRResourceManager::AddDatabase(const Pyx::PString& name, std::u16string folder) {
    Pyx::RecursiveMutexLock g(lock_);
    auto& slot = databases_[std::u16string(name.View())];
    slot = std::make_unique<Pyx::ResourceDatabase>(name, std::move(folder));
    return slot.get();
}
