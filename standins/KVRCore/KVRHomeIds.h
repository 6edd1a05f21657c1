// The id table of a home's objects: a set of ids that takes no allocation per id, and the
// pass that gives each object read or merged into a home an id of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "Pyx/PyxBasis/PyxLargePages.h"
#include "standins/KVRCore/KVRHomeData.h"

namespace KVRHomeFormat {

// A set of object ids: a flat table of their hashes and places (a home holds up to
// millions of short ids, so no allocation per id). The ids themselves stay where they are
// and must outlive the set. Its memory comes from `Allocator` (large pages by default).
template <template <class> class Allocator = Pyx::LargePagesAllocator>
class BasicIdSet {
public:
    void Reserve(std::size_t count) {
        // A list of half a large page or more is given whole large pages, which it fills
        // with one page fault each.
        if constexpr (requires { Allocator<std::u16string_view>::GoodCount(count); })
            ids_.reserve(Allocator<std::u16string_view>::GoodCount(count));
        else
            ids_.reserve(count);
        std::size_t size = 64;
        while (size < 2 * count) size *= 2;
        if (size > slots_.size()) Rehash(size);
    }
    static uint64_t Hash(std::u16string_view id) { return std::hash<std::u16string_view>{}(id); }
    // Asks for the slot an id of `hash` is looked up at first, for an Insert a few ids later
    // (a large home's table is far larger than the caches).
    void Prefetch(uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
    }
    // False when the set holds `id` already.
    bool Insert(std::u16string_view id) { return Insert(id, Hash(id)); }
    // The same, `hash` being Hash(id).
    bool Insert(std::u16string_view id, uint64_t hash) {
        if (2 * (ids_.size() + 1) > slots_.size()) Rehash(std::max<std::size_t>(64, 2 * slots_.size()));
        const uint32_t tag = static_cast<uint32_t>(hash >> 32) | 1u;  // 0 marks a free slot
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.tag == 0) {
                slot = {tag, static_cast<uint32_t>(ids_.size())};
                ids_.push_back(id);
                return true;
            }
            if (slot.tag == tag && ids_[slot.index] == id) return false;
        }
    }

private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t index = 0;
    };
    void Rehash(std::size_t size) {
        std::vector<Slot, Allocator<Slot>> slots(size);
        const std::size_t mask = size - 1;
        for (const Slot& slot : slots_) {
            if (slot.tag == 0) continue;
            std::size_t i = Hash(ids_[slot.index]) & mask;
            while (slots[i].tag != 0) i = (i + 1) & mask;
            slots[i] = slot;
        }
        slots_.swap(slots);
    }
    std::vector<Slot, Allocator<Slot>> slots_;
    std::vector<std::u16string_view, Allocator<std::u16string_view>> ids_;
};
using IdSet = BasicIdSet<>;

// Calls `visit(i, hash)` for each object of `objects` in order, `hash` being the hash of its
// id; the hashes of the next few ids are taken ahead and their slots in `set` asked for, so
// that a large table's cache misses overlap.
template <class Set, class Visit>
void VisitIdsAskingAhead(const std::vector<KVRHomeObject>& objects, const Set& set, Visit visit) {
    constexpr std::size_t kAhead = 8;
    uint64_t hashes[kAhead];
    const std::size_t count = objects.size();
    for (std::size_t i = 0; i < std::min(kAhead, count); ++i) {
        hashes[i] = Set::Hash(objects[i].id);
        set.Prefetch(hashes[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t hash = hashes[i % kAhead];
        if (i + kAhead < count) {
            hashes[i % kAhead] = Set::Hash(objects[i + kAhead].id);
            set.Prefetch(hashes[i % kAhead]);
        }
        visit(i, hash);
    }
}

// Gives each object of `incoming` an id that no other object of the home holds. The ids
// the file names are noted first, so fresh ids (KVRObject::NewLocalUniqueID) number past
// them and past every object made so far; then an id already in `taken` (the home's other
// objects, or one met earlier in `incoming`) is replaced by a fresh one. An old home that
// holds two equal ids so loads with the first kept and the next save writes them apart.
// `going`, when given, is called every kIdsTold objects (a long load's progress goes on).
inline constexpr std::size_t kIdsTold = 256;
void MakeIdsUnique(std::vector<KVRHomeObject>& incoming, IdSet& taken, const std::function<void()>& going = {});

}  // namespace KVRHomeFormat
