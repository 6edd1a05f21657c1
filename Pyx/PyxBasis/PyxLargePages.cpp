#include "Pyx/PyxBasis/PyxLargePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <unordered_map>
#include <utility>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

namespace {

constexpr std::size_t kLargePage = LargePages::kLargePage;

std::size_t RoundUp(std::size_t n) { return (n + kLargePage - 1) / kLargePage * kLargePage; }

// The large blocks handed out (by address, with their size) and those freed and kept for
// reuse, oldest first.
struct Blocks {
    CheckedMutex mutex;
    std::unordered_map<void*, std::size_t> live VELMORA_GUARDED_BY(mutex);
    std::deque<std::pair<char*, std::size_t>> kept VELMORA_GUARDED_BY(mutex);
    std::size_t keptBytes VELMORA_GUARDED_BY(mutex) = 0;
};

Blocks& AllBlocks() {
    static Blocks* blocks = new Blocks();  // lives to the end of the process
    return *blocks;
}

// The smallest kept block of at least `size` bytes, taken out of the kept ones and counted
// as handed out; null when none is large enough.
std::pair<char*, std::size_t> TakeKept(std::size_t size) {
    Blocks& blocks = AllBlocks();
    MutexLock lock(blocks.mutex);
    auto best = blocks.kept.end();
    for (auto it = blocks.kept.begin(); it != blocks.kept.end(); ++it)
        if (it->second >= size && (best == blocks.kept.end() || it->second < best->second)) best = it;
    if (best == blocks.kept.end()) return {nullptr, 0};
    const auto taken = *best;
    try {
        blocks.live.emplace(taken.first, taken.second);
    } catch (const std::bad_alloc&) {
        return {nullptr, 0};  // no memory to note it in: it stays kept
    }
    blocks.kept.erase(best);
    blocks.keptBytes -= taken.second;
    return taken;
}

// A mapping of `size` bytes (whole large pages) that starts on a large page, offered large
// pages; null when the system refuses it.
char* MapAligned(std::size_t size) {
    const std::size_t mapped = size + kLargePage;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* mapping = static_cast<char*>(p);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    char* data = mapping + (kLargePage - at % kLargePage) % kLargePage;
    // What lies before and after the aligned part goes back at once.
    if (data > mapping) ::munmap(mapping, static_cast<std::size_t>(data - mapping));
    if (char* end = mapping + mapped; data + size < end) ::munmap(data + size, static_cast<std::size_t>(end - (data + size)));
    ::madvise(data, size, MADV_HUGEPAGE);
    return data;
}

}  // namespace

void* LargePages::Allocate(std::size_t bytes) {
    if (bytes < kLargePage) return std::malloc(bytes == 0 ? 1 : bytes);
    if (bytes > SIZE_MAX - 2 * kLargePage) return nullptr;  // no such room, and no wrap-around
    const std::size_t size = RoundUp(bytes);
    if (char* kept = TakeKept(size).first) return kept;
    char* data = MapAligned(size);
    if (!data) return nullptr;
    try {
        Blocks& blocks = AllBlocks();
        MutexLock lock(blocks.mutex);
        blocks.live.emplace(data, size);
    } catch (const std::bad_alloc&) {
        ::munmap(data, size);
        return nullptr;
    }
    return data;
}

void LargePages::Free(void* block) {
    if (!block) return;
    // A large block starts on a large page; a heap block seldom does, and is not in the
    // table when it does.
    if (reinterpret_cast<std::uintptr_t>(block) % kLargePage == 0) {
        std::deque<std::pair<char*, std::size_t>> dropped;
        std::size_t size = 0;
        {
            Blocks& blocks = AllBlocks();
            MutexLock lock(blocks.mutex);
            const auto it = blocks.live.find(block);
            if (it != blocks.live.end()) {
                size = it->second;
                blocks.live.erase(it);
                // Kept for the next request; the oldest kept blocks go when there are too
                // many, and one larger than all that is kept goes at once.
                if (size <= kKeptBytes) {
                    blocks.kept.emplace_back(static_cast<char*>(block), size);
                    blocks.keptBytes += size;
                    while (blocks.keptBytes > kKeptBytes) {
                        dropped.push_back(blocks.kept.front());
                        blocks.keptBytes -= blocks.kept.front().second;
                        blocks.kept.pop_front();
                    }
                } else {
                    dropped.emplace_back(static_cast<char*>(block), size);
                }
            }
        }
        for (const auto& [at, bytes] : dropped) ::munmap(at, bytes);
        if (size) return;
    }
    std::free(block);
}

std::size_t LargePages::GoodSize(std::size_t bytes) {
    if (bytes < kLargePage / 2 || bytes > SIZE_MAX - 2 * kLargePage) return bytes;
    return RoundUp(bytes);
}

std::size_t LargePages::KeptBytes() {
    Blocks& blocks = AllBlocks();
    MutexLock lock(blocks.mutex);
    return blocks.keptBytes;
}

void LargePages::GiveBackKept() {
    std::deque<std::pair<char*, std::size_t>> kept;
    {
        Blocks& blocks = AllBlocks();
        MutexLock lock(blocks.mutex);
        kept.swap(blocks.kept);
        blocks.keptBytes = 0;
    }
    for (const auto& [at, bytes] : kept) ::munmap(at, bytes);
}

}  // namespace Pyx
