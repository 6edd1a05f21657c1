/*
 * Shares immutable runs of bytes through a reference-counted store and lets an arena pack many
 * values into one store. Each non-empty Bytes holds one reference, the arena one more on the store
 * it is filling, and the holder whose Unref takes away the last one frees it. Make hands out a
 * store with its first reference already counted, so whoever calls it must keep or release it.
 */
#include "Pyx/PyxBasis/PyxBytes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "Pyx/PyxBasis/PyxLargePages.h"

namespace Pyx {

// The bytes follow the header, or (for a large store) are a LargePages block of their own.
struct Bytes::Store {
    std::atomic<std::size_t> refs{1};
    uint8_t* bytes = nullptr;
    std::size_t room = 0;  // bytes at `bytes`
    bool ownBlock = false;  // false: the bytes follow the header

    static Store* Make(std::size_t room) {
        if (room < LargePages::kLargePage) {
            void* raw = std::malloc(sizeof(Store) + room);
            if (!raw) throw std::bad_alloc();
            Store* store = new (raw) Store;
            store->bytes = reinterpret_cast<uint8_t*>(store + 1);
            store->room = room;
            return store;
        }
        auto* store = new Store;
        // The whole large pages the block takes are the store's room.
        store->room = LargePages::GoodSize(room);
        store->bytes = static_cast<uint8_t*>(LargePages::Allocate(store->room));
        if (!store->bytes) {
            delete store;
            throw std::bad_alloc();
        }
        store->ownBlock = true;
        return store;
    }

    void Ref() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Unref() {
        // acq_rel makes what other threads did with the bytes happen before the last user frees
        // them. The bytes go first, since the pointer to them is in the header.
        if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (ownBlock) {
            LargePages::Free(bytes);
            delete this;
        } else {
            this->~Store();
            std::free(this);
        }
    }
};

Bytes::Bytes(std::string_view bytes) {
    if (bytes.empty()) return;
    store_ = Store::Make(bytes.size());
    std::memcpy(store_->bytes, bytes.data(), bytes.size());
    data_ = store_->bytes;
    size_ = bytes.size();
}

Bytes::Bytes(const Bytes& other) noexcept : store_(other.store_), data_(other.data_), size_(other.size_) {
    if (store_) store_->Ref();
}

Bytes::Bytes(Bytes&& other) noexcept : store_(other.store_), data_(other.data_), size_(other.size_) {
    other.store_ = nullptr;
    other.data_ = nullptr;
    other.size_ = 0;
}

Bytes& Bytes::operator=(const Bytes& other) noexcept {
    Bytes copy(other);
    return *this = std::move(copy);
}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
    // Must come before Drop: dropping the only reference would free the store that is about to be
    // taken over.
    if (this == &other) return *this;
    Drop();
    store_ = other.store_;
    data_ = other.data_;
    size_ = other.size_;
    other.store_ = nullptr;
    other.data_ = nullptr;
    other.size_ = 0;
    return *this;
}

Bytes::~Bytes() { Drop(); }

// Leaves data_ and size_ as they are, so a caller that keeps the object must set them afterwards.
void Bytes::Drop() noexcept {
    if (store_) store_->Unref();
    store_ = nullptr;
}

ByteArena::~ByteArena() {
    if (store_) store_->Unref();
}

Bytes ByteArena::Take(std::size_t count, uint8_t** writable) {
    *writable = nullptr;
    if (count == 0) return Bytes();
    // Subtracting keeps the test free of overflow, as used_ never exceeds the room. In a 5-byte
    // store with 3 used, 4 more do not fit and a new store begins.
    if (!store_ || count > store_->room - used_) {
        if (count > kStore / 16) {  // a large value: a store of its own
            Bytes::Store* own = Bytes::Store::Make(count);
            *writable = own->bytes;
            return Bytes(own, own->bytes, count);
        }
        // Made before the old store is released, so if the allocation throws the arena is
        // unchanged.
        Bytes::Store* next = Bytes::Store::Make(std::max(storeBytes_, count));
        if (store_) store_->Unref();
        store_ = next;
        used_ = 0;
    }
    uint8_t* at = store_->bytes + used_;
    used_ += count;
    store_->Ref();
    *writable = at;
    return Bytes(store_, at, count);
}

}  // namespace Pyx
