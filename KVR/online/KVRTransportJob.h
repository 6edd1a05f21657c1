// KVRTransportJob: a comms job that owns an HTTP transport and accounts for a
// transfer made of several files.
//
// Events (each with schedule 2, so listeners run on the main thread; payloads in
// KVR/core/KVRAppMsg.h): TransportJobStarted when Run begins; TransportJobProgress
// before each file (IncrementCurrentFileNumDownloading, not while the task shuts
// down) and on every 101st progress callback of any transport job of the process,
// under the obsolescence key "TransportJobProgress" so that a newer progress event
// replaces one still waiting; TransportJobCompleted from Complete on the main
// thread (not while the core shuts down). The owner deletes the job when the
// completion reaches it.
//
// Success: a job fails when any request it made failed, on its own transport or
// on another one it reports with PerformRequest or NoteRequestResult (download
// threads); the failure is sticky. A cancelled job completes with success false
// and cancelled true. Cancel may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "KVR/online/KVRCommsJob.h"
#include "KVR/online/KVRTransportHTTP.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

class KVRTransportJob : public KVRCommsJob, public KVRTransportHTTPObserver {
public:
    explicit KVRTransportJob(const Pyx::PString& name);
    ~KVRTransportJob() override;

    void Run() override;
    void Cancel() override;
    void Complete() override;

    // Called (on the thread that transfers) before each file or record request.
    void IncrementCurrentFileNumDownloading(uint32_t size);
    void OnTransportHTTPUpdateProgress(uint32_t dlTotal, uint32_t dlNow, uint32_t ulTotal, uint32_t ulNow) override;

    // Runs one request on `transport` (the job's own or a download thread's) and
    // records its failure; answers Perform's result.
    bool PerformRequest(KVRTransportHTTP& transport);
    // Records the result of a request made elsewhere.
    void NoteRequestResult(bool succeeded);

    bool GetCancelled() const { return cancelled.load(std::memory_order_acquire); }
    const Pyx::PString& GetName() const { return name; }
    KVRTransportHTTP& GetTransport() { return transport; }
    const Pyx::PString& GetLastError() const { return transport.GetLastError(); }
    int GetDownloadProgress() const;
    int GetUploadProgress() const;
    // Success so far: no request failed and success was not cleared.
    bool GetSuccess() const;
    // A request of the job was given up for want of an answer (the web service sent next
    // to nothing for too long, or the request outlasted its limit).
    bool GetUnanswered() const { return unanswered.load(std::memory_order_acquire); }

    // How many progress callbacks the process has counted since the last event.
    static uint32_t GetProgressCounter();
    static void ResetProgressCounter();

protected:
    int32_t GetNumFilesToDownload() const { return fileCount; }
    void SetNumFilesToDownload(int32_t n) { fileCount = n; }
    int32_t GetCurrentFileNumDownloading() const { return currentFileNumber; }
    uint32_t GetTotalBytesToDownload() const { return bytesToDownload; }
    void SetTotalBytesToDownload(uint32_t n) { bytesToDownload = n; }
    // The files finished before the current one, and the current one so far.
    uint32_t GetBytesDownloaded() const { return completedBytes + currentFileBytes; }
    uint32_t GetTotalBytesToUpload() const { return bytesToUpload; }
    void SetTotalBytesToUpload(uint32_t n) { bytesToUpload = n; }
    // The job's own transport so far, and the uploads finished before.
    uint32_t GetBytesUploaded() const { return transport.GetBytesUploaded() + completedUploadBytes; }
    void SetSuccess(bool value) { success = value; }
    void SetCancelled(bool value) { cancelled.store(value, std::memory_order_release); }

private:
    friend struct KVRTransportJobCounts;  // the counts' test
    void SetCompletedBytesDownloaded(uint32_t n) { completedBytes = n; }
    // Kept beside its download twin for uploads made in steps; the base job makes none.
    void SetCompletedBytesUploaded(uint32_t n) { completedUploadBytes = n; }
    void SendProgress();

    Pyx::PString name;
    KVRTransportHTTP transport;
    int32_t fileCount = 0;
    // Written by the transferring threads, read by the progress events of others. A file
    // step moves these three and completedBytes together under fileStepLock; the progress
    // callbacks and the events read them without it.
    std::atomic<int32_t> currentFileNumber{0};
    std::atomic<uint32_t> currentFileSize{0};
    std::atomic<uint32_t> currentFileBytes{0};
    uint32_t bytesToDownload = 0;
    std::atomic<uint32_t> completedBytes{0};
    uint32_t bytesToUpload = 0;
    std::atomic<uint32_t> completedUploadBytes{0};
    std::atomic<bool> success{true};
    std::atomic<bool> requestFailed{false};
    std::atomic<bool> unanswered{false};
    std::atomic<bool> cancelled{false};
    Pyx::CheckedMutex fileStepLock;
};
