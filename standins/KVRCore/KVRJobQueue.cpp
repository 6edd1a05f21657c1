/*
 * Pairs the queue with a signal counter: Add stores the job before raising the counter, and
 * WaitForJob sleeps until the counter moves.
 */
#include "KVRJobQueue.h"

#include <chrono>

void KVRJobQueue::Add(KVRJob* job) {
    KVRThreadsafeQueue::Add(job);
    Wake();
}

void KVRJobQueue::DeleteAll() {
    while (KVRJob* job = Remove()) delete job;
}

void KVRJobQueue::Wake() {
    {
        Pyx::MutexLock lock(signalLock_);
        ++signals_;
    }
    signal_.notify_all();
}

bool KVRJobQueue::WaitForJob(uint32_t timeoutMs) {
    Pyx::MutexLock lock(signalLock_);
    // Wake needs this lock, so a job added after the count below still changes signals_ during the
    // wait.
    const uint64_t seen = signals_;
    if (Count() > 0) return true;
    // The predicate runs with the lock held again.
    signal_.wait_for(signalLock_, std::chrono::milliseconds(timeoutMs),
                     [&]() VELMORA_NO_THREAD_SAFETY_ANALYSIS { return signals_ != seen; });
    lock.Unlock();
    return Count() > 0;
}
