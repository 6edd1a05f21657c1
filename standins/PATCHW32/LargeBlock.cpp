/*
 * Heap blocks from malloc, with huge pages requested for the larger ones.
 */
#include "LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace velmora::patchlib {

void* AllocateLarge(size_t bytes) {
    void* block = std::malloc(bytes);
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (block && bytes >= 2 * kHuge) {
        // The huge pages that lie wholly inside the block.
        const auto start = reinterpret_cast<uintptr_t>(block);
        // Start rounds up, end down: 4 MiB starting 16 bytes past a boundary advises one 2 MiB
        // page. Failure is ignored, being only a hint.
        const uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1), to = (start + bytes) & ~(kHuge - 1);
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    return block;
}

void FreeLarge(void* block) { std::free(block); }

}  // namespace velmora::patchlib
