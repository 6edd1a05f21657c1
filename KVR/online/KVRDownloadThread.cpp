/*
 * Worker loop that pulls files one at a time from the job it was given, checking for a stop
 * between files.
 */
#include "KVR/online/KVRDownloadThread.h"

#include "KVR/online/KVRDownloadAssetsJob.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/KVRCore/KVRAssetInfo.h"

// Joins while the transport member still exists, since Run uses it until it returns.
KVRDownloadThread::~KVRDownloadThread() { Join(); }

bool KVRDownloadThread::Init(Pyx::OS* os, KVRDownloadAssetsJob* downloadAssetsJob) {
    if (!KVRThread::Init(os)) return false;
    if (!downloadAssetsJob) {
        static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRDownloadThread");
        log->OutputString(Pyx::LogClient::LevelError, u"KVRDownloadThread::Init(..): downloadAssetsJob == NULL");
        return false;
    }
    job = downloadAssetsJob;
    return true;
}

void KVRDownloadThread::SetExitFlag() {
    // The flag goes first, so that when the cancelled transfer returns, Run's loop already sees it
    // and takes no further file.
    KVRThread::SetExitFlag();
    transport.Cancel();
}

void KVRDownloadThread::Run() {
    while (job && !IsExitFlagged() && !job->GetCancelled()) {
        Pyx::AutoReference<KVRFileInfo> file = job->GetNextFileToDownload();
        if (!file) break;
        // Counted before the transfer starts; a null size adds 0.
        job->IncrementCurrentFileNumDownloading(file->GetFileSize().IsNull() ? 0 : file->GetFileSize().GetValue());
        job->DownloadAssetFile(file->GetFileID(), file->GetName(), file->GetSecondaryResourceDatabaseName(), transport);
    }
    SetFinishedFlag();
}
