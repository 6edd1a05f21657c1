/*
 * Fetches http and https addresses through libcurl and decides which proxy each request uses.
 * OpenUrl resolves the proxy, configures an easy and a multi handle and hands both to a CurlFile,
 * whose Start runs the transfer up to the first body bytes. Later Read calls drain the buffer that
 * OnData fills and pump the transfer again once it is empty. The default proxy and the connected
 * state are process-wide and guarded by one mutex; a CurlFile has no lock of its own. Sessions
 * come from Create, which initializes libcurl before a transfer can be made.
 */
#include "platform/Internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Registry.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::platform {
namespace {

Pyx::CheckedMutex g_optionMutex;
std::optional<ProxyOption> g_defaultProxy VELMORA_GUARDED_BY(g_optionMutex);  // unset: the registry's settings
ConnectedState g_connected VELMORA_GUARDED_BY(g_optionMutex);

// curl_global_init has to come before the other libcurl calls, and once for the process however
// many sessions are made.
std::once_flag g_curlInit;
void InitCurl() {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Falls back to a direct connection, the default of ProxyOption, when the store is missing, a
// value cannot be read, ProxyEnable is not exactly 1 or the server is empty.
ProxyOption SystemProxy() {
    ProxyOption option;
    auto store = RegistryStore::Default();
    if (!store) return option;
    static constexpr std::u16string_view kKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    uint32_t enabled = 0;
    std::u16string server;
    if (store->GetDword(RegistryRoot::CurrentUser, kKey, u"ProxyEnable", enabled) == RegStatus::Ok && enabled == 1 &&
        store->GetString(RegistryRoot::CurrentUser, kKey, u"ProxyServer", server) == RegStatus::Ok &&
        !server.empty()) {
        option.accessType = kInternetAccessProxy;
        option.proxyList = Pyx::N(server);
    }
    return option;
}

// Runs of separators give no empty words: "a:1; b:2" yields "a:1" and "b:2".
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == ';' || c == ',' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Bypass entries as libcurl's no-proxy list: host names without ports.
std::string NoProxyList(std::string_view bypass) {
    std::string out;
    for (const std::string& host : BypassHosts(bypass)) {
        if (!out.empty()) out += ',';
        out += host;
    }
    return out;
}

// Owns the handles and the header list from construction on. libcurl keeps pointers to this object
// and to error_, so the object must stay at one address until the destructor has cleaned up the
// easy handle.
class CurlFile final : public InternetFile {
public:
    CurlFile(CURLM* multi, CURL* easy, curl_slist* headers, std::chrono::milliseconds receiveTimeout)
        : multi_(multi), easy_(easy), headers_(headers), receiveTimeout_(receiveTimeout) {
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlFile::OnData);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
        error_[0] = 0;
    }
    ~CurlFile() override {
        // The easy handle leaves the multi handle before either is cleaned up; the header list
        // goes last because the easy handle refers to it without copying it.
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
        curl_slist_free_all(headers_);
    }

    // Runs the transfer until the first body bytes or its end.
    Status Start() {
        curl_multi_add_handle(multi_, easy_);
        Status s = Pump([this] { return !buffer_.empty(); });
        if (!s) return s;
        if (done_ && result_ != CURLE_OK) return Failure();
        // An HTTP error such as 404 is still a completed transfer here; only the status code tells
        // it apart.
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
        // libcurl reports an unknown length as -1, which leaves contentLength_ at 0.
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            contentLength_ = static_cast<uint64_t>(length);
        return Status::Ok();
    }

    long StatusCode() const override { return status_; }
    uint64_t ContentLength() const override { return contentLength_; }

    Result<size_t> Read(char* buffer, size_t size) override {
        if (size == 0) return size_t{0};
        if (buffer_.size() == offset_ && !done_) {
            // Everything buffered has been consumed, so the buffer starts afresh. Without the
            // clear, Pump would see the old bytes and return at once, and the caller would get a
            // false end.
            buffer_.clear();
            offset_ = 0;
            Status s = Pump([this] { return !buffer_.empty(); });
            if (!s) return s;
        }
        if (buffer_.size() == offset_) {
            // Bytes that arrived before a failure are delivered first; the error comes once the
            // buffer is used up.
            if (result_ != CURLE_OK) return Failure();
            return size_t{0};
        }
        // With 16 bytes buffered and a size of 10, two successive calls return 10 and then 6.
        size_t n = std::min(size, buffer_.size() - offset_);
        std::copy_n(buffer_.data() + offset_, n, buffer);
        offset_ += n;
        return n;
    }

private:
    static size_t OnData(char* data, size_t size, size_t count, void* self) {
        auto* file = static_cast<CurlFile*>(self);
        file->buffer_.append(data, size * count);
        // libcurl aborts the transfer when the callback reports fewer bytes than it was given.
        return size * count;
    }

    Status Failure() const {
        std::string text = error_[0] ? error_ : curl_easy_strerror(result_);
        return Status::Error(result_ == CURLE_OPERATION_TIMEDOUT ? ETIMEDOUT : ECONNABORTED, "internet: " + text);
    }

    // Moves the transfer on until `enough` holds or it has ended; a wait of a
    // whole receive time-out without progress fails.
    template <class Enough>
    Status Pump(Enough enough) {
        // The clock restarts with each call, so time the caller spends between reads does not
        // count. Only body bytes count as progress.
        auto lastProgress = std::chrono::steady_clock::now();
        while (!done_ && !enough()) {
            int running = 0;
            size_t before = buffer_.size();
            if (curl_multi_perform(multi_, &running) != CURLM_OK) return Status::Error(EIO, "internet: transfer failed");
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    done_ = true;
                    result_ = msg->data.result;
                }
            }
            // Checked again before polling, so that bytes already here or a finished transfer are
            // not held back by a wait.
            if (done_ || enough()) break;
            if (buffer_.size() != before) lastProgress = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - lastProgress > receiveTimeout_)
                return Status::Error(ETIMEDOUT, "internet: no answer within the receive time-out");
            // Waits at most 200 ms for socket activity, so the time-out check above also runs on a
            // silent connection.
            curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
        }
        return Status::Ok();
    }

    CURLM* multi_;
    CURL* easy_;
    curl_slist* headers_;
    std::chrono::milliseconds receiveTimeout_;
    std::string buffer_;
    // Bytes of buffer_ before this index have already been handed out; it never exceeds the
    // buffer's size.
    size_t offset_ = 0;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    long status_ = 0;
    uint64_t contentLength_ = 0;
    char error_[CURL_ERROR_SIZE];
};

}  // namespace

Status SetDefaultProxy(const ProxyOption& option) {
    if (option.accessType == kInternetAccessDefault) {
        Pyx::MutexLock lock(g_optionMutex);
        g_defaultProxy.reset();
        return Status::Ok();
    }
    if (option.accessType != kInternetAccessDirect && option.accessType != kInternetAccessProxy)
        return Status::Error(EINVAL, "proxy option: unknown access type");
    if (option.accessType == kInternetAccessProxy && option.proxyList.empty())
        return Status::Error(EINVAL, "proxy option: a named proxy needs a proxy list");
    Pyx::MutexLock lock(g_optionMutex);
    g_defaultProxy = option;
    return Status::Ok();
}

ProxyOption GetDefaultProxy() {
    {
        // The lock ends with this block, so the registry is read without holding it.
        Pyx::MutexLock lock(g_optionMutex);
        if (g_defaultProxy) return *g_defaultProxy;
    }
    return SystemProxy();
}

ConnectedState GetConnectedState() {
    Pyx::MutexLock lock(g_optionMutex);
    return g_connected;
}

void SetConnectedState(ConnectedState state) {
    Pyx::MutexLock lock(g_optionMutex);
    g_connected = state;
}

std::vector<std::string> BypassHosts(std::string_view bypassList) {
    std::vector<std::string> hosts;
    for (std::string word : Words(bypassList)) {
        if (auto scheme = word.find("://"); scheme != std::string::npos) word.erase(0, scheme + 3);
        if (!word.empty() && word[0] != '[') {
            if (auto colon = word.find(':'); colon != std::string::npos) word.erase(colon);
        }
        if (word.empty() || word == "<local>") continue;
        hosts.push_back(word);
    }
    return hosts;
}

std::string ProxyForScheme(std::string_view proxyList, std::string_view scheme) {
    std::vector<std::string> words = Words(proxyList);
    // The "=" keeps "http" from matching an "https=" entry. For "http=a:1 https=b:2" and "https",
    // the six-character prefix is dropped and "b:2" is returned.
    std::string prefix = Pyx::AsciiLower(scheme) + "=";
    for (const std::string& word : words)
        if (Pyx::AsciiLower(word).rfind(prefix, 0) == 0) return word.substr(prefix.size());
    // Two plain entries such as "a:1 b:2" name no proxy for a scheme, so the result is empty, as
    // it is for "http" with a lone "ftp=c:3".
    if (words.size() == 1 && words[0].find('=') == std::string::npos) return words[0];
    return {};
}

Result<std::string> InternetFile::ReadAll() {
    std::string out;
    char chunk[16384];
    for (;;) {
        auto n = Read(chunk, sizeof chunk);
        if (!n) return n.status();
        if (*n == 0) return out;
        out.append(chunk, *n);
    }
}

Result<std::unique_ptr<InternetSession>> InternetSession::Create(Options options) {
    if (options.accessType != kInternetAccessDefault && options.accessType != kInternetAccessDirect &&
        options.accessType != kInternetAccessProxy)
        return Status::Error(EINVAL, "internet session: unknown access type " + std::to_string(options.accessType));
    if (options.accessType == kInternetAccessProxy && options.proxyList.empty())
        return Status::Error(EINVAL, "internet session: a named proxy needs a proxy name");
    InitCurl();
    return std::unique_ptr<InternetSession>(new InternetSession(std::move(options)));
}

Result<std::unique_ptr<InternetFile>> InternetSession::OpenUrl(std::string_view url, std::string_view headers) const {
    std::string address(url);
    std::string lower = Pyx::AsciiLower(address);
    std::string scheme;
    if (lower.rfind("http://", 0) == 0) scheme = "http";
    else if (lower.rfind("https://", 0) == 0) scheme = "https";
    else return Status::Error(EINVAL, "internet: not an http or https address: " + address);

    ProxyOption proxy;
    // Looked up on every open, so a later SetDefaultProxy also affects sessions that already
    // exist.
    if (options_.accessType == kInternetAccessDefault) proxy = GetDefaultProxy();
    else proxy = {options_.accessType, options_.proxyList, options_.bypassList};

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // No CurlFile owns the handles yet, so whichever one exists is freed here.
    if (!easy || !multi) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        return Status::Error(ENOMEM, "internet: cannot make a transfer");
    }
    curl_slist* list = nullptr;
    // Splitting at both CR and LF leaves an empty piece between them, which is dropped: "X-Test:
    // 7\r\n" gives one line.
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             std::string current;
             for (char c : headers) {
                 if (c == '\r' || c == '\n') {
                     if (!current.empty()) lines.push_back(current);
                     current.clear();
                 } else {
                     current += c;
                 }
             }
             if (!current.empty()) lines.push_back(current);
             return lines;
         }())
        list = curl_slist_append(list, line.c_str());

    // From here on the file frees the handles and the list, also when Start fails below.
    auto file = std::make_unique<CurlFile>(multi, easy, list, options_.receiveTimeout);
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
    if (!options_.agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.agent.c_str());
    if (list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    // A proxy list without an entry for this scheme gives an empty name and thus a direct
    // connection.
    std::string proxyHost = proxy.accessType == kInternetAccessProxy ? ProxyForScheme(proxy.proxyList, scheme) : "";
    std::string noProxy = NoProxyList(proxy.bypassList);
    // An empty proxy switches off the environment's proxy variables too.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxyHost.c_str());
    // Set even when empty, so that the environment's no_proxy is not used instead.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    if (!proxyHost.empty()) curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));

    Status started = file->Start();
    if (!started) return started;
    return std::unique_ptr<InternetFile>(std::move(file));
}

}  // namespace velmora::platform
