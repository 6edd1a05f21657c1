/*
 * Keeps records and lists of records in two maps, each with its own lock, reached through the
 * single objects the Get functions return. Lookups and additions check their switch before
 * locking; both flushes swap the map into a local, so the old entries are released after the lock.
 */
#include "KVRInfoCache.h"

KVRInfoCache* KVRInfoCache::Get() {
    static KVRInfoCache cache;
    return &cache;
}

bool KVRInfoCache::FindInfo(std::u16string_view key, Pyx::AutoReference<KVRInfo>& info) {
    info.Release();
    if (!GetLookInCache()) return false;
    {
        Pyx::MutexLock guard(lock_);
        auto it = entries_.find(key);
        if (it != entries_.end()) info = it->second;
    }
    return static_cast<bool>(info);
}

void KVRInfoCache::AddInfo(std::u16string_view key, const Pyx::AutoReference<KVRInfo>& info) {
    if (!GetStoreInCache() || !info) return;
    Pyx::MutexLock guard(lock_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second = info;
    } else {
        entries_.emplace(std::u16string(key), info);
    }
}

void KVRInfoCache::Flush() {
    // Release the records outside the lock: a record's destructor may be long.
    KVRInfoKeyMap<Pyx::AutoReference<KVRInfo>> old;
    // Declared after `old`, so destroyed before it: the lock is free again when the records go.
    Pyx::MutexLock guard(lock_);
    old.swap(entries_);
}

void KVRInfoCache::TrimCache() {
    ++trims_;
    // GetCount and Flush each take lock_ themselves, so don't hold it here. 4096 records stay,
    // 4097 are flushed.
    if (GetCount() > kTrimLimit) Flush();
}

std::size_t KVRInfoCache::GetCount() {
    Pyx::MutexLock guard(lock_);
    return entries_.size();
}

KVRInfoCacheArray* KVRInfoCacheArray::Get() {
    static KVRInfoCacheArray cache;
    return &cache;
}

const KVRInfoCacheArray::Entry* KVRInfoCacheArray::FindInfoArray(const Pyx::PString& key) const {
    if (!GetLookInCache()) return nullptr;
    auto it = entries_.find(key.View());
    // Points into the map, so it is good only while lock_ is held.
    return it == entries_.end() ? nullptr : &it->second;
}

void KVRInfoCacheArray::Flush() {
    KVRInfoKeyMap<Entry> old;
    Pyx::MutexLock guard(lock_);
    old.swap(entries_);
}

std::size_t KVRInfoCacheArray::GetCount() {
    Pyx::MutexLock guard(lock_);
    return entries_.size();
}
