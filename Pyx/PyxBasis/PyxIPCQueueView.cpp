/*
 * Manages a message area inside a mapping as blocks that link to each other by offset, so two
 * processes that map it at different addresses can follow the same lists. Allocate takes the first
 * free block that is large enough, Queue puts it at the tail of the FIFO list, Dequeue hands the
 * head back as allocated, and Delete returns it to the free list. Both lists use the same link
 * field in the block header, so a block's state tells which list it may be on. Format has to run
 * on the mapping first, because the other operations start by comparing the header with this
 * view's sizes.
 */
#include "Pyx/PyxBasis/PyxIPCQueueView.h"

#include <cstring>

namespace Pyx {

using L = IPCQueueLayout;

// Format clears the first 128 bytes, so a header that grew past them would run into the lock.
static_assert(sizeof(IPCQueueHeader) <= 128, "the lock and condition start at 128");
static_assert(sizeof(IPCBlockHeader) == L::kBlockHeaderBytes, "block header size");

IPCQueueView::IPCQueueView(uint8_t* base, std::size_t mapped, uint64_t queueBytes, uint64_t sharedBytes)
    : base_(base), mapped_(mapped), queueBytes_(RoundUp(queueBytes)), sharedBytes_(RoundUp(sharedBytes)) {
    // The area must hold at least 64 bytes, which keeps the subtraction of a block header in
    // BlockAt from wrapping. The upper limits keep sums of offsets and sizes far from 64-bit
    // overflow.
    usable_ = base_ != nullptr && queueBytes_ >= 2 * L::kBlockHeaderBytes && queueBytes_ < (uint64_t(1) << 40) &&
              sharedBytes_ < (uint64_t(1) << 40) && MappingSize(queueBytes, sharedBytes) <= mapped_;
}

// For example, 4096 queue bytes and 64 shared bytes need 512 + 4096 + 64 = 4672 bytes.
std::size_t IPCQueueView::MappingSize(uint64_t queueBytes, uint64_t sharedBytes) {
    return static_cast<std::size_t>(L::kHeaderBytes + RoundUp(queueBytes) + RoundUp(sharedBytes));
}

void IPCQueueView::Format() {
    if (!usable_) return;
    // Clears the plain fields only; the lock and condition behind them must stay as they are.
    std::memset(base_, 0, 128);
    IPCQueueHeader* h = Header();
    h->magic = L::kQueueMagic;
    h->version = L::kVersion;
    h->queueBytes = queueBytes_;
    h->sharedBytes = sharedBytes_;
    h->sharedOffset = L::kHeaderBytes + queueBytes_;
    h->sharedUsed = 0;
    // Offset 0 is a real block, the first in the area, so an empty list is marked with kNone and
    // not with 0.
    h->freeHead = 0;
    h->queueHead = L::kNone;
    h->queueTail = L::kNone;
    h->blocksInUse = 0;
    IPCBlockHeader* b = reinterpret_cast<IPCBlockHeader*>(base_ + L::kHeaderBytes);
    b->magic = L::kBlockMagic;
    b->state = L::kFree;
    b->size = queueBytes_;
    b->next = L::kNone;
    b->payload = 0;
}

bool IPCQueueView::HeaderMatches() const {
    if (!usable_) return false;
    const IPCQueueHeader* h = Header();
    return h->magic == L::kQueueMagic && h->version == L::kVersion && h->queueBytes == queueBytes_ &&
           h->sharedBytes == sharedBytes_ && h->sharedOffset == L::kHeaderBytes + queueBytes_;
}

// Checks position and shape but not the state, which callers test for themselves. In a 4096-byte
// area, a block at offset 4000 may claim at most 96 bytes.
IPCBlockHeader* IPCQueueView::BlockAt(uint64_t offset) const {
    if (offset == L::kNone || offset % L::kAlign != 0 || offset > queueBytes_ - L::kBlockHeaderBytes) return nullptr;
    auto* b = reinterpret_cast<IPCBlockHeader*>(base_ + L::kHeaderBytes + offset);
    const uint64_t size = b->size;
    if (b->magic != L::kBlockMagic || size < L::kBlockHeaderBytes || size % L::kAlign != 0 ||
        size > queueBytes_ - offset)
        return nullptr;
    return b;
}

// Only the range is checked here. An address 8 bytes into a payload gives an offset that is no
// multiple of 16, and BlockAt then refuses it, as it does kNone.
uint64_t IPCQueueView::OffsetOfPayload(const void* payload) const {
    const auto* p = static_cast<const uint8_t*>(payload);
    const uint8_t* area = base_ + L::kHeaderBytes;
    if (!usable_ || p < area + L::kBlockHeaderBytes || p >= area + queueBytes_) return L::kNone;
    return static_cast<uint64_t>(p - area) - L::kBlockHeaderBytes;
}

void* IPCQueueView::Allocate(uint32_t size) {
    if (!usable_ || !HeaderMatches()) return nullptr;
    // The sum is made in 64 bits so that a size near 4 GiB cannot wrap. A request for 10 bytes
    // needs 42 with the header, rounded up to 48.
    const uint64_t need = RoundUp(uint64_t(size) + L::kBlockHeaderBytes);
    IPCQueueHeader* h = Header();
    uint64_t prev = L::kNone;
    uint64_t cur = h->freeHead;
    // The step limit ends the walk when damaged links form a circle.
    for (uint64_t steps = 0; cur != L::kNone && steps < MaxSteps(); ++steps) {
        IPCBlockHeader* b = BlockAt(cur);
        if (!b || b->state != L::kFree) return nullptr;
        const uint64_t next = b->next;
        if (b->size >= need) {
            uint64_t replacement = next;
            // A rest below 64 bytes is not split off but goes along with the block, so the block
            // can be larger than needed. With 4096 free, a request for 1000 takes 1040 and leaves
            // 3056 at offset 1040.
            if (b->size - need >= 2 * L::kBlockHeaderBytes) {
                // Split: the rest stays on the free list in this block's place.
                const uint64_t restOffset = cur + need;
                auto* rest = reinterpret_cast<IPCBlockHeader*>(base_ + L::kHeaderBytes + restOffset);
                rest->magic = L::kBlockMagic;
                rest->state = L::kFree;
                rest->size = b->size - need;
                rest->next = next;
                rest->payload = 0;
                b->size = need;
                replacement = restOffset;
            }
            if (prev == L::kNone) {
                h->freeHead = replacement;
            } else {
                IPCBlockHeader* p = BlockAt(prev);
                if (!p) return nullptr;
                p->next = replacement;
            }
            b->state = L::kAllocated;
            b->next = L::kNone;
            b->payload = size;
            h->blocksInUse = h->blocksInUse + 1;
            return reinterpret_cast<uint8_t*>(b) + L::kBlockHeaderBytes;
        }
        prev = cur;
        cur = next;
    }
    return nullptr;
}

// The stored count lies in shared memory, so a value larger than the block can hold is reported as
// 0.
uint64_t IPCQueueView::PayloadSize(const void* payload) const {
    if (!HeaderMatches()) return 0;
    IPCBlockHeader* b = BlockAt(OffsetOfPayload(payload));
    if (!b || (b->state != L::kAllocated && b->state != L::kQueued)) return 0;
    const uint64_t n = b->payload;
    return n <= b->size - L::kBlockHeaderBytes && n <= 0xFFFFFFFFu ? n : 0;
}

// Puts the block between its free neighbours by address and joins those that touch it. With free
// blocks at 0 (48 bytes) and 112 (3984 bytes), giving back the 64 bytes at 48 first makes 4048,
// then one block of 4096.
bool IPCQueueView::Delete(void* payload) {
    if (!HeaderMatches()) return false;
    const uint64_t off = OffsetOfPayload(payload);
    IPCBlockHeader* b = BlockAt(off);
    // A block already freed or still queued is refused here; a queued one must come out through
    // Dequeue first.
    if (!b || b->state != L::kAllocated) return false;
    IPCQueueHeader* h = Header();
    // Find the free blocks before and after it (the list is in address order).
    uint64_t prev = L::kNone;
    uint64_t cur = h->freeHead;
    uint64_t steps = 0;
    while (cur != L::kNone && cur < off) {
        if (++steps > MaxSteps()) return false;
        IPCBlockHeader* c = BlockAt(cur);
        if (!c || c->state != L::kFree) return false;
        prev = cur;
        cur = c->next;
    }
    // Reaching the block itself means it is on the free list although its state says allocated.
    // This is settled before anything is changed.
    if (cur != L::kNone && (cur == off || !BlockAt(cur))) return false;
    b->state = L::kFree;
    b->payload = 0;
    b->next = cur;
    if (cur != L::kNone && off + b->size == cur) {
        IPCBlockHeader* n = BlockAt(cur);
        if (n->state == L::kFree && b->size + n->size <= queueBytes_ - off) {
            b->size += n->size;
            b->next = n->next;
            // Clearing the check value of a swallowed header makes BlockAt refuse an old pointer
            // to it.
            n->magic = 0;
        }
    }
    if (prev == L::kNone) {
        h->freeHead = off;
    } else {
        IPCBlockHeader* p = BlockAt(prev);
        if (!p) return false;
        if (prev + p->size == off && p->size + b->size <= queueBytes_ - prev) {
            p->size += b->size;
            // The link is taken from this block after the join above, so it already skips a
            // swallowed successor.
            p->next = b->next;
            b->magic = 0;
        } else {
            p->next = off;
        }
    }
    // The counter is shared memory too, and the test keeps it from wrapping below zero.
    if (h->blocksInUse > 0) h->blocksInUse = h->blocksInUse - 1;
    return true;
}

// Links the block in place without copying the payload. The change to queued makes a second call
// for the same block fail.
bool IPCQueueView::Queue(void* payload) {
    if (!HeaderMatches()) return false;
    const uint64_t off = OffsetOfPayload(payload);
    IPCBlockHeader* b = BlockAt(off);
    if (!b || b->state != L::kAllocated) return false;
    IPCQueueHeader* h = Header();
    const uint64_t tail = h->queueTail;
    if (tail == L::kNone) {
        // A head without a tail contradicts itself, so nothing is linked to such a list.
        if (h->queueHead != L::kNone) return false;
        h->queueHead = off;
    } else {
        IPCBlockHeader* t = BlockAt(tail);
        if (!t || t->state != L::kQueued || t == b) return false;
        t->next = off;
    }
    b->state = L::kQueued;
    b->next = L::kNone;
    h->queueTail = off;
    return true;
}

void* IPCQueueView::Dequeue() {
    if (!HeaderMatches()) return nullptr;
    IPCQueueHeader* h = Header();
    const uint64_t head = h->queueHead;
    if (head == L::kNone) return nullptr;
    IPCBlockHeader* b = BlockAt(head);
    if (!b || b->state != L::kQueued) {
        // A damaged list is dropped whole: nothing on it can be trusted.
        h->queueHead = L::kNone;
        h->queueTail = L::kNone;
        return nullptr;
    }
    const uint64_t next = b->next;
    // When the successor does not pass the check, the list ends here but the block in hand is
    // still delivered.
    if (next == L::kNone || next == head || !BlockAt(next)) {
        h->queueHead = L::kNone;
        h->queueTail = L::kNone;
    } else {
        h->queueHead = next;
    }
    b->state = L::kAllocated;
    b->next = L::kNone;
    return reinterpret_cast<uint8_t*>(b) + L::kBlockHeaderBytes;
}

bool IPCQueueView::HasQueued() const { return HeaderMatches() && Header()->queueHead != L::kNone; }

// Moves a mark forward and has no way back. In a 64-byte region a request for 4 bytes takes 16, so
// the next block starts at offset 16; a request for 0 does not move the mark.
void* IPCQueueView::AllocateShared(uint32_t size) {
    if (!HeaderMatches()) return nullptr;
    IPCQueueHeader* h = Header();
    const uint64_t used = h->sharedUsed;
    const uint64_t need = RoundUp(size);
    if (used > sharedBytes_ || used % L::kAlign != 0 || need > sharedBytes_ - used) return nullptr;
    h->sharedUsed = used + need;
    return SharedBase() + used;
}

// Computed from the view's own size, not from the offset in the header, which the peer can
// overwrite.
uint8_t* IPCQueueView::SharedBase() const { return base_ + L::kHeaderBytes + queueBytes_; }

void* IPCQueueView::SharedAt(uint64_t offset, uint64_t size) const {
    // The limit is the whole region, not the part handed out so far. Subtracting instead of adding
    // keeps a huge offset or size from wrapping past the test.
    if (!usable_ || offset > sharedBytes_ || size > sharedBytes_ - offset) return nullptr;
    return SharedBase() + offset;
}

uint64_t IPCQueueView::SharedOffsetOf(const void* p) const {
    const auto* q = static_cast<const uint8_t*>(p);
    if (!usable_ || q < SharedBase() || q >= SharedBase() + sharedBytes_) return L::kNone;
    return static_cast<uint64_t>(q - SharedBase());
}

uint64_t IPCQueueView::BlocksInUse() const { return HeaderMatches() ? Header()->blocksInUse : 0; }

uint64_t IPCQueueView::FreeBytes() const {
    uint64_t total = 0, largest = 0;
    WalkFree(total, largest);
    return total;
}

uint64_t IPCQueueView::LargestFree() const {
    uint64_t total = 0, largest = 0;
    WalkFree(total, largest);
    return largest;
}

void IPCQueueView::WalkFree(uint64_t& total, uint64_t& largest) const {
    total = largest = 0;
    if (!HeaderMatches()) return;
    uint64_t cur = Header()->freeHead;
    for (uint64_t steps = 0; cur != L::kNone; ++steps) {
        IPCBlockHeader* b = BlockAt(cur);
        // The limit is tested here and not in the loop condition, so that a circular list gives 0
        // instead of a partial sum.
        if (!b || steps > MaxSteps()) {
            total = largest = 0;
            return;
        }
        // Sizes include the block header, so a fresh 4096-byte area counts as 4096 although its
        // largest payload is 4064.
        total += b->size;
        if (b->size > largest) largest = b->size;
        cur = b->next;
    }
}

}  // namespace Pyx
