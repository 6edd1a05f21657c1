// Pyx::Bytes: a run of bytes that does not change once made, shared by its copies.
//
// The bytes live in a store that counts its users (atomically: copies may go to other
// threads): every Bytes of it and, while it fills one, a ByteArena. A copy shares the bytes
// and the last user to go frees the store. A Bytes made from a view has a store of its own.
// A ByteArena puts many values in a few large stores, each filled from the front: a parse
// keeps all of its binary values in one arena, so the saved data of a large home is a few
// blocks of memory instead of thousands of small allocations, and handing a value on from
// the tree copies nothing. A value from an arena keeps its whole store alive, as long as
// any value of that store is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Pyx {

class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string_view bytes);
    Bytes(const Bytes& other) noexcept;
    Bytes(Bytes&& other) noexcept;
    Bytes& operator=(const Bytes& other) noexcept;
    Bytes& operator=(Bytes&& other) noexcept;
    ~Bytes();

    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view View() const { return {reinterpret_cast<const char*>(data_), size_}; }

    friend bool operator==(const Bytes& a, const Bytes& b) { return a.View() == b.View(); }

private:
    friend class ByteArena;
    struct Store;
    Bytes(Store* store, const uint8_t* data, std::size_t size) : store_(store), data_(data), size_(size) {}
    void Drop() noexcept;

    Store* store_ = nullptr;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Hands out values from stores of kStore bytes (one of `room` bytes when the values can take
// no more than that in all), made as they are needed. A store of a large page or more is
// LargePages memory (PyxLargePages.h: memory given back by earlier stores is reused); a
// smaller one comes from the heap. A value that does not fit the rest of the store being
// filled starts the next store, or gets a store of its own when it is larger than a
// sixteenth of kStore. The arena going leaves its stores to the values in them.
class ByteArena {
public:
    static constexpr std::size_t kStore = std::size_t{4} << 20;

    explicit ByteArena(std::size_t room) : storeBytes_(room < kStore ? room : kStore) {}
    ~ByteArena();
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;

    // A value of `count` bytes, whose bytes the caller writes through `*writable` before
    // the value is read or copied. Throws std::bad_alloc when there is no memory.
    Bytes Take(std::size_t count, uint8_t** writable);

private:
    std::size_t storeBytes_;
    std::size_t used_ = 0;
    Bytes::Store* store_ = nullptr;  // the store being filled
};

}  // namespace Pyx
