#include "Pyx/PyxBasis/PyxMemoryAdvice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "Pyx/PyxBasis/PyxLargePages.h"

namespace Pyx {

namespace {

// Gives `advice` for the whole pages of `page` bytes that lie inside `bytes` at `block`; only
// advice, so its answer is not looked at.
void AdviseWholePages(void* block, std::size_t bytes, std::size_t page, int advice) {
    if (!block) return;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (at + page - 1) / page * page;
    const std::uintptr_t to = (at + bytes) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, advice);
}

}  // namespace

void AdviseLargePages(void* block, std::size_t bytes) {
    if (bytes < 2 * LargePages::kLargePage) return;
    AdviseWholePages(block, bytes, LargePages::kLargePage, MADV_HUGEPAGE);
}

void AdvisePrefault(void* from, std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    AdviseWholePages(from, bytes, page, MADV_POPULATE_WRITE);
}

}  // namespace Pyx
