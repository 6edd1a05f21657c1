// KVRCommsScheduler: runs the program's comms jobs on one worker thread and
// hands each finished job back to the main thread.
//
// Init makes the job queue and the worker (which opens its own connection and
// query group on the database file) and starts the worker; on failure it leaves
// nothing behind and answers false. AddCommsJob lends a job to the worker; the
// creator keeps ownership. Update runs Complete of every job that has finished,
// in finishing order. WithdrawCommsJob takes back a job no worker has taken yet
// (false once the worker has it: it then runs to its end as any other). Done
// deletes the jobs not yet started, stops the worker
// (which cancels the job it is running), waits up to 10 s, joins it, and deletes
// worker and queue; finished jobs not yet completed are dropped without their
// Complete (their owners still own them). Everything but the completion queue
// belongs to the main thread.
#pragma once

#include "KVR/online/KVRCommsJob.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRThreadsafeQueue.h"

namespace Pyx {
class OS;
}
class KVRJobQueue;
class KVRCommsWorkerThread;

class KVRCommsScheduler {
public:
    KVRCommsScheduler();
    ~KVRCommsScheduler();
    KVRCommsScheduler(const KVRCommsScheduler&) = delete;
    KVRCommsScheduler& operator=(const KVRCommsScheduler&) = delete;

    bool Init(Pyx::OS* os, const Pyx::PString& databaseConnection);
    void AddCommsJob(KVRCommsJob* job);
    bool WithdrawCommsJob(KVRCommsJob* job);
    void Update(float seconds);
    void Done();

    // The worker calls this when a job's Run has returned.
    void JobFinished(KVRCommsJob* job) { completionQueue.Add(job); }

    KVRCommsWorkerThread* GetWorker() const { return worker; }
    KVRJobQueue* GetJobQueue() const { return jobQueue; }
    uint32_t GetCompletionCount() { return completionQueue.Count(); }

private:
    KVRJobQueue* jobQueue;
    KVRCommsWorkerThread* worker;
    KVRThreadsafeQueue<KVRCommsJob*, 0> completionQueue;
};
