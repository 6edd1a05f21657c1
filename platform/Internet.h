// The programs' internet library: sessions that open addresses and hand the
// answer over piece by piece as the caller reads it, the process-wide default
// proxy and the connected state.
//
// InternetSession opens http:// and https:// addresses over libcurl (TLS
// certificates are checked; redirects are followed between http and https
// only). OpenUrl returns once the server has answered (the status code is then
// known) or fails with the transport's error text; InternetFile::Read then
// pulls the body: it blocks until some bytes came, the answer has ended (0) or
// the receive time-out passed without a byte (an error). Nothing runs in the
// background: bytes move only inside OpenUrl and Read.
//
// Access types are the original library's: 0 uses the process-wide default
// proxy (DefaultProxy), 1 connects directly, 3 uses the session's own proxy.
// A proxy list is "host:port" or per-protocol entries ("http=host:port
// https=host:port"); a bypass list names hosts (ports are ignored) that are
// reached directly. Proxy variables of the environment are never used.
//
// The default proxy starts as the user's Internet settings in the registry
// ("ProxyEnable" 1 and "ProxyServer" under
// Software\Microsoft\Windows\CurrentVersion\Internet Settings), else direct.
// The connected state starts as (1, 0): connected.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace velmora::platform {

constexpr int kInternetAccessDefault = 0;
constexpr int kInternetAccessDirect = 1;
constexpr int kInternetAccessProxy = 3;

struct ProxyOption {
    int accessType = kInternetAccessDirect;
    std::string proxyList;   // UTF-8
    std::string bypassList;  // UTF-8

    bool operator==(const ProxyOption&) const = default;
};

// The process-wide default proxy ("proxy" option of the library). Setting
// fails for an access type other than 0, 1 and 3, or type 3 without a list;
// type 0 gives the default back to the user's Internet settings.
Status SetDefaultProxy(const ProxyOption& option);
ProxyOption GetDefaultProxy();

struct ConnectedState {
    uint32_t state = 1;  // 1 connected, 2 disconnected
    uint32_t flags = 0;  // 1 forced (the user chose to work offline)
    bool operator==(const ConnectedState&) const = default;
};
ConnectedState GetConnectedState();
void SetConnectedState(ConnectedState state);

// The proxy ("host:port") a list names for `scheme` ("http" or "https"): the
// matching "scheme=" entry, else the single entry without "=", else empty.
std::string ProxyForScheme(std::string_view proxyList, std::string_view scheme);
// The hosts a bypass list names, without schemes and ports ("<local>" left out).
std::vector<std::string> BypassHosts(std::string_view bypassList);

class InternetFile {
public:
    virtual ~InternetFile() = default;
    virtual long StatusCode() const = 0;
    // The answer's Content-Length as a 64-bit count; 0 when it is missing.
    virtual uint64_t ContentLength() const { return 0; }
    // Up to `size` bytes of the body into `buffer`; 0 at the end.
    virtual Result<size_t> Read(char* buffer, size_t size) = 0;
    // Reads the rest of the body.
    Result<std::string> ReadAll();
};

class InternetSession {
public:
    struct Options {
        std::string agent;
        int accessType = kInternetAccessDefault;
        std::string proxyList;   // access type 3
        std::string bypassList;  // access type 3
        std::chrono::milliseconds connectTimeout{60000};
        std::chrono::milliseconds receiveTimeout{60000};
    };

    // Fails for an access type other than 0, 1 and 3, or type 3 without a proxy.
    static Result<std::unique_ptr<InternetSession>> Create(Options options);

    void SetReceiveTimeout(std::chrono::milliseconds timeout) { options_.receiveTimeout = timeout; }
    const Options& options() const { return options_; }

    // `headers`: extra request header lines ("Name: value", separated by CR LF), may be empty.
    Result<std::unique_ptr<InternetFile>> OpenUrl(std::string_view url, std::string_view headers = {}) const;

private:
    explicit InternetSession(Options options) : options_(std::move(options)) {}
    Options options_;
};

}  // namespace velmora::platform
