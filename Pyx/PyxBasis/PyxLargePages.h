// Pyx::LargePages: the allocator for large blocks that are filled once and read (a parse's
// binary values, a file read whole, a decoder's window, a large home's tables).
//
// A block of kLargePage (2 MiB) or more is a mapping of its own that starts on a large page
// and is offered large pages, so that where the system grants them filling it takes one
// page fault per 2 MiB instead of one per 4 KiB (a fault costs more than the copy on a
// virtual machine). Where it grants none, what spares the faults is reuse: a large block
// freed is kept, still mapped (up to kKeptBytes in all: beyond that the oldest kept block
// goes back to the system, and a block larger than that is never kept), and handed to the
// next request it is large enough for (the smallest such), so a process that loads one
// large file after another writes into pages it has already touched. A smaller block is
// the heap's.
//
// A mapping is charged to the system's commit limit when it is made, as heap memory is, so
// memory the system will not grant is refused when it is asked for: Allocate answers null
// and LargePagesAllocator throws std::bad_alloc. Where the system overcommits, pages it
// granted can still fail to come when first touched, as for any memory of the process.
//
// Advice about memory of other allocators (large pages for a block, pages made present
// before they are written) is PyxMemoryAdvice.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Pyx {

class LargePages {
public:
    LargePages() = delete;

    static constexpr std::size_t kLargePage = std::size_t{2} << 20;
    // Large blocks freed that are kept for reuse, at most.
    static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

    // Like malloc: a block of at least `bytes` (contents undefined), null when there is no
    // memory for it. A block of kLargePage bytes or more starts on a large page.
    static void* Allocate(std::size_t bytes);
    // Like free: `block` is one of Allocate, or null.
    static void Free(void* block);

    // The size to ask for, at least `bytes`, for a block that may grow (a list about to be
    // filled), so that it uses all the memory it takes: from half a large page on, the
    // whole large pages that hold `bytes` (a block that large is better in large pages,
    // filled with one fault each); below that, `bytes`.
    static std::size_t GoodSize(std::size_t bytes);

    // Bytes of freed blocks kept for reuse now, and the system given back all of them (for
    // tests, which start from nothing kept whatever ran before them).
    static std::size_t KeptBytes();
    static void GiveBackKept();
};

// A standard allocator of LargePages memory, for a container made anew for each large piece
// of work (a large home's tables): large pages, or pages kept from the last one, spare its
// filling a page fault per 4 KiB.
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

    // The elements to reserve, at least `n`, so that the block uses all the memory it takes
    // (LargePages::GoodSize).
    static std::size_t GoodCount(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) return n;
        return LargePages::GoodSize(n * sizeof(T)) / sizeof(T);
    }
};

}  // namespace Pyx
