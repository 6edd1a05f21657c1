// KVRThreadsafeQueue<T>: a first-in first-out queue of pointers shared between
// threads.
//
// Add appends at the end, Remove takes the oldest element (T() when the queue is
// empty), Withdraw takes one given element out wherever it stands (false when it is
// not queued), RemoveAll drops every element without touching what they point to.
// Storage is a ring of blocks of 13 (Pyx::DynamicArray), so adding never moves
// queued elements; a block that becomes empty is freed. Every operation holds
// the queue's lock for its whole run. The second template argument is
// kept for the home model's instances, which all pass 0.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxDynamicArray.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

template <class T, int Reserved = 0>
class KVRThreadsafeQueue {
public:
    KVRThreadsafeQueue() = default;
    KVRThreadsafeQueue(const KVRThreadsafeQueue&) = delete;
    KVRThreadsafeQueue& operator=(const KVRThreadsafeQueue&) = delete;
    virtual ~KVRThreadsafeQueue() { RemoveAll(); }

    virtual uint32_t Count() {
        Pyx::MutexLock lock(lock_);
        return storage_.GetCount();
    }
    virtual void Add(T item) {
        Pyx::MutexLock lock(lock_);
        storage_.Add(item);
    }
    virtual T Remove() {
        Pyx::MutexLock lock(lock_);
        if (storage_.IsEmpty()) return T();
        auto first = storage_.First();
        T item = *first;
        storage_.Remove(first);
        return item;
    }
    bool Withdraw(T item) {
        Pyx::MutexLock lock(lock_);
        for (auto at = storage_.First(); !at.IsEnd(); ++at)
            if (*at == item) {
                storage_.Remove(at);
                return true;
            }
        return false;
    }
    virtual void RemoveAll() {
        Pyx::MutexLock lock(lock_);
        storage_.FreeBlocks();
    }

protected:
    Pyx::CheckedMutex lock_;
    Pyx::DynamicArray<T, 13> storage_ VELMORA_GUARDED_BY(lock_);
};
