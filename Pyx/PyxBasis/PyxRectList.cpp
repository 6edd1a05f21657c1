/*
 * Links, unlinks and frees list entries, keeping first_, last_, count_ and both link directions in
 * agreement after each call.
 */
#include "Pyx/PyxBasis/PyxRectList.h"

#include "Pyx/PyxBasis/PyxContainerAlloc.h"

#include <new>

namespace Pyx {

RectList::Entry* RectList::Append(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Entry* entry = new (ContainerAlloc::New(sizeof(Entry))) Entry{left, top, right, bottom, {}};
    Append(entry);
    return entry;
}

void RectList::Append(Entry* entry) noexcept {
    entry->node.next = nullptr;
    entry->node.prev = last_ != nullptr ? &last_->node : nullptr;
    if (last_ != nullptr)
        last_->node.next = &entry->node;
    else
        first_ = entry;
    last_ = entry;
    ++count_;
}

// The entry must be in this list: nothing checks that, and count_ drops regardless.
void RectList::Remove(Entry* entry) noexcept {
    DLListNode* next = entry->node.next;
    DLListNode* prev = entry->node.prev;
    if (prev != nullptr) prev->next = next;
    if (next != nullptr) next->prev = prev;
    // Removing the only entry leaves next and prev null, so both ends become null through EntryOf.
    if (first_ == entry) first_ = EntryOf(next);
    if (last_ == entry) last_ = EntryOf(prev);
    entry->node.next = entry->node.prev = nullptr;
    --count_;
}

void RectList::Clear() noexcept {
    while (Entry* entry = first_) {
        Remove(entry);
        Free(entry);
    }
}

void RectList::Free(Entry* entry) noexcept {
    if (entry == nullptr) return;
    // Placement new built the entry, so its destructor is called by hand before the memory goes
    // back.
    entry->~Entry();
    ContainerAlloc::Delete(entry);
}

}  // namespace Pyx
