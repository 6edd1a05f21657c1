/*
 * Carries comms jobs from the main thread to one worker and back. AddCommsJob puts a job on the
 * queue, the worker reports it through JobFinished once Run has returned, and Update completes it.
 * Before a successful Init and after Done both pointers are null, and adding or withdrawing a job
 * does nothing.
 */
#include "KVR/online/KVRCommsScheduler.h"

#include "KVR/online/KVRCommsWorkerThread.h"
#include "standins/KVRCore/KVRJobQueue.h"

namespace {
constexpr uint32_t kWorkerStopWaitMs = 10000;
}

KVRCommsScheduler::KVRCommsScheduler() : jobQueue(nullptr), worker(nullptr) {}

KVRCommsScheduler::~KVRCommsScheduler() {
    // Done is the owner's duty; a scheduler deleted without it still stops its worker
    // before the queue goes.
    if (worker != nullptr || jobQueue != nullptr) Done();
}

bool KVRCommsScheduler::Init(Pyx::OS* os, const Pyx::PString& databaseConnection) {
    jobQueue = new KVRJobQueue();
    worker = new KVRCommsWorkerThread();
    if (worker->Init(os, jobQueue, this, databaseConnection) && worker->Start()) return true;
    // A half-started worker is stopped and deleted before the queue it was given, and both
    // pointers return to null.
    worker->SetExitFlag();
    worker->Done();
    delete worker;
    delete jobQueue;
    worker = nullptr;
    jobQueue = nullptr;
    return false;
}

void KVRCommsScheduler::AddCommsJob(KVRCommsJob* job) {
    if (jobQueue != nullptr && job != nullptr) jobQueue->Add(job);
}

bool KVRCommsScheduler::WithdrawCommsJob(KVRCommsJob* job) {
    return jobQueue != nullptr && job != nullptr && jobQueue->Withdraw(job);
}

void KVRCommsScheduler::Update(float) {
    while (KVRCommsJob* job = completionQueue.Remove()) job->Complete();
}

void KVRCommsScheduler::Done() {
    // Emptied first, so the worker finds nothing more to take once its running job ends.
    if (jobQueue != nullptr) jobQueue->DeleteAll();
    if (worker != nullptr) {
        worker->SetExitFlag();
        worker->WaitTillFinished(kWorkerStopWaitMs);
        // Joins the thread: the worker's connection is deleted only after it ended.
        worker->Done();
        delete worker;
        worker = nullptr;
    }
    delete jobQueue;
    jobQueue = nullptr;
    completionQueue.RemoveAll();
}
