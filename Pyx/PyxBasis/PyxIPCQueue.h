// Pyx::IPCQueue: a message queue in named shared memory, shared by two processes
// of the same user.
//
// Made with a name and two sizes: the message area (blocks given by Allocate
// and taken back by Delete) and the shared-bytes region (AllocateSharedBytes:
// blocks for the queue's whole life, found by both sides through their offset
// from the region's start; the creator's first such block lies at offset 0).
// Initialize(true) creates the named memory (replacing a stale object of an
// earlier run under the same name), Initialize(false) opens it and refuses an
// object that is not this user's alone or whose sizes differ from its own. The
// creator removes the name when it is destroyed.
//
// QueueData appends an allocated block (or a run of them, in order, under one
// taking of the lock and with one wake-up of the peer: true when all were
// queued, and those before a failing one stay queued); GetNextData(ms) returns
// the oldest queued block (which the caller then owns and gives back with
// Delete) and, when asked, its payload size (the bytes asked for when it was
// allocated, never more than the block holds), or null after the wait
// (GetNextData(0) only looks). One process-shared robust lock guards the header; a peer that
// died holding it leaves it usable. What a peer writes into the memory is never
// trusted (IPCQueueView): damage fails the operation, never this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Pyx/PyxBasis/PyxIPCQueueView.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

// The queue is its own lock: the process-shared mutex in the mapped header, taken by
// LockHeader (which fails only without a mapping) around every change of the header.
class VELMORA_CAPABILITY("shared queue") IPCQueue {
public:
    IPCQueue(const char16_t* name, uint32_t queueSize, uint32_t sharedSize);
    ~IPCQueue();
    IPCQueue(const IPCQueue&) = delete;
    IPCQueue& operator=(const IPCQueue&) = delete;

    bool Initialize(bool create);
    bool IsInitialized() const { return base_ != nullptr; }

    void* Allocate(uint32_t size);
    bool Delete(void* block);
    bool QueueData(void* block);
    bool QueueData(void* const* blocks, std::size_t count);
    void* GetNextData(uint32_t timeoutMs, uint32_t* payloadSize = nullptr);

    void* AllocateSharedBytes(uint32_t size);
    uint8_t* GetSharedBytes() const;
    // A block of the shared-bytes region by offset (null when it does not lie
    // wholly inside), and the offset of an address in it (~0 when outside).
    void* GetSharedBytesAt(uint64_t offset, uint64_t size) const;
    uint64_t GetSharedBytesOffset(const void* p) const;

    // Book-keeping: blocks allocated or queued, and the largest free block.
    uint64_t GetBlocksInUse() const;
    uint64_t GetLargestFreeBlock() const;
    uint64_t GetQueueBytes() const { return IPCQueueView::RoundUp(queueSize_); }

    const std::string& GetSystemName() const { return systemName_; }

private:
    bool LockHeader() const VELMORA_TRY_ACQUIRE(true);
    void UnlockHeader() const VELMORA_RELEASE();

    std::string systemName_;
    uint32_t queueSize_;
    uint32_t sharedSize_;
    uint8_t* base_ = nullptr;
    std::size_t mapped_ = 0;
    bool creator_ = false;
};

}  // namespace Pyx
