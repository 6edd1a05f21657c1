#include "KVRWorkerThread.h"

#include "KVRJob.h"
#include "KVRJobQueue.h"

namespace {
// How long the worker sleeps between looks at its exit flag when no job comes.
constexpr uint32_t kIdleWaitMs = 100;
}  // namespace

KVRWorkerThread::~KVRWorkerThread() {
    // The thread must end before the members it uses go.
    SetExitFlag();
    Join();
}

bool KVRWorkerThread::Init(Pyx::OS* os, KVRJobQueue* queue) {
    if (queue == nullptr || !KVRThread::Init(os)) return false;
    queue_ = queue;
    return true;
}

void KVRWorkerThread::SetExitFlag() {
    KVRThread::SetExitFlag();
    {
        Pyx::MutexLock lock(currentLock_);
        if (current_ != nullptr) current_->Cancel();
    }
    if (queue_ != nullptr) queue_->Wake();
}

void KVRWorkerThread::Done() { KVRThread::Done(); }

void KVRWorkerThread::Run() {
    if (queue_ == nullptr) return;  // started without Init
    while (!IsExitFlagged()) {
        if (!queue_->WaitForJob(kIdleWaitMs)) continue;
        KVRJob* job = nullptr;
        {
            Pyx::MutexLock lock(currentLock_);
            if (IsExitFlagged()) break;
            job = queue_->Remove();
            current_ = job;
        }
        if (job == nullptr) continue;
        OnJobStarting(job);
        job->Run();
        {
            // Once handed on, the job may be completed and deleted by its owner.
            Pyx::MutexLock lock(currentLock_);
            current_ = nullptr;
        }
        OnJobFinished(job);
    }
}
