// Pyx::Bytes: a run of bytes that does not change once made, shared by its copies.
//
// The bytes live in a store that counts the Bytes using it (atomically: copies may go to
// other threads); a copy shares them and the last Bytes to go frees the store. A Bytes made
// from a view has a store of its own. A ByteArena puts many values in one store, filled from
// the front: a parse keeps all of its binary values in one, so the saved data of a large
// home is one block of memory (offered large pages) instead of thousands of small
// allocations, and handing a value on from the tree copies nothing. A value from an arena
// keeps the whole store alive, as long as any value of it is held.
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

// Hands out values from one store of `room` bytes, made when the first is asked for (from
// anonymous memory offered large pages when it is large, so pages are first touched 2 MiB
// at a time). A value that does not fit the room left gets a store of its own. The arena
// going gives the room never handed out back to the system.
class ByteArena {
public:
    explicit ByteArena(std::size_t room) : room_(room) {}
    ~ByteArena();
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;

    // A value of `count` bytes, whose bytes the caller writes through `*writable` before
    // the value is read or copied. Throws std::bad_alloc when there is no memory.
    Bytes Take(std::size_t count, uint8_t** writable);

private:
    std::size_t room_;
    std::size_t used_ = 0;
    Bytes::Store* store_ = nullptr;
};

}  // namespace Pyx
