// KVRCommsWorkerThread: the comms scheduler's worker.
//
// Init (with the scheduler and the database file path) opens a connection of
// its own on the file (never copied into memory) and a query group on it, which
// the jobs it runs reach through GetLocalQueryGroup. Before each job's Run it
// calls the job's Starting with itself; after Run it hands the job to the
// scheduler's completion queue. The destructor stops and joins the thread before
// it deletes the query group and then the connection.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRWorkerThread.h"

class KVRCommsScheduler;
class KVRDBConnectionSQLite;
class KVRLocalQueryGroupSQLite;

class KVRCommsWorkerThread : public KVRWorkerThread {
public:
    KVRCommsWorkerThread();
    ~KVRCommsWorkerThread() override;

    using KVRWorkerThread::Init;
    virtual bool Init(Pyx::OS* os, KVRJobQueue* queue, KVRCommsScheduler* scheduler,
                      const Pyx::PString& databaseConnection);

    KVRLocalQueryGroupSQLite* GetLocalQueryGroup() const { return queryGroup; }
    KVRCommsScheduler* GetScheduler() const { return scheduler; }

protected:
    void OnJobStarting(KVRJob* job) override;
    void OnJobFinished(KVRJob* job) override;

private:
    KVRCommsScheduler* scheduler;
    KVRDBConnectionSQLite* connection;
    KVRLocalQueryGroupSQLite* queryGroup;
};
