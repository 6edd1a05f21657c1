// The layout of a shared-memory queue and every operation on it, over memory
// that another process can write at any time.
//
// Layout of the mapping (all offsets in bytes, little-endian, 16-byte aligned):
//   [0, kHeaderBytes)                    QueueHeader (check values, sizes, list heads,
//                                        the process-shared lock and condition)
//   [kHeaderBytes, +queueBytes)          message area: blocks, each a BlockHeader
//                                        followed by its payload
//   [kHeaderBytes+queueBytes, +shared)   shared-bytes region, handed out once each
//                                        (AllocateSharedBytes) for the queue's life
// A block is free (on the free list, kept in address order and merged with its
// neighbours), allocated (owned by one side) or queued (on the FIFO list).
//
// The view never trusts what it reads from the mapping: the sizes are its own,
// every offset read is checked to lie inside the message area on a block boundary
// before it is followed, every walk is bounded by the number of blocks that can
// fit, and a block handed back must carry the block check value and the state
// the operation expects. Damage makes an operation fail (null / false); it never
// makes the view touch memory outside the mapping or loop. The view takes no
// lock: IPCQueue holds the header's lock around each call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pyx {

struct IPCQueueLayout {
    static constexpr uint32_t kHeaderBytes = 512;
    static constexpr uint32_t kBlockHeaderBytes = 32;
    static constexpr uint32_t kAlign = 16;
    static constexpr uint64_t kNone = ~uint64_t(0);
    static constexpr uint32_t kQueueMagic = 0x51504956u;  // "VIPQ"
    static constexpr uint32_t kBlockMagic = 0x4B4C4256u;  // "VBLK"
    static constexpr uint32_t kVersion = 1;
    enum BlockState : uint32_t { kFree = 1, kAllocated = 2, kQueued = 3 };
};

// Plain fields of the shared header; the lock and condition follow at
// kSyncOffset.
struct IPCQueueHeader {
    uint32_t magic;
    uint32_t version;
    uint64_t queueBytes;
    uint64_t sharedBytes;
    uint64_t sharedOffset;  // start of the shared-bytes region from the mapping's start
    uint64_t sharedUsed;
    uint64_t freeHead;      // message-area offsets, or kNone
    uint64_t queueHead;
    uint64_t queueTail;
    uint64_t blocksInUse;   // allocated or queued
    uint32_t ready;
    uint32_t reserved;
};

struct IPCBlockHeader {
    uint32_t magic;
    uint32_t state;
    uint64_t size;  // whole block, header included
    uint64_t next;  // next on the free or queue list, or kNone
    uint64_t payload;  // bytes asked for
};

class IPCQueueView {
public:
    // `base` maps `mapped` bytes; the caller's own sizes decide the layout.
    IPCQueueView(uint8_t* base, std::size_t mapped, uint64_t queueBytes, uint64_t sharedBytes);

    static std::size_t MappingSize(uint64_t queueBytes, uint64_t sharedBytes);
    static uint64_t RoundUp(uint64_t n) { return (n + IPCQueueLayout::kAlign - 1) & ~uint64_t(IPCQueueLayout::kAlign - 1); }

    // True when the sizes fit the mapping.
    bool Usable() const { return usable_; }
    // Writes a fresh header and one free block over the whole message area.
    void Format();
    // True when the header carries the check values and this view's sizes.
    bool HeaderMatches() const;

    void* Allocate(uint32_t size);
    bool Delete(void* payload);
    // Bytes asked for by an allocated or queued block, bounded by its size; 0 otherwise.
    uint64_t PayloadSize(const void* payload) const;
    bool Queue(void* payload);
    // Oldest queued block (now allocated to the caller), or null when the queue
    // is empty or damaged.
    void* Dequeue();
    bool HasQueued() const;
    void* AllocateShared(uint32_t size);
    // The shared-bytes region and a checked address inside it.
    uint8_t* SharedBase() const;
    void* SharedAt(uint64_t offset, uint64_t size) const;
    // Offset of `p` in the shared-bytes region, or kNone.
    uint64_t SharedOffsetOf(const void* p) const;

    // Book-keeping read back by tests: blocks in use, free bytes and the
    // largest free block (0 when the free list is damaged).
    uint64_t BlocksInUse() const;
    uint64_t FreeBytes() const;
    uint64_t LargestFree() const;

    IPCQueueHeader* Header() const { return reinterpret_cast<IPCQueueHeader*>(base_); }

private:
    IPCBlockHeader* BlockAt(uint64_t offset) const;  // null unless a plausible block header
    uint64_t OffsetOfPayload(const void* payload) const;
    // The bytes on the free list and its largest block; both 0 when the list is damaged.
    void WalkFree(uint64_t& total, uint64_t& largest) const;
    uint64_t MaxSteps() const { return queueBytes_ / IPCQueueLayout::kBlockHeaderBytes + 2; }

    uint8_t* base_;
    std::size_t mapped_;
    uint64_t queueBytes_;
    uint64_t sharedBytes_;
    bool usable_ = false;
};

}  // namespace Pyx
