#include "standins/KVRCore/KVRHomeIds.h"

#include "standins/KVRCore/KVRObject.h"

namespace KVRHomeFormat {

void MakeIdsUnique(std::vector<KVRHomeObject>& incoming, IdSet& taken, const std::function<void()>& going) {
    // One pass notes every id and finds the repeats; they take fresh ids after it.
    std::vector<std::size_t> repeated;
    VisitIdsAskingAhead(incoming, taken, [&](std::size_t i, uint64_t hash) {
        KVRObject::NoteLocalUniqueID(incoming[i].id);
        if (!taken.Insert(incoming[i].id, hash)) repeated.push_back(i);
        if (going && (i + 1) % kIdsTold == 0) going();
    });
    // A fresh id may still be taken: ids at or past the counter's limit are not noted.
    for (std::size_t i : repeated) {
        do incoming[i].id = KVRObject::NewLocalUniqueID();
        while (!taken.Insert(incoming[i].id));
    }
}

}  // namespace KVRHomeFormat
