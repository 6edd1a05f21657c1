// KVRJob: one piece of work for a worker thread.
//
// Run does the work on the thread that takes the job; Cancel asks a running (or
// not yet started) job to stop and may come from any thread, so a job keeps
// whatever Cancel writes in atomics or under its own lock. Whoever creates a job
// owns it; the destructor is virtual so a queue can delete jobs it never handed
// out.
#pragma once

class KVRJob {
public:
    KVRJob() = default;
    KVRJob(const KVRJob&) = delete;
    KVRJob& operator=(const KVRJob&) = delete;
    virtual ~KVRJob() = default;

    virtual void Run() = 0;
    // The default job has nothing to stop.
    virtual void Cancel() {}
};
