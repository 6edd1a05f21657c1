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
        std::lock_guard<std::mutex> g(signalLock_);
        ++signals_;
    }
    signal_.notify_all();
}

bool KVRJobQueue::WaitForJob(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> g(signalLock_);
    const uint64_t seen = signals_;
    if (Count() > 0) return true;
    signal_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return signals_ != seen; });
    g.unlock();
    return Count() > 0;
}
