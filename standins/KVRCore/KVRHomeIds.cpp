#include "standins/KVRCore/KVRHomeIds.h"

#include <algorithm>

#include "standins/KVRCore/KVRObject.h"

namespace KVRHomeFormat {

void MakeIdsUnique(std::vector<KVRHomeObject>& incoming, IdSet& taken) {
    // One pass notes every id and finds the repeats; they take fresh ids after it.
    // The hashes of the next few ids are taken ahead and their slots asked for, so that a
    // large table's cache misses overlap.
    std::vector<std::size_t> repeated;
    constexpr std::size_t kAhead = 8;
    uint64_t hashes[kAhead];
    const std::size_t count = incoming.size();
    for (std::size_t i = 0; i < std::min(kAhead, count); ++i) {
        hashes[i] = IdSet::Hash(incoming[i].id);
        taken.Prefetch(hashes[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t hash = hashes[i % kAhead];
        if (i + kAhead < count) {
            hashes[i % kAhead] = IdSet::Hash(incoming[i + kAhead].id);
            taken.Prefetch(hashes[i % kAhead]);
        }
        KVRObject::NoteLocalUniqueID(incoming[i].id);
        if (!taken.Insert(incoming[i].id, hash)) repeated.push_back(i);
    }
    // A fresh id may still be taken: ids at or past the counter's limit are not noted.
    for (std::size_t i : repeated) {
        do incoming[i].id = KVRObject::NewLocalUniqueID();
        while (!taken.Insert(incoming[i].id));
    }
}

}  // namespace KVRHomeFormat
