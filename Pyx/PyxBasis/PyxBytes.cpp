#include "Pyx/PyxBasis/PyxBytes.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Pyx {

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
}  // namespace

// The bytes follow the header, or (for a large store) lie in a mapping of their own whose
// start is a large page's.
struct Bytes::Store {
    std::atomic<std::size_t> refs{1};
    uint8_t* bytes = nullptr;
    char* mapping = nullptr;  // null: the bytes follow the header
    std::size_t mapped = 0;

    static Store* Make(std::size_t room) {
        if (room < kLargePage) {
            void* raw = std::malloc(sizeof(Store) + room);
            if (!raw) throw std::bad_alloc();
            Store* store = new (raw) Store;
            store->bytes = reinterpret_cast<uint8_t*>(store + 1);
            return store;
        }
        const std::size_t mapped = RoundUp(room, kLargePage) + kLargePage;
        void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        Store* store = new (std::nothrow) Store;
        if (!store) {
            ::munmap(p, mapped);
            throw std::bad_alloc();
        }
        store->mapping = static_cast<char*>(p);
        store->mapped = mapped;
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        store->bytes = reinterpret_cast<uint8_t*>(store->mapping + (kLargePage - at % kLargePage) % kLargePage);
        ::madvise(store->bytes, RoundUp(room, kLargePage), MADV_HUGEPAGE);
        return store;
    }

    // Gives back the mapping outside the first `used` bytes (kept to whole large pages).
    void Shrink(std::size_t used) {
        if (!mapping) return;
        char* keep = reinterpret_cast<char*>(bytes);
        char* keepEnd = keep + RoundUp(used, kLargePage);
        char* end = mapping + mapped;
        if (keepEnd > end) keepEnd = end;
        if (keepEnd < end) ::munmap(keepEnd, static_cast<std::size_t>(end - keepEnd));
        if (keep > mapping) ::munmap(mapping, static_cast<std::size_t>(keep - mapping));
        mapping = keep;
        mapped = static_cast<std::size_t>(keepEnd - keep);
    }

    void Ref() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Unref() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (mapping) {
            ::munmap(mapping, mapped);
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

void Bytes::Drop() noexcept {
    if (store_) store_->Unref();
    store_ = nullptr;
}

ByteArena::~ByteArena() {
    if (!store_) return;
    store_->Shrink(used_);
    store_->Unref();
}

Bytes ByteArena::Take(std::size_t count, uint8_t** writable) {
    *writable = nullptr;
    if (count == 0) return Bytes();
    if (count > room_ - used_) {
        Bytes::Store* own = Bytes::Store::Make(count);
        *writable = own->bytes;
        return Bytes(own, own->bytes, count);
    }
    if (!store_) store_ = Bytes::Store::Make(room_);
    uint8_t* at = store_->bytes + used_;
    used_ += count;
    store_->Ref();
    *writable = at;
    return Bytes(store_, at, count);
}

}  // namespace Pyx
