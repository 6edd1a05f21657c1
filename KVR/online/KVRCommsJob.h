// KVRCommsJob: the base of every job of the comms scheduler.
//
// Run does the work on the comms worker (or on whichever thread calls it
// directly); Complete runs afterwards on the main thread, from the scheduler's
// Update. Starting is called by the worker just before Run and tells the job
// which worker runs it (and through it the worker's own database access); a job
// run directly on another thread never gets a worker.
#pragma once

#include "standins/KVRCore/KVRJob.h"

class KVRCommsWorkerThread;

class KVRCommsJob : public KVRJob {
public:
    KVRCommsJob() = default;
    ~KVRCommsJob() override = default;

    void Run() override = 0;
    virtual void Complete() = 0;
    virtual void Starting(KVRCommsWorkerThread* worker) { this->worker = worker; }

    KVRCommsWorkerThread* GetWorker() const { return worker; }

protected:
    KVRCommsWorkerThread* worker = nullptr;
};
