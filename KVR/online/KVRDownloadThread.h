// KVRDownloadThread: one of the five threads of a multithreaded asset download. It
// takes files from its job's work list (KVRDownloadAssetsJob::GetNextFileToDownload)
// until the list is empty or it is told to stop, and fetches each with its own
// transport, which has no observers (the job's progress comes from the per-file
// counts). SetExitFlag also cancels the running transfer. Log lines go to the
// channel "KVRDownloadThread".
#pragma once

#include "KVR/online/KVRTransportHTTP.h"
#include "standins/KVRCore/KVRThread.h"

class KVRDownloadAssetsJob;

class KVRDownloadThread : public KVRThread {
public:
    KVRDownloadThread() = default;
    ~KVRDownloadThread() override;

    using KVRThread::Init;
    // False (with an error line) without a job.
    bool Init(Pyx::OS* os, KVRDownloadAssetsJob* job);
    void SetExitFlag() override;
    void Run() override;

    KVRTransportHTTP& GetTransport() { return transport; }

private:
    KVRDownloadAssetsJob* job = nullptr;
    KVRTransportHTTP transport;
};
