// KVRTransportHTTP: one HTTP request at a time over libcurl, run synchronously on
// the calling thread.
//
// Each request starts with a Setup form, which chooses where the body goes: a
// member of a resource database (path "<database>:<member>"), a file, or memory
// (GetReceivedBuffer, always followed by a zero byte). Optional form elements are
// sent as a URL-encoded body (names and values escaped only where a character
// would break the form) or, when one of them is a file, as a multipart form.
// Perform asks for gzip content encoding, follows redirects, goes through the
// proxy of the settings (HTTP or SOCKS5) and reports progress to the observers.
// A compressed request's body is a packed payload (KVRPackedPayload.h), unpacked
// after the transfer.
//
// File and member targets are written to a temporary file in the target's folder
// that replaces the target only when the whole request succeeded; a failure
// leaves no partial file and any earlier target as it was. The temporary file is
// Pyx::AtomicFile's, held while the transfer runs: one left by a process that ended
// mid-transfer is removed by the next replacement of the same target, or by a sweep of
// its folder (Pyx::AtomicFile::RemoveStaleIn). A short write, or a memory buffer that
// cannot grow, aborts the transfer.
//
// A transfer that moves fewer than 30 bytes a second for kStallSeconds, or outlasts its
// time limit (SetTimeLimit), is given up; GetTimedOut then tells that the web service did
// not answer in time. An answer that ends before the length it announced fails;
// GetCutShort then tells so.
//
// Failures: Perform answers false, sets both the failed and the cancelled flag,
// and keeps a notification key (GetLastError): "APP_ERROR_ERROR136" target not
// writable, libcurl unusable, transfer failed or status not 200;
// "APP_ERROR_ERROR131" packed reply empty or an error page ("<!DOCTYPE HTML" or
// "no file" in it); "APP_ERROR_ERROR138" unpacked data not writable;
// "APP_ERROR_ERROR139" packed payload not unpackable. Log lines go to the
// channel "KVRTransportHTTP", with every "password=" value redacted.
//
// Threads: Cancel may come from any thread (the running transfer stops at its
// next callback); everything else belongs to the thread that calls Perform.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxSync.h"

class KVRTransportHTTPObserver {
public:
    virtual ~KVRTransportHTTPObserver() = default;
    virtual void OnTransportHTTPUpdateProgress(uint32_t dlTotal, uint32_t dlNow, uint32_t ulTotal, uint32_t ulNow) {}
};

class KVRTransportHTTP {
public:
    enum TargetKind : int32_t { TargetMember = 0, TargetFile = 1, TargetMemory = 2 };
    static constexpr uint32_t kStallSeconds = 30;

    struct FormElement {
        Pyx::PString name;
        Pyx::PString value;
        bool isFile = false;
    };

    KVRTransportHTTP();
    virtual ~KVRTransportHTTP();
    KVRTransportHTTP(const KVRTransportHTTP&) = delete;
    KVRTransportHTTP& operator=(const KVRTransportHTTP&) = delete;

    void Setup(const Pyx::PString& url, const Pyx::PString& databaseName, const Pyx::PString& memberName,
               bool compressed);
    void Setup(const Pyx::PString& url, const Pyx::PString& filePath, bool compressed);
    void Setup(const Pyx::PString& url, bool compressed);
    void AddFormElement(const Pyx::PString& name, const Pyx::PString& value, bool isFile);
    bool Perform();
    void Cancel();
    // Gives up a transfer that takes longer than this (0, the default: no limit). For a
    // request whose caller waits for it, such as a look-up on the main thread.
    void SetTimeLimit(uint32_t milliseconds) { timeLimitMs = milliseconds; }

    void AddObserver(KVRTransportHTTPObserver* observer);
    void RemoveObserver(KVRTransportHTTPObserver* observer);

    // libcurl's callbacks land here.
    bool UpdateProgress(uint32_t dlTotal, uint32_t dlNow, uint32_t ulTotal, uint32_t ulNow);
    std::size_t WriteData(const void* data, std::size_t size, std::size_t count);

    bool GetCancelled() const { return cancelled.load(std::memory_order_acquire); }
    bool GetFailed() const { return failed; }
    // The last Perform failed because the answer did not come in time.
    bool GetTimedOut() const { return timedOut; }
    // The last Perform failed because the answer ended before the length it announced.
    bool GetCutShort() const { return cutShort; }
    uint32_t GetTimeLimit() const { return timeLimitMs; }
    const char* GetReceivedBuffer() const { return receivedBuffer; }
    uint32_t GetReceivedBufferSize() const { return receivedSize; }
    uint32_t GetTotalBytesToDownload() const { return bytesToDownload; }
    uint32_t GetBytesDownloaded() const { return bytesDownloaded; }
    uint32_t GetBytesUploaded() const { return bytesUploaded; }
    int GetDownloadProgress() const;
    int GetUploadProgress() const;
    const Pyx::PString& GetLastError() const { return lastError; }
    TargetKind GetTargetKind() const { return targetKind; }

    // done * 100 / total, truncated toward zero; 0 when the total is 0.
    static int Percent(uint32_t done, uint32_t total);

    static Pyx::PString URLEncode(const Pyx::PString& text);
    static Pyx::PString URLDecode(const Pyx::PString& text);

    // Test seam: how the received buffer grows (realloc by default).
    using ReallocFunction = void* (*)(void*, std::size_t);
    static ReallocFunction reallocFunction;

private:
    void Cleanup();
    void SetError(const char16_t* key);
    // The path text of the target (kinds 0 and 1).
    Pyx::PString TargetPath() const;
    bool OpenTarget();
    // Closes and deletes the temporary file (none open: nothing).
    void DiscardTarget();
    // Moves the finished temporary file over the target; false (the file gone) when
    // something did not reach it.
    bool CommitTarget();
    bool WriteTarget(const void* data, std::size_t n);
    bool FinishCompressed();

    Pyx::PString url;
    Pyx::PString memberName;
    Pyx::PString filePath;
    Pyx::PString databaseName;
    bool compressed = false;
    TargetKind targetKind = TargetMemory;
    uint32_t bytesToUpload = 0;
    uint32_t bytesUploaded = 0;
    uint32_t bytesToDownload = 0;
    uint32_t bytesDownloaded = 0;
    char* receivedBuffer = nullptr;
    uint32_t receivedSize = 0;
    uint32_t timeLimitMs = 0;
    std::unique_ptr<Pyx::AtomicFile> targetFile;  // where the target is written until it is complete
    bool writeFailed = false;    // a write to the target or the buffer fell short
    bool failed = false;
    bool timedOut = false;
    bool cutShort = false;
    std::atomic<bool> cancelled{false};
    Pyx::PString lastError;
    Pyx::Array<FormElement> formElements;
    Pyx::Array<KVRTransportHTTPObserver*> observers;
};
