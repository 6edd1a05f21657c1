#include "KVRInfoCache.h"

KVRInfoCache* KVRInfoCache::Get() {
    static KVRInfoCache cache;
    return &cache;
}

bool KVRInfoCache::FindInfo(std::u16string_view key, Pyx::AutoReference<KVRInfo>& info) {
    info.Release();
    if (!GetLookInCache()) return false;
    lock_.Lock();
    auto it = entries_.find(key);
    if (it != entries_.end()) info = it->second;
    lock_.Unlock();
    return static_cast<bool>(info);
}

void KVRInfoCache::AddInfo(std::u16string_view key, const Pyx::AutoReference<KVRInfo>& info) {
    if (!GetStoreInCache() || !info) return;
    lock_.Lock();
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second = info;
    } else {
        entries_.emplace(std::u16string(key), info);
    }
    lock_.Unlock();
}

void KVRInfoCache::Flush() {
    // Release the records outside the lock: a record's destructor may be long.
    KVRInfoKeyMap<Pyx::AutoReference<KVRInfo>> old;
    lock_.Lock();
    old.swap(entries_);
    lock_.Unlock();
}

void KVRInfoCache::TrimCache() {
    ++trims_;
    if (GetCount() > kTrimLimit) Flush();
}

std::size_t KVRInfoCache::GetCount() {
    lock_.Lock();
    const std::size_t n = entries_.size();
    lock_.Unlock();
    return n;
}

KVRInfoCacheArray* KVRInfoCacheArray::Get() {
    static KVRInfoCacheArray cache;
    return &cache;
}

const KVRInfoCacheArray::Entry* KVRInfoCacheArray::FindInfoArray(const Pyx::PString& key) const {
    if (!GetLookInCache()) return nullptr;
    auto it = entries_.find(key.View());
    return it == entries_.end() ? nullptr : &it->second;
}

void KVRInfoCacheArray::Flush() {
    KVRInfoKeyMap<Entry> old;
    lock_.Lock();
    old.swap(entries_);
    lock_.Unlock();
}

std::size_t KVRInfoCacheArray::GetCount() {
    lock_.Lock();
    const std::size_t n = entries_.size();
    lock_.Unlock();
    return n;
}
