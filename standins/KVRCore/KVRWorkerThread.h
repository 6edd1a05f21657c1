// KVRWorkerThread: a thread that runs the jobs of one job queue, one at a time,
// in the order they were queued.
//
// For each job it calls OnJobStarting, the job's Run, then OnJobFinished (hooks
// for derived workers). SetExitFlag also cancels the job that is running, so a
// worker told to stop leaves a stalled job at its next check instead of waiting
// for it; the worker takes no new job once flagged. Jobs still queued stay in
// the queue (its owner deletes them).
#pragma once

#include "KVRThread.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

class KVRJob;
class KVRJobQueue;

class KVRWorkerThread : public KVRThread {
public:
    KVRWorkerThread() = default;
    ~KVRWorkerThread() override;

    using KVRThread::Init;
    void SetExitFlag() override;
    void Done() override;
    void Run() override;
    virtual bool Init(Pyx::OS* os, KVRJobQueue* queue);

    KVRJobQueue* GetJobQueue() const { return queue_; }

protected:
    virtual void OnJobStarting(KVRJob* job) {}
    virtual void OnJobFinished(KVRJob* job) {}

private:
    KVRJobQueue* queue_ = nullptr;  // not owned
    Pyx::CheckedMutex currentLock_;
    KVRJob* current_ VELMORA_GUARDED_BY(currentLock_) = nullptr;
};
