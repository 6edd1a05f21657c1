#include "Pyx/PyxBasis/PyxLargePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <utility>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

namespace {

std::size_t RoundUp(std::size_t n) { return (n + LargePages::kLargePage - 1) / LargePages::kLargePage * LargePages::kLargePage; }

// Gives `advice` for the whole pages of `page` bytes that lie inside `bytes` at `block`
// (none of the pages it only shares with its neighbours); only a help, so its answer is
// not looked at.
void AdviseWholePages(void* block, std::size_t bytes, std::size_t page, int advice) {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (at + page - 1) / page * page;
    const std::uintptr_t to = (at + bytes) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, advice);
}

// Mappings given back and kept for reuse, oldest first.
struct Kept {
    CheckedMutex mutex;
    std::deque<std::pair<char*, std::size_t>> blocks VELMORA_GUARDED_BY(mutex);
    std::size_t bytes VELMORA_GUARDED_BY(mutex) = 0;
};

Kept& KeptPages() {
    static Kept* kept = new Kept();  // lives to the end of the process
    return *kept;
}

// The smallest kept mapping of at least `size` bytes, taken out of the kept ones; null when
// none is large enough.
std::pair<char*, std::size_t> TakeKept(std::size_t size) {
    Kept& kept = KeptPages();
    MutexLock lock(kept.mutex);
    auto best = kept.blocks.end();
    for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it)
        if (it->second >= size && (best == kept.blocks.end() || it->second < best->second)) best = it;
    if (best == kept.blocks.end()) return {nullptr, 0};
    const auto taken = *best;
    kept.blocks.erase(best);
    kept.bytes -= taken.second;
    return taken;
}

// A mapping of `size` bytes (whole large pages) that starts on a large page.
char* MapAligned(std::size_t size) {
    const std::size_t mapped = size + LargePages::kLargePage;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    char* mapping = static_cast<char*>(p);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    char* data = mapping + (LargePages::kLargePage - at % LargePages::kLargePage) % LargePages::kLargePage;
    // What lies before and after the aligned part goes back at once.
    if (data > mapping) ::munmap(mapping, static_cast<std::size_t>(data - mapping));
    if (char* end = mapping + mapped; data + size < end) ::munmap(data + size, static_cast<std::size_t>(end - (data + size)));
    ::madvise(data, size, MADV_HUGEPAGE);
    return data;
}

// What a block of Allocate starts with: its pages, or nothing for a block of the heap.
struct alignas(std::max_align_t) Head {
    LargePages pages;
};

}  // namespace

LargePages::LargePages(std::size_t bytes) {
    if (bytes > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();  // no such room, and no wrap-around
    const std::size_t size = RoundUp(bytes == 0 ? 1 : bytes);
    auto [data, kept] = TakeKept(size);
    if (data) {
        data_ = data;
        size_ = kept;
        return;
    }
    data_ = MapAligned(size);
    size_ = size;
}

LargePages::~LargePages() { Release(); }

LargePages::LargePages(LargePages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargePages& LargePages::operator=(LargePages&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void LargePages::Release() noexcept {
    if (!data_) return;
    char* data = std::exchange(data_, nullptr);
    const std::size_t size = std::exchange(size_, 0);
    if (size > kKeptBytes) {
        ::munmap(data, size);
        return;
    }
    // Kept for the next request; the oldest kept mappings go when there are too many.
    std::deque<std::pair<char*, std::size_t>> dropped;
    {
        Kept& kept = KeptPages();
        MutexLock lock(kept.mutex);
        kept.blocks.emplace_back(data, size);
        kept.bytes += size;
        while (kept.bytes > kKeptBytes) {
            dropped.push_back(kept.blocks.front());
            kept.bytes -= kept.blocks.front().second;
            kept.blocks.pop_front();
        }
    }
    for (const auto& [at, bytes] : dropped) ::munmap(at, bytes);
}

void LargePages::GiveBackKept() {
    std::deque<std::pair<char*, std::size_t>> kept;
    {
        Kept& all = KeptPages();
        MutexLock lock(all.mutex);
        kept.swap(all.blocks);
        all.bytes = 0;
    }
    for (const auto& [at, bytes] : kept) ::munmap(at, bytes);
}

std::size_t LargePages::KeptBytes() {
    Kept& kept = KeptPages();
    MutexLock lock(kept.mutex);
    return kept.bytes;
}

void* LargePages::Allocate(std::size_t bytes) {
    if (bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
    if (sizeof(Head) + bytes < kLargePage) {
        void* raw = std::malloc(sizeof(Head) + bytes);
        if (!raw) return nullptr;
        return new (raw) Head() + 1;
    }
    try {
        LargePages pages(sizeof(Head) + bytes);
        Head* head = new (pages.Data()) Head();
        head->pages = std::move(pages);
        return head + 1;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void LargePages::Offer(void* block, std::size_t bytes) {
    if (!block || bytes < 2 * kLargePage) return;
    AdviseWholePages(block, bytes, kLargePage, MADV_HUGEPAGE);
}

void LargePages::Prepare(void* from, std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    AdviseWholePages(from, bytes, page, MADV_POPULATE_WRITE);
}

void LargePages::Free(void* block) {
    if (!block) return;
    Head* head = static_cast<Head*>(block) - 1;
    if (!head->pages.Data()) {
        head->~Head();
        std::free(head);
        return;
    }
    LargePages pages = std::move(head->pages);  // the head lies in the pages: moved out first
    head->~Head();
}

}  // namespace Pyx
