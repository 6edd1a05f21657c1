// The home model's two process-wide caches of asset records, shared by every
// query group (the main thread's and the comms worker's):
//
//   KVRInfoCache       one record per key (an interned record key)
//   KVRInfoCacheArray  one list of records per key (an interned array key)
//
// Keys are compared by text (an interned key and its text find the same
// entry), so a caller may look up by text without interning it. Each has its
// own lock; every operation takes it, so the caches may be used from any thread. Each has two switches, both on at first: with "look" off a
// lookup finds nothing; with "store" off an addition is ignored. Adding under
// a key that is present replaces the entry. Flush drops every entry. The
// caches hold their own references to the records.
//
// Lock order: a caller may hold KVRLocalQueryGroup::barrierLQG when it calls
// these; the caches never take that lock.
#pragma once

#include "KVRInfo.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Text keys with lookups by view.
struct KVRInfoKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view key) const noexcept { return std::hash<std::u16string_view>()(key); }
};
template <class V>
using KVRInfoKeyMap = std::unordered_map<std::u16string, V, KVRInfoKeyHash, std::equal_to<>>;

class KVRInfoCacheSwitches {
public:
    void SetLookInCache(bool on) { look_.store(on); }
    void SetStoreInCache(bool on) { store_.store(on); }
    bool GetLookInCache() const { return look_.load(); }
    bool GetStoreInCache() const { return store_.load(); }

protected:
    std::atomic<bool> look_{true};
    std::atomic<bool> store_{true};
};

class KVRInfoCache : public KVRInfoCacheSwitches {
public:
    static KVRInfoCache* Get();

    // The record under the key, or an empty reference (also with look off).
    // Returns whether one was found.
    bool FindInfo(const Pyx::PString& key, Pyx::AutoReference<KVRInfo>& info) { return FindInfo(key.View(), info); }
    bool FindInfo(std::u16string_view key, Pyx::AutoReference<KVRInfo>& info);
    void AddInfo(const Pyx::PString& key, const Pyx::AutoReference<KVRInfo>& info) { AddInfo(key.View(), info); }
    void AddInfo(std::u16string_view key, const Pyx::AutoReference<KVRInfo>& info);
    void Flush();
    std::size_t GetCount();
    // Once a frame: a cache grown past kTrimLimit records starts again empty (records
    // still in use elsewhere live on with their users).
    static constexpr std::size_t kTrimLimit = 4096;
    void TrimCache();
    uint32_t GetTrimCount() const { return trims_.load(); }

private:
    Pyx::CheckedMutex lock_;
    std::atomic<uint32_t> trims_{0};
    KVRInfoKeyMap<Pyx::AutoReference<KVRInfo>> entries_ VELMORA_GUARDED_BY(lock_);
};

class KVRInfoCacheArray : public KVRInfoCacheSwitches {
public:
    using Entry = std::vector<Pyx::AutoReference<KVRInfo>>;

    static KVRInfoCacheArray* Get();

    // Appends the cached list under the key to `list`, each record downcast to
    // T (a record of another class becomes an empty reference); false when no
    // list is cached. Defined by the database code that uses it.
    template <class T>
    bool FindTypedInfoArray(KVRInfoDynamicArray<T>& list, const Pyx::PString& key);

    // Stores a copy of the list (new references to its records).
    template <class T>
    void AddInfoArray(const Pyx::PString& key, const KVRInfoDynamicArray<T>& list) {
        if (!GetStoreInCache()) return;
        Entry entry;
        entry.reserve(list.GetCount());
        for (uint32_t i = 0; i < list.GetCount(); ++i) entry.emplace_back(static_cast<KVRInfo*>(list[i].Get()));
        Pyx::MutexLock guard(lock_);
        entries_.insert_or_assign(std::u16string(key.View()), std::move(entry));
    }

    void Flush();
    std::size_t GetCount();

protected:
    // The list under the key, or null (also with look off).
    const Entry* FindInfoArray(const Pyx::PString& key) const VELMORA_REQUIRES(lock_);

private:
    Pyx::CheckedMutex lock_;
    KVRInfoKeyMap<Entry> entries_ VELMORA_GUARDED_BY(lock_);
};
