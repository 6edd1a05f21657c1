// KVRJobQueue: the jobs waiting for a worker thread, in the order they were
// added.
//
// Add may be called from any thread; it wakes the worker waiting in WaitForJob.
// The worker takes jobs with Remove, one at a time. DeleteAll deletes the jobs
// that no worker has taken yet (through their virtual destructors). Wake lets a
// worker that is told to stop leave its wait at once.
#pragma once

#include <condition_variable>
#include <cstdint>

#include "KVRJob.h"
#include "KVRThreadsafeQueue.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

class KVRJobQueue : public KVRThreadsafeQueue<KVRJob*, 0> {
public:
    KVRJobQueue() = default;
    ~KVRJobQueue() override = default;

    void Add(KVRJob* job) override;
    // Deletes every job still queued.
    void DeleteAll();
    // Waits up to `timeoutMs` for a job to be queued (or for Wake); true when
    // the queue holds a job.
    bool WaitForJob(uint32_t timeoutMs);
    void Wake();

private:
    Pyx::CheckedMutex signalLock_;
    std::condition_variable_any signal_;
    uint64_t signals_ VELMORA_GUARDED_BY(signalLock_) = 0;
};
