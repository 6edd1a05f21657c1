// Pyx::LargePages: anonymous memory for large blocks that are filled once and read (a
// parse's binary values, a file read whole, a decoder's window). It starts on a large page
// (2 MiB) and is offered large pages, so that where the system grants them filling it takes
// one page fault per 2 MiB instead of one per 4 KiB (a fault costs more than the copy on a
// virtual machine). Where it grants none, what spares the faults is reuse: memory given
// back is kept, still mapped (up to kKeptBytes in all: beyond that the oldest kept block
// goes back to the system, and a block larger than that is never kept), and handed to the
// next request it is large enough for (the smallest such), so a process that loads one
// large file after another writes into pages it has already touched.
//
// The one helper for such memory in the code base: the class for code that knows a block's
// size when it frees it, Allocate and Free for code that frees by address alone (a C
// library's allocator hooks), LargePagesAllocator for standard containers; Offer and Prepare
// help large blocks of other allocators that are about to be filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Pyx {

class LargePages {
public:
    static constexpr std::size_t kLargePage = std::size_t{2} << 20;
    // Memory given back that is kept for reuse, at most.
    static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

    LargePages() = default;
    // Room for at least `bytes` (contents undefined); throws std::bad_alloc when the system
    // has no memory for it.
    explicit LargePages(std::size_t bytes);
    ~LargePages();
    LargePages(LargePages&& other) noexcept;
    LargePages& operator=(LargePages&& other) noexcept;

    char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

    // Like malloc and free (null when there is no memory): a block of a large page or more
    // is LargePages memory, a smaller one the heap's.
    static void* Allocate(std::size_t bytes);
    static void Free(void* block);
    // Makes the whole pages of `bytes` from `from`, room about to be written for the first
    // time, the process's in one call rather than a page fault each; only a help (nothing
    // happens where the system does not offer it).
    static void Prepare(void* from, std::size_t bytes);

    // Offers large pages to the whole large pages inside `bytes` at `block`, memory of
    // another allocator that is about to be filled (a vector reserved for a large home's
    // records): those of its pages not yet touched then fault in 2 MiB at a time. Only a
    // help; a block of less than two large pages is left as it is.
    static void Offer(void* block, std::size_t bytes);

    // Bytes of memory kept for reuse now, and the system given back all of it (for tests,
    // which start from nothing kept whatever ran before them).
    static std::size_t KeptBytes();
    static void GiveBackKept();

private:
    void Release() noexcept;

    char* data_ = nullptr;  // on a large page; the mapping is whole large pages
    std::size_t size_ = 0;
};

// A standard allocator of LargePages::Allocate memory, for a container made anew for each
// large piece of work (a large home's tables): large pages, or pages kept from the last
// one, spare its filling a page fault per 4 KiB.
template <class T>
struct LargePagesAllocator {
    using value_type = T;
    LargePagesAllocator() = default;
    template <class U>
    LargePagesAllocator(const LargePagesAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* block = LargePages::Allocate(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) { LargePages::Free(block); }
    template <class U>
    bool operator==(const LargePagesAllocator<U>&) const {
        return true;
    }
};

}  // namespace Pyx
