/*
 * Keeps the accounts of a transfer and reports them as events, while the requests themselves are
 * made by whoever calls PerformRequest. Run queues the started event, file steps and transport
 * callbacks update the byte counts and queue progress, and Complete queues the outcome. Download
 * figures come from those counts, upload figures from the transport itself. The callback counter
 * is shared by the whole process, so callbacks of one job bring the next event of another closer.
 */
#include "KVR/online/KVRTransportJob.h"

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRTask.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

// Progress callbacks of every transport job in the process since the last event.
std::atomic<uint32_t> g_progressCounter{0};
constexpr uint32_t kCallbacksPerEvent = 100;

// Initialisation of a static local is thread-safe, so transferring threads that arrive here
// together still register one key.
Pyx::EventObsolescence* ProgressKey() {
    // Registered once per process; the event system keeps the key.
    static Pyx::EventObsolescence* key =
        Pyx::EventSystem::GetSingleton()->RegisterObsolescenceKey(Pyx::PString(u"TransportJobProgress"));
    return key;
}

// With no task the answer is false, so a file step still sends its progress.
bool TaskShuttingDown() {
    KVRTask* task = GetTask();
    return task != nullptr && task->IsShuttingdown();
}

bool CoreShuttingDown() {
    KVRCore* core = GetCore();
    return core != nullptr && core->IsShuttingdown();
}

}  // namespace

KVRTransportJob::KVRTransportJob(const Pyx::PString& name) : name(name) { transport.AddObserver(this); }

// The transport member is destroyed after this body, so it is still valid when the observer is
// taken off.
KVRTransportJob::~KVRTransportJob() { transport.RemoveObserver(this); }

uint32_t KVRTransportJob::GetProgressCounter() { return g_progressCounter.load(); }
void KVRTransportJob::ResetProgressCounter() { g_progressCounter.store(0); }

void KVRTransportJob::Run() {
    static const Pyx::SendInfo info("KVRTransportJob", __LINE__);
    KVRAppMsgTransportJobStarted payload(name, this);
    Pyx::EventObsolescence* noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
}

void KVRTransportJob::Cancel() {
    transport.Cancel();
    SetCancelled(true);
}

bool KVRTransportJob::PerformRequest(KVRTransportHTTP& request) {
    const bool ok = request.Perform();
    if (!ok && request.GetTimedOut()) unanswered.store(true, std::memory_order_release);
    NoteRequestResult(ok);
    return ok;
}

void KVRTransportJob::NoteRequestResult(bool succeeded) {
    if (!succeeded) requestFailed.store(true, std::memory_order_release);
}

// The job's own transport is asked as well, so its failure counts even when nobody noted the
// result.
bool KVRTransportJob::GetSuccess() const {
    return success.load() && !requestFailed.load(std::memory_order_acquire) && !transport.GetFailed();
}

int KVRTransportJob::GetDownloadProgress() const {
    return KVRTransportHTTP::Percent(GetBytesDownloaded(), bytesToDownload);
}
int KVRTransportJob::GetUploadProgress() const { return KVRTransportHTTP::Percent(GetBytesUploaded(), bytesToUpload); }

void KVRTransportJob::SendProgress() {
    static const Pyx::SendInfo info("KVRTransportJob", __LINE__);
    KVRAppMsgTransportJobProgress payload(name, this);
    payload.bytesToDownload = bytesToDownload;
    payload.bytesDownloaded = GetBytesDownloaded();
    payload.bytesToUpload = bytesToUpload;
    payload.bytesUploaded = GetBytesUploaded();
    payload.downloadPercent = static_cast<uint32_t>(GetDownloadProgress());
    payload.uploadPercent = static_cast<uint32_t>(GetUploadProgress());
    payload.fileCount = static_cast<uint32_t>(fileCount);
    payload.currentFileNumber = static_cast<uint32_t>(currentFileNumber);
    Pyx::EventObsolescence* key = ProgressKey();
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, key, nullptr);
}

// The finished file is added with its announced size before that size is overwritten; the other
// order would count the new file as done. Steps of 300 and then 500 leave 300 completed, and the
// first step of a job adds 0.
void KVRTransportJob::IncrementCurrentFileNumDownloading(uint32_t size) {
    Pyx::MutexLock step(fileStepLock);
    SetCompletedBytesDownloaded(completedBytes + currentFileSize);
    currentFileNumber += 1;
    currentFileSize = size;
    currentFileBytes = 0;
    if (!TaskShuttingDown()) SendProgress();
}

void KVRTransportJob::OnTransportHTTPUpdateProgress(uint32_t dlTotal, uint32_t dlNow, uint32_t, uint32_t) {
    currentFileSize = dlTotal;
    currentFileBytes = dlNow;
    // fetch_add returns the old count, so callbacks 1 to 100 return here and number 101 goes on to
    // send.
    if (g_progressCounter.fetch_add(1) + 1 <= kCallbacksPerEvent) return;
    SendProgress();
    g_progressCounter.store(0);
}

void KVRTransportJob::Complete() {
    // Settled before the shutdown return, so GetSuccess is false for a cancelled job even when no
    // event goes out.
    if (GetCancelled()) success = false;
    if (CoreShuttingDown()) return;
    static const Pyx::SendInfo info("KVRTransportJob", __LINE__);
    KVRAppMsgTransportJobCompleted payload(name, GetSuccess(), GetCancelled(), this);
    Pyx::EventObsolescence* noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
}
