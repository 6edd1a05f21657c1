// KVRThreadsafeQueue<T>: a first-in first-out queue of pointers shared between
// threads.
//
// Add appends at the end, Remove takes the oldest element (T() when the queue is
// empty), RemoveAll drops every element without touching what they point to.
// Storage is a ring of blocks of 13 (Pyx::DynamicArray), so adding never moves
// queued elements; a block that becomes empty is freed. Every operation holds
// the queue's engine mutex for its whole run. The second template argument is
// kept for the home model's instances, which all pass 0.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxDynamicArray.h"
#include "Pyx/PyxBasis/PyxSync.h"

template <class T, int Reserved = 0>
class KVRThreadsafeQueue {
public:
    KVRThreadsafeQueue() = default;
    KVRThreadsafeQueue(const KVRThreadsafeQueue&) = delete;
    KVRThreadsafeQueue& operator=(const KVRThreadsafeQueue&) = delete;
    virtual ~KVRThreadsafeQueue() { RemoveAll(); }

    virtual uint32_t Count() {
        Guard g(lock_);
        return storage_.GetCount();
    }
    virtual void Add(T item) {
        Guard g(lock_);
        storage_.Add(item);
    }
    virtual T Remove() {
        Guard g(lock_);
        if (storage_.IsEmpty()) return T();
        auto first = storage_.First();
        T item = *first;
        storage_.Remove(first);
        return item;
    }
    virtual void RemoveAll() {
        Guard g(lock_);
        storage_.FreeBlocks();
    }

protected:
    struct Guard {
        explicit Guard(Pyx::Mutex& m) : m(m) { m.Lock(Pyx::kWaitForever); }
        ~Guard() { m.Unlock(); }
        Pyx::Mutex& m;
    };
    Pyx::Mutex lock_;
    Pyx::DynamicArray<T, 13> storage_;
};
