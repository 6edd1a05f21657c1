// Fuzz target of the shared-memory queue's view of its memory, which the peer
// process can overwrite with anything. A queue is formatted and put in a
// realistic state (blocks allocated, queued, freed); the input then patches
// words of the header and the message area, as a misbehaving peer would, and
// drives a run of operations. Every block the view hands out must lie wholly
// inside the message area, and no operation may touch memory outside the
// mapping (AddressSanitizer watches the exact allocation) or fail to end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxIPCQueueView.h"

namespace {

constexpr uint64_t kQueue = 4096;
constexpr uint64_t kShared = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::size_t mapped = Pyx::IPCQueueView::MappingSize(kQueue, kShared);
    std::vector<uint8_t> memory(mapped);
    uint8_t* base = memory.data();
    Pyx::IPCQueueView view(base, mapped, kQueue, kShared);
    view.Format();
    // A state with every kind of block: allocated, queued, free in between.
    std::vector<void*> held;
    for (uint32_t s : {40u, 100u, 16u, 300u, 64u}) held.push_back(view.Allocate(s));
    view.Queue(held[1]);
    view.Queue(held[3]);
    view.Delete(held[2]);
    view.AllocateShared(32);

    std::size_t pos = 0;
    const std::size_t patches = size > 0 ? data[pos++] % 32 : 0;
    // Patches reach the header's plain fields and the message area.
    const std::size_t reach = Pyx::IPCQueueLayout::kHeaderBytes + kQueue;
    for (std::size_t i = 0; i < patches && pos + 6 <= size; ++i, pos += 6) {
        std::size_t at = (static_cast<std::size_t>(data[pos]) | static_cast<std::size_t>(data[pos + 1]) << 8) % reach;
        if (at >= 128 && at < Pyx::IPCQueueLayout::kHeaderBytes) continue;  // the lock, which the view never reads
        at &= ~std::size_t(3);
        if (at + 4 > reach) continue;
        std::memcpy(base + at, data + pos + 2, 4);
    }

    const uint8_t* area = base + Pyx::IPCQueueLayout::kHeaderBytes;
    auto inside = [&](void* p, uint64_t n) {
        const auto* q = static_cast<uint8_t*>(p);
        return q >= area && q + n <= area + kQueue;
    };
    for (int ops = 0; pos + 3 <= size && ops < 256; pos += 3, ++ops) {
        const uint8_t op = data[pos] % 8;
        const uint16_t arg = static_cast<uint16_t>(data[pos + 1] | data[pos + 2] << 8);
        switch (op) {
        case 0: {
            const uint32_t n = arg % 2048;
            if (void* p = view.Allocate(n)) {
                if (!inside(p, n)) std::abort();
                std::memset(p, 0xAB, n);
                held.push_back(p);
            }
            break;
        }
        case 1:
            if (!held.empty()) view.Delete(held[arg % held.size()]);
            break;
        case 2:
            if (void* p = view.Dequeue()) {
                if (!inside(p, 0)) std::abort();
                held.push_back(p);
            }
            break;
        case 3:
            if (!held.empty()) view.Queue(held[arg % held.size()]);
            break;
        case 4:
            // Any address of the mapping handed back as if it were a block.
            view.Delete(base + arg % mapped);
            view.Queue(base + arg % mapped);
            break;
        case 5:
            if (void* p = view.AllocateShared(arg % 300)) {
                const auto* q = static_cast<uint8_t*>(p);
                if (q < view.SharedBase() || q + arg % 300 > view.SharedBase() + kShared) std::abort();
            }
            break;
        case 6:
            // A damaged list may hold overlapping blocks, so only each block is bounded.
            view.FreeBytes();
            if (view.LargestFree() > kQueue) std::abort();
            break;
        default:
            if (view.SharedAt(arg, 16) != nullptr && arg + 16u > kShared) std::abort();
            break;
        }
    }
    return 0;
}
