/*
 * Runs one HTTP request at a time through libcurl on the calling thread and delivers the body to
 * memory or, by way of an atomic temporary file, to a path. Setup wipes what the last request
 * left; Perform then opens the target, leases a curl handle, builds the form, sets the options and
 * runs the transfer, during which libcurl calls back into WriteData and UpdateProgress. A plain
 * body for a file goes straight to the temporary file, while a packed one gathers in the received
 * buffer until FinishCompressed unpacks it. Both callbacks read the cancelled flag, and a failure
 * sets it too, so a failed object needs a new Setup before it can transfer again.
 */
#include "KVR/online/KVRTransportHTTP.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRFormText.h"
#include "KVR/online/KVRPackedPayload.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

constexpr const char16_t* kErrorTransfer = u"APP_ERROR_ERROR136";
constexpr const char16_t* kErrorErrorPage = u"APP_ERROR_ERROR131";
constexpr const char16_t* kErrorWriteUnpacked = u"APP_ERROR_ERROR138";
constexpr const char16_t* kErrorUnpack = u"APP_ERROR_ERROR139";

Pyx::LogClient* Channel() { return Pyx::Log::GetClient(u"KVRTransportHTTP"); }

std::string Narrow(const Pyx::PString& text) { return Pyx::Utf16ToUtf8(text.View()); }
Pyx::PString Widen(std::string_view text) {
    const std::u16string wide = Pyx::Utf8ToUtf16(text);
    return Pyx::PString(wide.data(), static_cast<uint32_t>(wide.size()));
}
// Log lines show the address only in this form; libcurl gets the full text, password included.
std::u16string Redacted(const Pyx::PString& url) { return Pyx::Utf8ToUtf16(KVRRedactAddress(Narrow(url))); }

// libcurl's global state is made once per process and kept to its end.
CURLcode GlobalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    // Threads that arrive during the first call wait for it, so each reads a finished result. A
    // failed start is kept and not tried again.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_ALL); });
    return result;
}

// One easy handle per thread, kept for the thread's life: its connection cache
// (with the DNS and TLS session caches) carries over from one request to the
// next, so requests to the same server reuse an open connection. A request made
// while the thread's handle is in use (from a callback of another transfer)
// gets a handle of its own.
struct ThreadHandle {
    CURL* handle = nullptr;
    bool busy = false;
    // Runs at thread exit and closes the connections the handle kept open.
    ~ThreadHandle() {
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
};
thread_local ThreadHandle threadHandle;

class EasyLease {
public:
    EasyLease() {
        // The shared handle is made on the thread's first request. If that fails, busy stays false
        // and control falls through to a second try below, whose null result reaches the caller
        // through Get.
        if (!threadHandle.busy) {
            if (threadHandle.handle == nullptr) threadHandle.handle = curl_easy_init();
            if (threadHandle.handle != nullptr) {
                threadHandle.busy = true;
                curl_ = threadHandle.handle;
                return;
            }
        }
        curl_ = curl_easy_init();
        own_ = true;
    }
    ~EasyLease() { Release(); }
    EasyLease(const EasyLease&) = delete;
    EasyLease& operator=(const EasyLease&) = delete;
    CURL* Get() const { return curl_; }
    // Ends the lease; the thread's handle forgets every option of the request
    // (and so every pointer into it) but keeps its open connections.
    void Release() {
        // Perform releases early and the destructor calls this again, so a second call has to do
        // nothing.
        if (curl_ == nullptr) return;
        if (own_) {
            curl_easy_cleanup(curl_);
        } else {
            curl_easy_reset(curl_);
            threadHandle.busy = false;
        }
        curl_ = nullptr;
    }

private:
    CURL* curl_ = nullptr;
    bool own_ = false;
};

// libcurl counts in signed 64 bits, the observers in unsigned 32. A negative count becomes 0, and
// 5,000,000,000 becomes 4,294,967,295 instead of wrapping round to 705,032,704.
uint32_t Clamp32(curl_off_t v) {
    if (v <= 0) return 0;
    return v > curl_off_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(v);
}

// The user pointer is the transport that Perform stored with CURLOPT_WRITEDATA; ProgressCallback
// gets the same one through CURLOPT_XFERINFODATA.
std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<KVRTransportHTTP*>(user)->WriteData(data, size, count);
}

// libcurl goes on when this returns 0 and aborts on other values, the reverse of UpdateProgress's
// true and false.
int ProgressCallback(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    return static_cast<KVRTransportHTTP*>(user)->UpdateProgress(Clamp32(dlTotal), Clamp32(dlNow), Clamp32(ulTotal),
                                                                Clamp32(ulNow))
               ? 0
               : 1;
}

// Takes the size rather than relying on a terminator, so zero bytes inside a packed payload do not
// end the search. The match is case-sensitive and may lie anywhere in the data.
bool Contains(const char* data, std::size_t size, std::string_view needle) {
    return std::string_view(data, size).find(needle) != std::string_view::npos;
}

}  // namespace

// One pointer for all transports in the process. A replacement has to return memory that std::free
// accepts, because Cleanup and FinishCompressed free the buffer that way.
KVRTransportHTTP::ReallocFunction KVRTransportHTTP::reallocFunction = &std::realloc;

KVRTransportHTTP::KVRTransportHTTP()
    : url(u""), memberName(u""), filePath(u""), databaseName(u""), lastError(u""), observers(16) {}

KVRTransportHTTP::~KVRTransportHTTP() {
    Cleanup();
    observers.Clear();
}

// Brings the object back to its state between requests. The observers and the time limit are left
// alone, so they carry over from one Setup to the next.
void KVRTransportHTTP::Cleanup() {
    DiscardTarget();
    // The buffer comes either from reallocFunction or from KVRUnpackPayload; both kinds are
    // released with std::free.
    std::free(receivedBuffer);
    receivedBuffer = nullptr;
    receivedSize = 0;
    formElements.Clear();
    url = Pyx::PString(u"");
    memberName = Pyx::PString(u"");
    filePath = Pyx::PString(u"");
    databaseName = Pyx::PString(u"");
    compressed = false;
    targetKind = TargetMemory;
    bytesToUpload = bytesUploaded = bytesToDownload = bytesDownloaded = 0;
    writeFailed = false;
    failed = false;
    timedOut = false;
    cutShort = false;
    // A Cancel that came before Setup is forgotten here and does not stop the request about to be
    // prepared.
    cancelled.store(false, std::memory_order_release);
    lastError = Pyx::PString(u"");
}

// Cleanup has to come first, since it clears the very fields assigned below. It also drops the
// form, so AddFormElement belongs between Setup and Perform.
void KVRTransportHTTP::Setup(const Pyx::PString& url, const Pyx::PString& databaseName, const Pyx::PString& memberName,
                             bool compressed) {
    Cleanup();
    this->url = url;
    this->databaseName = databaseName;
    this->memberName = memberName;
    this->compressed = compressed;
    targetKind = TargetMember;
}

void KVRTransportHTTP::Setup(const Pyx::PString& url, const Pyx::PString& filePath, bool compressed) {
    Cleanup();
    this->url = url;
    this->filePath = filePath;
    this->compressed = compressed;
    targetKind = TargetFile;
}

void KVRTransportHTTP::Setup(const Pyx::PString& url, bool compressed) {
    Cleanup();
    this->url = url;
    this->compressed = compressed;
    targetKind = TargetMemory;
}

// For a file element the value is the path of the file whose contents are sent.
void KVRTransportHTTP::AddFormElement(const Pyx::PString& name, const Pyx::PString& value, bool isFile) {
    formElements.Add(FormElement{name, value, isFile});
}

// The abort surfaces in Perform as a failed transfer and ends with the same key as a network
// error. GetCancelled cannot tell the two apart, because SetError raises this flag as well.
void KVRTransportHTTP::Cancel() { cancelled.store(true, std::memory_order_release); }

void KVRTransportHTTP::AddObserver(KVRTransportHTTPObserver* observer) { observers.Add(observer); }

void KVRTransportHTTP::RemoveObserver(KVRTransportHTTPObserver* observer) {
    auto at = observers.Find(observer);
    if (!at.IsNull()) observers.Remove(at);
}

// The product is formed in double because 32 bits would overflow: 50,000,000 bytes times 100 is
// already 5,000,000,000. For 2 of 3 bytes the result is 66.
int KVRTransportHTTP::Percent(uint32_t done, uint32_t total) {
    return total == 0 ? 0 : static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

int KVRTransportHTTP::GetDownloadProgress() const { return Percent(bytesDownloaded, bytesToDownload); }
int KVRTransportHTTP::GetUploadProgress() const { return Percent(bytesUploaded, bytesToUpload); }

bool KVRTransportHTTP::UpdateProgress(uint32_t dlTotal, uint32_t dlNow, uint32_t ulTotal, uint32_t ulNow) {
    // Tested before the counters are stored, so after a cancel they keep their last values and the
    // observers hear nothing more.
    if (GetCancelled()) return false;
    bytesToDownload = dlTotal;
    bytesDownloaded = dlNow;
    bytesToUpload = ulTotal;
    bytesUploaded = ulNow;
    // Observers run inside libcurl's callback on the thread that called Perform, so a slow one
    // holds up the transfer.
    for (uint32_t i = 0; i < observers.GetCount(); ++i)
        observers[i]->OnTransportHTTPUpdateProgress(dlTotal, dlNow, ulTotal, ulNow);
    return true;
}

std::size_t KVRTransportHTTP::WriteData(const void* data, std::size_t size, std::size_t count) {
    const std::size_t n = size * count;
    // libcurl aborts when the result differs from the byte count it offered. All ones differs even
    // from a call with no bytes, where 0 would count as success.
    if (GetCancelled()) return ~std::size_t(0);
    // A packed body is gathered in memory even when it is meant for a file, because unpacking
    // needs the whole payload.
    if (targetKind != TargetMemory && !compressed) {
        if (WriteTarget(data, n)) return n;
        writeFailed = true;
        return 0;  // a short write aborts the transfer
    }
    // No buffer is made for nothing, so an empty body leaves receivedBuffer null; FinishCompressed
    // takes that as an empty reply.
    if (n == 0) return 0;
    // The sum is made in 64 bits and has one byte extra for the closing zero. With 10 bytes held
    // and 5 arriving it asks for 16, receivedSize becomes 15 and the zero lands at index 15. The
    // limit keeps receivedSize within its 32 bits.
    const uint64_t grown = uint64_t(receivedSize) + n + 1;
    void* buffer = grown > UINT32_MAX ? nullptr : reallocFunction(receivedBuffer, static_cast<std::size_t>(grown));
    // A failed realloc leaves the old block alive, which is why its result was not assigned
    // straight to receivedBuffer.
    if (buffer == nullptr) {
        writeFailed = true;
        return 0;  // what arrived so far stays; the transfer is aborted
    }
    receivedBuffer = static_cast<char*>(buffer);
    std::memcpy(receivedBuffer + receivedSize, data, n);
    receivedSize += static_cast<uint32_t>(n);
    receivedBuffer[receivedSize] = '\0';
    return n;
}

// Each failing path of Perform ends here. The flags and the key stay readable until the next
// Setup.
void KVRTransportHTTP::SetError(const char16_t* key) {
    Channel()->OutputString(Pyx::LogClient::LevelError, u"Error downloading: %s %s", Redacted(url).c_str(), key);
    lastError = Pyx::PString(key);
    failed = true;
    cancelled.store(true, std::memory_order_release);
}

Pyx::PString KVRTransportHTTP::TargetPath() const {
    // Database "OnlineTestDB" and member "chair.kvr" give "OnlineTestDB:chair.kvr", which OsPathOf
    // resolves through the folder mounted under that name.
    if (targetKind == TargetMember) return databaseName + u":" + memberName;
    return filePath;
}

bool KVRTransportHTTP::OpenTarget() {
    const Pyx::PString target = TargetPath();
    // The body goes to a fresh file beside the target, held while the transfer runs; the
    // target is replaced only when the request succeeded, without a flush to disk (a
    // download can be had again, and the download job stores an asset's records only
    // once all its files are in).
    targetFile = std::make_unique<Pyx::AtomicFile>(Pyx::File::OsPathOf(target.Text()));
    // The object exists even when opening failed and holds the reason, so the log line has to come
    // before the reset.
    if (!targetFile->IsOpen()) {
        Channel()->OutputString(Pyx::LogClient::LevelError, u"Error opening file: %s (%hs)", target.Text(),
                                targetFile->Error().c_str());
        targetFile.reset();
        return false;
    }
    return true;
}

bool KVRTransportHTTP::WriteTarget(const void* data, std::size_t n) {
    return targetFile && targetFile->Append(data, n).ok;
}

void KVRTransportHTTP::DiscardTarget() { targetFile.reset(); }

bool KVRTransportHTTP::CommitTarget() {
    const bool committed = targetFile && targetFile->Commit(false, Pyx::AtomicFile::OnDisk::Later);
    if (!committed && targetFile)
        Channel()->OutputString(Pyx::LogClient::LevelError, u"Error writing file: %hs", targetFile->Error().c_str());
    // The file is let go whether or not the commit worked, so a DiscardTarget by the caller
    // afterwards finds nothing to do.
    targetFile.reset();
    return committed;
}

bool KVRTransportHTTP::FinishCompressed() {
    // An error page can come with status 200, so the raw bytes are searched before unpacking;
    // otherwise it would be reported as a damaged payload.
    if (receivedBuffer == nullptr || Contains(receivedBuffer, receivedSize, "<!DOCTYPE HTML") ||
        Contains(receivedBuffer, receivedSize, "no file")) {
        DiscardTarget();
        SetError(kErrorErrorPage);
        return false;
    }
    KVRUnpackedPayload unpacked = KVRUnpackPayload(receivedBuffer, receivedSize);
    // The packed bytes go before the result is examined, so after a failed unpack
    // GetReceivedBuffer answers null. This also frees the member to take over the unpacked block.
    std::free(receivedBuffer);
    receivedBuffer = nullptr;
    receivedSize = 0;
    if (unpacked.data == nullptr) {
        DiscardTarget();
        SetError(kErrorUnpack);
        return false;
    }
    // A memory target takes ownership of the unpacked block, and Cleanup frees it later. A file
    // target only needs it for the write and frees it right after.
    if (targetKind == TargetMemory) {
        receivedBuffer = unpacked.data;
        receivedSize = unpacked.length;
        return true;
    }
    const bool written = WriteTarget(unpacked.data, unpacked.length);
    std::free(unpacked.data);
    // The commit runs only after a complete write, so a partial file cannot replace the earlier
    // target.
    if (!written || !CommitTarget()) {
        DiscardTarget();
        SetError(kErrorWriteUnpacked);
        return false;
    }
    return true;
}

bool KVRTransportHTTP::Perform() {
    // The target is opened before any network work, so an unwritable path fails without a request
    // being sent.
    if (targetKind != TargetMemory && !OpenTarget()) {
        SetError(kErrorTransfer);
        return false;
    }
    const CURLcode global = GlobalInit();
    // The optional holds the lease back until the global start has succeeded, and gives the handle
    // back on every way out.
    std::optional<EasyLease> lease;
    if (global == CURLE_OK) lease.emplace();
    CURL* curl = lease ? lease->Get() : nullptr;
    if (curl == nullptr) {
        DiscardTarget();
        // A logged 0 means that the global start worked and the handle itself could not be made.
        Channel()->OutputString(Pyx::LogClient::LevelError, u"Failed to initialize curl %d", static_cast<int>(global));
        SetError(kErrorTransfer);
        return false;
    }

    // The form: multipart when one element is a file, else a URL-encoded body.
    bool anyFile = false;
    for (uint32_t i = 0; i < formElements.GetCount(); ++i) anyFile = anyFile || formElements[i].isFile;
    curl_mime* mime = nullptr;
    std::string body;
    if (anyFile) {
        mime = curl_mime_init(curl);
        for (uint32_t i = 0; i < formElements.GetCount(); ++i) {
            curl_mimepart* part = curl_mime_addpart(mime);
            // libcurl copies the name, and the data of a plain part, so the narrowed temporaries
            // may end with their statements.
            curl_mime_name(part, Narrow(formElements[i].name).c_str());
            if (formElements[i].isFile)
                curl_mime_filedata(part, Pyx::File::OsPathOf(formElements[i].value.Text()).c_str());
            else
                curl_mime_data(part, Narrow(formElements[i].value).c_str(), CURL_ZERO_TERMINATED);
        }
    } else {
        for (uint32_t i = 0; i < formElements.GetCount(); ++i) {
            if (i > 0) body += '&';
            // Names and values are escaped before they are joined, so the added separators stay
            // distinct: a=1 and b=x&y give "a=1&b=x%26y".
            body += KVRFormEscape(Narrow(formElements[i].name));
            body += '=';
            body += KVRFormEscape(Narrow(formElements[i].value));
        }
    }

    // libcurl keeps pointers to this buffer, the header list and the POST body, not copies, so
    // they have to outlive the lease.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // An empty Expect entry removes the header libcurl adds to larger POSTs, which would make it
    // wait for a 100 Continue.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    const std::string address = Narrow(url);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // libcurl undoes this encoding itself, so WriteData sees decoded bytes. It is separate from
    // the compressed flag, which concerns a packed payload inside the body.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    // Without this libcurl may use signals for timeouts, which does not work with transfers on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Channel()->OutputString(Pyx::LogClient::LevelDiag, u"Downloading: %s", Redacted(url).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    if (mime != nullptr) {
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else if (formElements.GetCount() > 0) {
        // Setting the body turns the request into a POST; with no form elements it stays a GET.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    // libcurl leaves progress callbacks off by default. Without them a stalled transfer would not
    // notice Cancel, as no data would arrive to call WriteData.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kStallSeconds));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    if (timeLimitMs != 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimitMs));

    std::string proxyHost;
    if (KVRTask* task = GetTask(); task != nullptr && task->GetConfig() != nullptr) {
        const KVRConfig* config = task->GetConfig();
        proxyHost = std::string(config->GetProxyServer().View());
        // With the setting off no proxy option is given, and libcurl falls back to its own rules,
        // proxy environment variables included.
        if (config->GetEnableProxy()) {
            curl_easy_setopt(curl, CURLOPT_PROXY, proxyHost.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(config->GetProxyPort()));
            curl_easy_setopt(curl, CURLOPT_PROXYTYPE,
                             static_cast<long>(config->GetSocksProxy() ? CURLPROXY_SOCKS5 : CURLPROXY_HTTP));
        }
    }

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // This is the status of the last response, so a 302 that led to a 200 counts as 200. Where no
    // status is known, 200 is put in and result alone decides.
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) status = 200;
    // The handle lets go of its pointers while the form and the headers still exist; only then are
    // these freed. Both free functions accept null.
    lease->Release();
    curl_mime_free(mime);
    curl_slist_free_all(headers);

    // Only 200 passes; other success codes such as 204 count as failures too.
    if (result != CURLE_OK || status != 200) {
        // The stall rule and the time limit both end in this code. A cancel gives a different one
        // and sets neither flag.
        timedOut = result == CURLE_OPERATION_TIMEDOUT;
        cutShort = result == CURLE_PARTIAL_FILE;
        Channel()->OutputString(Pyx::LogClient::LevelError, u"CURL returned error: %d", static_cast<int>(result));
        // What went wrong in words, for whoever tells the user.
        if (result != CURLE_OK)
            Channel()->OutputString(Pyx::LogClient::LevelError, u"The transfer failed: %hs", curl_easy_strerror(result));
        else
            Channel()->OutputString(Pyx::LogClient::LevelError, u"The web service answered with HTTP status %d",
                                    static_cast<int>(status));
        DiscardTarget();
        SetError(kErrorTransfer);
        return false;
    }
    if (!compressed) {
        // writeFailed matters even after a result of CURLE_OK: a failed write of no bytes returns
        // 0, which equals the count offered and does not abort.
        if (targetKind != TargetMemory && (writeFailed || !CommitTarget())) {
            DiscardTarget();
            SetError(kErrorTransfer);
            return false;
        }
        return true;
    }
    return FinishCompressed();
}

// Works on the UTF-8 bytes, so one character may become several escapes. It uses a handle of its
// own, apart from the thread's, and answers an empty text when libcurl fails.
Pyx::PString KVRTransportHTTP::URLEncode(const Pyx::PString& text) {
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Pyx::PString(u"");
    const std::string narrow = Narrow(text);
    char* escaped = curl_easy_escape(curl, narrow.c_str(), static_cast<int>(narrow.size()));
    Pyx::PString out = escaped != nullptr ? Widen(escaped) : Pyx::PString(u"");
    curl_free(escaped);
    curl_easy_cleanup(curl);
    return out;
}

Pyx::PString KVRTransportHTTP::URLDecode(const Pyx::PString& text) {
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Pyx::PString(u"");
    const std::string narrow = Narrow(text);
    int length = 0;
    // The decoded length is taken from libcurl because an escape such as %00 can put a zero byte
    // inside the text.
    char* plain = curl_easy_unescape(curl, narrow.c_str(), static_cast<int>(narrow.size()), &length);
    Pyx::PString out =
        plain != nullptr ? Widen(std::string_view(plain, static_cast<std::size_t>(length))) : Pyx::PString(u"");
    curl_free(plain);
    curl_easy_cleanup(curl);
    return out;
}
