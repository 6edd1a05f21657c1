/*
 * Ties a general worker thread to the comms scheduler and gives it database access of its own.
 * Init opens the connection and builds the query group on it; the two hooks then tell each job
 * which worker runs it and pass it to the scheduler when it has finished.
 */
#include "KVR/online/KVRCommsWorkerThread.h"

#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVR/online/KVRCommsJob.h"
#include "KVR/online/KVRCommsScheduler.h"
#include "Pyx/PyxBasis/PyxLog.h"

namespace {
Pyx::LogClient* Channel() { return Pyx::Log::GetClient(u"KVRCommsWorkerThread"); }
}  // namespace

KVRCommsWorkerThread::KVRCommsWorkerThread() : scheduler(nullptr), connection(nullptr), queryGroup(nullptr) {}

KVRCommsWorkerThread::~KVRCommsWorkerThread() {
    // A running thread is never left with a deleted connection.
    SetExitFlag();
    Join();
    delete queryGroup;
    delete connection;
}

bool KVRCommsWorkerThread::Init(Pyx::OS* os, KVRJobQueue* queue, KVRCommsScheduler* scheduler,
                                const Pyx::PString& databaseConnection) {
    if (!KVRWorkerThread::Init(os, queue)) return false;
    if (scheduler == nullptr) {
        Channel()->OutputString(Pyx::LogClient::LevelError, u"KVRCommsWorkerThread::Init(..): commsScheduler == NULL");
        return false;
    }
    this->scheduler = scheduler;
    connection = new KVRDBConnectionSQLite();
    // A failure from here on leaves what was already made in the members, and the destructor
    // deletes it.
    if (!connection->Open(Pyx::PString(databaseConnection), false)) return false;
    queryGroup = new KVRLocalQueryGroupSQLite();
    if (!queryGroup->Init(connection, true)) {
        Channel()->OutputString(Pyx::LogClient::LevelError, u"Init: Failed to initialize LocalQueryGroup");
        return false;
    }
    return true;
}

// The cast is unchecked, so the queue given to Init may hold nothing but KVRCommsJob objects.
void KVRCommsWorkerThread::OnJobStarting(KVRJob* job) { static_cast<KVRCommsJob*>(job)->Starting(this); }

void KVRCommsWorkerThread::OnJobFinished(KVRJob* job) { scheduler->JobFinished(static_cast<KVRCommsJob*>(job)); }
