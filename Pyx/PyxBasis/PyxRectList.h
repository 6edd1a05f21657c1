// Pyx::RectList: a doubly linked list of rectangles.
//
// The list holds {first entry, last entry, count}. Each entry is a rectangle of
// four 32-bit integers followed by its list node {next, previous}; the links
// point at nodes, and EntryOf steps back from a node to its entry.
//
// Append(rect) allocates an entry and links it at the end. Remove unlinks an
// entry (its neighbours are linked to each other, its own links cleared) but
// does not free it: the caller may append it again or free it with Free.
// Clear (also run by the destructor) removes and frees every entry.
// Not copyable: the list owns its entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pyx {

struct DLListNode {
    DLListNode* next = nullptr;
    DLListNode* prev = nullptr;
};

class RectList {
public:
    struct Entry {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        DLListNode node;
    };

    RectList() noexcept = default;
    RectList(const RectList&) = delete;
    RectList& operator=(const RectList&) = delete;
    ~RectList() { Clear(); }

    Entry* Append(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Links an unlinked entry (one that Remove gave back) at the end.
    void Append(Entry* entry) noexcept;
    void Remove(Entry* entry) noexcept;
    void Clear() noexcept;
    // Frees an entry that is in no list.
    static void Free(Entry* entry) noexcept;

    Entry* GetFirst() const noexcept { return first_; }
    Entry* GetLast() const noexcept { return last_; }
    int32_t GetCount() const noexcept { return count_; }
    static Entry* EntryOf(DLListNode* node) noexcept {
        return node == nullptr ? nullptr
                               : reinterpret_cast<Entry*>(reinterpret_cast<char*>(node) - offsetof(Entry, node));
    }
    static Entry* Next(const Entry* entry) noexcept { return EntryOf(entry->node.next); }
    static Entry* Prev(const Entry* entry) noexcept { return EntryOf(entry->node.prev); }

private:
    Entry* first_ = nullptr;
    Entry* last_ = nullptr;
    int32_t count_ = 0;
};

}  // namespace Pyx
