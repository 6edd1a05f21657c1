// KVRIndexedList: an index kept beside a list of assets or of file records, so that "add it
// if it is not there yet" costs the same however long the list has grown.
//
// It refers to a list it does not own, of the types the asset checks and the download job
// take (Pyx::Array<AssetInfo>, KVRInfoDynamicArray<KVRFileInfo>), and knows each item by its
// key: an asset by its class and id (KVRAssetKey), a file record by its file id (a null record
// has none: it is never added nor found). Items appended to the list by others meanwhile are
// indexed at the index's next look (what was there when it was made included); a list that
// was emptied elsewhere is indexed afresh. Any other change to the list goes through the
// index (Clear). An index is for one thread, as its list is.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "Pyx/PyxBasis/PyxArray.h"
#include "standins/KVRCore/KVRAssetKey.h"
#include "standins/KVRCore/KVRInfo.h"

class KVRFileInfo;

template <class Item, class Key, std::optional<Key> (*KeyOf)(const Item&)>
class KVRIndexedList {
public:
    using List = Pyx::Array<Item>;

    explicit KVRIndexedList(List& list) : list_(&list) {}
    KVRIndexedList(const KVRIndexedList&) = delete;
    KVRIndexedList& operator=(const KVRIndexedList&) = delete;

    // Appends `item` unless an item of its key is there (or it has no key); whether it did.
    bool Add(const Item& item) {
        const std::optional<Key> key = KeyOf(item);
        if (!key) return false;
        CatchUp();
        if (!keys_.insert(*key).second) return false;
        list_->Add(item);
        ++indexed_;
        return true;
    }
    bool Contains(const Item& item) {
        const std::optional<Key> key = KeyOf(item);
        if (!key) return false;
        CatchUp();
        return keys_.count(*key) != 0;
    }
    void Clear() {
        list_->Clear();
        keys_.clear();
        indexed_ = 0;
    }
    List& Items() { return *list_; }

private:
    // Indexes what others appended since the last look (a shortened list: all of it anew).
    void CatchUp() {
        const uint32_t count = list_->GetCount();
        if (count < indexed_) {
            keys_.clear();
            indexed_ = 0;
        }
        for (; indexed_ < count; ++indexed_)
            if (const std::optional<Key> key = KeyOf((*list_)[indexed_])) keys_.insert(*key);
    }

    List* list_;
    std::unordered_set<Key> keys_;
    uint32_t indexed_ = 0;
};

namespace kvr_indexed_list {
inline std::optional<uint64_t> AssetKeyOf(const AssetInfo& asset) { return KVRAssetKey(asset); }
std::optional<int32_t> FileKeyOf(const Pyx::AutoReference<KVRFileInfo>& file);
}  // namespace kvr_indexed_list

// The missing assets of a check: each asset once.
using KVRMissingAssetList = KVRIndexedList<AssetInfo, uint64_t, kvr_indexed_list::AssetKeyOf>;
// A work list of files to fetch: each file id once.
using KVRFileWorkList = KVRIndexedList<Pyx::AutoReference<KVRFileInfo>, int32_t, kvr_indexed_list::FileKeyOf>;
