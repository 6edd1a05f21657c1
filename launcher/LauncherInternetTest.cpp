/*
 * Checks step by step whether this machine can reach the launcher's server, and shows the findings
 * in a dialog. A worker thread runs the checks in order, from the adapters and name lookup to the
 * server, the proxies and dial-up, and stops early once the outcome is clear. It reaches the
 * dialog only through a shared run object: log lines and results are stored there under its lock,
 * then a window message tells the dialog model to fetch them. Several operating system calls sit
 * behind replaceable functions, whose host versions are supplied here. Closing the dialog sets a
 * stop flag in the run, which the worker meets at its next post or check.
 */
#include "launcher/LauncherInternetTest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "Pyx/PyxBasis/PyxString.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherOptionsProxy.h"
#include "launcher/LauncherStrings.h"
#include "platform/Internet.h"

namespace velmora::launcher {
namespace {

// Label strings of the steps and the texts of the dialog.
namespace ids {
// Caption and StepSockets share string 33, so the first row reads the same as the dialog's
// caption. The step ids travel to the dialog as the wParam of TestAddStep, where AddRow loads
// their text.
constexpr uint32_t Caption = 33, StepSockets = 33, StepAdapter = 34, StepIp = 35, StepGateway = 36, StepDns = 37,
                   StepPublic = 38, StepRoute = 39, StepServer = 40, StepBrowserProxy = 41, StepDialUp = 42,
                   StepLauncherProxy = 98;
constexpr uint32_t SocketsFailed = 43, GroupBox = 44, LogLabel = 45, SocketsStarted = 46, AdapterFound = 47,
                   AdapterMissing = 48, IpStarted = 49, IpFailed = 50, GatewayFound = 51, GatewayMissing = 52,
                   DnsPassed = 53, DnsFailed = 54, PublicPassed = 55, PublicFailed = 56, RoutePassed = 57,
                   RouteFailed = 58, ServerPassed = 59, ServerFailed = 60, ProxyPassed = 61, ProxyFailed = 62,
                   DialUpPassed = 63, DialUpFailed = 64, PhysicalAddress = 65, NoHostName = 66, NoIp = 67,
                   HostName = 68, IpAddress = 69, AdaptersInfo = 71, NoSocket = 72, NoServerHost = 73,
                   NoProxyFound = 75, ProxyName = 78, ServerName = 79, ProxyPageError = 82, BrowserProxySettings = 92,
                   LauncherProxySettings = 96, NoLauncherProxy = 97;
constexpr uint32_t More = 129, MoreCaption = 130, MoreText = 131;
constexpr uint32_t Close = 61191, InvalidServer = 61192, NoServerName = 61193;
// Must stay equal to the id that ChooseVerdict returns for a working browser proxy: ShowVerdict
// compares against it to know which verdict text takes the proxy's name.
constexpr uint32_t ViaBrowserProxy = 85;
}  // namespace ids

// Pixels. Rows follow each other at height plus gap, 25 apart, and the verdict area is placed with
// the same sum.
constexpr int kRowHeight = 20, kRowGap = 5, kLabelWidth = 250, kPictureWidth = 25;
constexpr size_t kMaxVerdictIds = 20;
constexpr size_t kMaxAdviceChars = 1023;
// Bounds the memory for one line of a fetched page; a longer line is examined in pieces of this
// size.
constexpr size_t kMaxLineChars = 1023;

std::u16string Text(uint16_t language, uint32_t id) { return LoadLangString(language, id); }

std::u16string Format(const std::u16string& format, const std::u16string& argument) {
    Pyx::String text;
    // When formatting fails or gives nothing, the unfilled format is returned, so the log still
    // shows some text.
    if (text.Setf(format.c_str(), argument.c_str()) <= 0) return format;
    return std::u16string(text.View());
}

std::u16string FormatNumber(const std::u16string& format, int number) {
    Pyx::String text;
    if (text.Setf(format.c_str(), number) <= 0) return format;
    return std::u16string(text.View());
}

// Only ASCII letters count. This is what separates a host name, which gets resolved, from a dotted
// address, which gets parsed.
bool HasLetter(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

// The default route of each interface from the kernel's routing table.
std::map<std::string, std::string> DefaultGateways() {
    std::map<std::string, std::string> gateways;
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // the heading
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        unsigned flags = 0;
        if (!(fields >> name >> destination >> gateway >> std::hex >> flags)) continue;
        // An all-zero destination marks the default route, and the flag limits it to routes that
        // go through a gateway.
        if (destination != "00000000" || !(flags & 0x2)) continue;  // RTF_GATEWAY
        in_addr address{};
        // The kernel prints the address word as a host integer although its bytes are in network
        // order, so the parsed number goes into s_addr without htonl. On a little-endian machine
        // "0101A8C0" becomes the bytes C0 A8 01 01, which is 192.168.1.1.
        address.s_addr = static_cast<in_addr_t>(std::strtoul(gateway.c_str(), nullptr, 16));
        char text[INET_ADDRSTRLEN] = {};
        // The first usable default route of an interface wins; later ones for the same name are
        // ignored.
        if (inet_ntop(AF_INET, &address, text, sizeof text) && !gateways.count(name)) gateways[name] = text;
    }
    return gateways;
}

platform::Result<std::vector<NetworkAdapterInfo>> HostAdapters() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return platform::Status::FromErrno("reading the network adapters");
    // getifaddrs gives one entry per address, so an interface can appear several times: eth0 with
    // a link-layer and an IPv4 entry becomes one adapter here. The map merges by name, while the
    // separate vector keeps the order in which names first appeared, which the sorted map would
    // lose.
    std::map<std::string, NetworkAdapterInfo> adapters;
    std::vector<std::string> order;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // ifa_addr may be null for an interface without an address, and the family checks below
        // read through it.
        if (!a->ifa_name || !a->ifa_addr) continue;
        std::string name = a->ifa_name;
        if (!adapters.count(name)) {
            order.push_back(name);
            adapters[name] = {name, name, {}, {}, false};
        }
        NetworkAdapterInfo& info = adapters[name];
        // Eligible needs one IPv4 address on an interface that is up and is not loopback. The flag
        // is only ever set, so a later entry of another family does not take it back.
        if (a->ifa_addr->sa_family == AF_INET && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK))
            info.eligible = true;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            if (link->sll_halen == 6) {
                // Six pairs of hex digits, five dashes and the terminating zero make exactly 18
                // characters.
                char text[18];
                std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", link->sll_addr[0], link->sll_addr[1],
                              link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
                info.physicalAddress = text;
            }
        }
    }
    ::freeifaddrs(list);
    auto gateways = DefaultGateways();
    std::vector<NetworkAdapterInfo> out;
    for (const auto& name : order) {
        NetworkAdapterInfo info = adapters[name];
        if (auto g = gateways.find(name); g != gateways.end()) info.gateway = g->second;
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<std::string> HostResolve(const std::string& name) {
    addrinfo hints{};
    // IPv4 only, because the result is read as a sockaddr_in below and the connection code parses
    // dotted IPv4 text.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    // Only the first address found is used; the text must be made before freeaddrinfo releases the
    // list.
    auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (!ok) return std::nullopt;
    return std::string(text);
}

// A datagram socket "connected" to the address asks the routing table without sending anything.
bool HostRoute(const std::string& dotted) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port merely completes the address, since no datagram is sent.
    address.sin_port = htons(9);
    if (inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) != 1) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool routed = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return routed;
}

// A dotted address for the server host: a name with a letter is resolved, anything else must be dotted.
std::optional<std::string> ServerAddress(const std::u16string& host, const InternetTestSystem& system) {
    if (HasLetter(host)) return system.resolve(Pyx::N(host));
    in_addr address{};
    if (inet_pton(AF_INET, Pyx::N(host).c_str(), &address) != 1) return std::nullopt;
    return Pyx::N(host);
}

}  // namespace

// Fills the table of system functions with the real ones. The worker calls through this table, so
// a caller can put other functions in the settings to imitate a network state.
InternetTestSystem HostInternetTestSystem() {
    InternetTestSystem system;
    system.startup = [] { return 0; };  // the sockets of this system need no start-up
    system.adapters = HostAdapters;
    system.tcpAvailable = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    };
    system.hostName = []() -> std::optional<std::string> {
        char name[512] = {};
        // One byte less than the buffer is offered, so the last zero survives even if a long name
        // is cut without a terminator.
        if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
        return std::string(name);
    };
    system.resolve = HostResolve;
    system.route = HostRoute;
    system.online = [] { return platform::GetConnectedState().state == 1; };
    return system;
}

// Turns the step flags into string ids for ShowVerdict. The order is the priority: the first
// success listed decides. With the server failed but a public server reached the result is {84,
// 61194}, whatever the route flag says. If nothing from the server to the route passed, yet DNS,
// IP and adapter did, the list is empty and the verdict has no text.
std::vector<uint32_t> ChooseVerdict(const StepFlags& f) {
    if (f[Server]) return {83};
    if (f[PublicServers]) return {84, 61194};
    if (f[BrowserProxyStep]) return {85};
    if (f[LauncherProxy]) return {99};
    if (f[DialUp]) return {86};
    if (f[Route]) return {87, 61194};
    if (!f[Dns] || !f[Ip] || !f[Adapter]) return {88, 89};
    return {};
}

// Returns 0 when connected, a positive errno when the address is malformed or the connection
// failed, and a negative errno when no socket could be made. Callers rely on the sign: only the
// negative case is logged as a missing socket.
int ConnectOnce(const std::string& dotted, uint16_t port, std::chrono::milliseconds timeout) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) != 1) return EINVAL;
    // Non-blocking, so that connect returns at once and poll can apply the timeout instead of the
    // system's own, much longer one.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return -errno;
    int error = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
            } while (ready < 0 && errno == EINTR);
            // A writable socket only means that the attempt has finished. SO_ERROR then replaces
            // EINPROGRESS in error with the real outcome, 0 for success, so a refused connection
            // is not taken for a good one.
            socklen_t length = sizeof error;
            if (ready == 0) error = ETIMEDOUT;
            else if (ready < 0) error = errno;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
    }
    ::close(fd);
    return error;
}

// Passes when the server's root page can be read to its end through the proxy without a line
// containing "ERROR:". Such a line puts a text naming the proxy into pending; the other failures
// leave pending as it was.
bool FetchThroughProxy(const std::u16string& proxy, const std::u16string& host, uint16_t port,
                       const InternetTestSettings& settings, std::u16string& pending, const std::function<bool()>& stop) {
    platform::InternetSession::Options options;
    options.accessType = platform::kInternetAccessProxy;
    options.proxyList = Pyx::N(proxy);
    options.bypassList = Pyx::N(proxy);
    options.connectTimeout = settings.connectTimeout;
    options.receiveTimeout = settings.receiveTimeout;
    auto session = platform::InternetSession::Create(options);
    if (!session) return false;
    std::string url = "http://" + Pyx::N(host) + (port != 80 ? ":" + std::to_string(port) : std::string()) + "/";
    auto file = (*session)->OpenUrl(url);
    if (!file) return false;
    // A proxy that refuses (407), fails (502) or answers anything but a page or a redirect did not pass.
    long status = (*file)->StatusCode();
    if (status < 200 || status >= 400) return false;
    // Lives outside the read loop, so a marker split between two reads, "ERR" and then "OR:", is
    // still joined and found.
    std::string line;  // the piece of the current line read so far
    char buffer[4096];
    for (;;) {
        // Asked before each read, so a stop takes effect after at most one blocking read.
        if (stop && stop()) return false;
        auto n = (*file)->Read(buffer, sizeof buffer);
        if (!n) return false;  // the answer broke off or stalled
        bool last = *n == 0;
        // The index runs one past the data on purpose. That extra turn checks a last line without
        // a newline when the answer has ended (*n is 0), and otherwise just leaves the loop;
        // buffer[*n] is never read.
        for (size_t i = 0; i <= *n; ++i) {
            // The end of the answer ends its last line.
            bool end = i == *n ? last : buffer[i] == '\n';
            if (i == *n && !last) break;
            if (!end) line.push_back(buffer[i]);
            if (end || line.size() == kMaxLineChars) {
                if (line.find("ERROR:") != std::string::npos) {
                    pending = Format(Text(settings.language, ids::ProxyPageError), proxy);
                    return false;
                }
                line.clear();
            }
        }
        if (last) return true;
    }
}

// ---------------------------------------------------------------------------------------------
// The shared run.

bool InternetTestRun::Post(uint32_t message, uint64_t wParam, int64_t lParam) {
    // The stop flag is tested and the message posted under one lock. Once RequestStop has
    // returned, no further message can reach the bus, so the dialog may go away. Testing first and
    // posting after unlocking would lose that.
    Pyx::MutexLock lock(lock_);
    if (stop_) return false;
    // Without a bus the message is dropped but the call still returns true; false means only that
    // a stop was requested.
    if (bus_) bus_->PostMessage(dialog_, message, wParam, lParam);
    return true;
}

bool InternetTestRun::StopRequested() const {
    Pyx::MutexLock lock(lock_);
    return stop_;
}

void InternetTestRun::RequestStop() {
    Pyx::MutexLock lock(lock_);
    stop_ = true;
}

void InternetTestRun::PushLog(std::u16string line) {
    Pyx::MutexLock lock(lock_);
    log_.push_back(std::move(line));
}

std::vector<std::u16string> InternetTestRun::TakeLog() {
    Pyx::MutexLock lock(lock_);
    // Leaves the log empty, so each line is handed out once. A flush message may find nothing,
    // because an earlier one already took several lines.
    return std::exchange(log_, {});
}

InternetTestRun::Results InternetTestRun::results() const {
    Pyx::MutexLock lock(lock_);
    return results_;
}

void InternetTestRun::SetResults(Results results) {
    Pyx::MutexLock lock(lock_);
    results_ = std::move(results);
}

bool InternetTestRun::WaitEnded(std::chrono::milliseconds timeout) const {
    // A fixed deadline, so wakes that come before ended_ is set do not lengthen the total wait.
    const auto until = std::chrono::steady_clock::now() + timeout;
    Pyx::MutexLock lock(lock_);
    while (!ended_)
        if (endedChanged_.wait_until(lock_, until) == std::cv_status::timeout) return ended_;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The worker.

struct InternetTestWorker {
    // Thrown by Check and Post to leave Run from any depth once a stop was requested; Main catches
    // it, so it never leaves the thread.
    struct Stopped {};

    std::shared_ptr<InternetTestRun> run;
    InternetTestSettings s;
    // The value 2 lets Run try launcherProxy after the browser proxy has failed; any other value
    // skips that step.
    int choice = 0;
    std::u16string launcherProxy;
    InternetTestRun::Results r;
    // A check leaves the detail of its failure in pending, and LogPending writes it after the
    // step's general failure line. The other texts carry the findings of a passed check to the log
    // lines in Run.
    std::u16string pending, adapterDescription, physicalAddress, hostName, ipAddress, gateway;
    // Set by TestNetworkAdapter and matched in TestDefaultGateway, so the adapter step has to run
    // first.
    std::string adapterName;

    std::u16string T(uint32_t id) const { return Text(s.language, id); }
    void Check() {
        if (run->StopRequested()) throw Stopped{};
    }
    void Post(uint32_t message, uint64_t wParam, int64_t lParam) {
        if (!run->Post(message, wParam, lParam)) throw Stopped{};
    }
    void Log(std::u16string line) {
        // The line is stored before the message is posted, so the dialog finds it when it handles
        // the flush.
        run->PushLog(std::move(line));
        Post(msg::TestFlushLog, 0, 0);
    }
    void LogPending() {
        if (!pending.empty()) Log(std::exchange(pending, {}));
    }
    void LogServerName() { Log(s.serverHost.empty() ? T(ids::NoServerName) : Format(T(ids::ServerName), s.serverHost)); }
    // One step: its row, the check, the picture; then true when it passed.
    template <class Check>
    bool Step(uint32_t label, Check check) {
        // Picture 0 shows the step as running while the check works; 1 or 2 then replaces it. The
        // second message names no row and applies to the newest one, so steps must not overlap.
        Post(msg::TestAddStep, label, 0);
        bool passed = check();
        Post(msg::TestSetStep, 0, passed ? 1 : 2);
        return passed;
    }
    void Verdict() {
        r.verdict = ChooseVerdict(r.flags);
        // Results are stored before TestDone is posted, because ShowVerdict reads them as soon as
        // that message arrives.
        run->SetResults(r);
        Post(msg::TestDone, 0, 0);
    }

    bool TestNetworkAdapter() {
        pending.clear();
        auto adapters = s.system.adapters();
        adapterDescription.clear(), physicalAddress.clear(), adapterName.clear();
        if (!adapters) {
            pending = Pyx::W(adapters.status().message);
            return false;
        }
        // With several eligible adapters the last one in the list is kept, and its name later
        // selects the gateway.
        for (const auto& a : *adapters) {
            if (!a.eligible) continue;
            adapterDescription = Pyx::W(a.description);
            physicalAddress = Pyx::W(a.physicalAddress);
            adapterName = a.name;
        }
        return true;
    }
    bool TestIpProtocol() {
        // Three things must hold: a TCP socket can be made, the host has a name, and that name
        // resolves to an address. The last two leave their own text in pending.
        if (!s.system.tcpAvailable()) return false;
        auto name = s.system.hostName();
        if (!name) {
            pending = T(ids::NoHostName);
            return false;
        }
        hostName = Pyx::W(*name);
        auto address = s.system.resolve(*name);
        if (!address) {
            pending = T(ids::NoIp);
            return false;
        }
        ipAddress = Pyx::W(*address);
        return true;
    }
    bool TestDefaultGateway() {
        gateway.clear();
        auto adapters = s.system.adapters();
        if (!adapters) {
            pending = FormatNumber(T(ids::AdaptersInfo), adapters.status().code);
            return false;
        }
        for (const auto& a : *adapters)
            if (Pyx::EqualNoCase(a.name, adapterName) && !a.gateway.empty()) gateway = Pyx::W(a.gateway);
        pending.clear();
        return true;
    }
    bool TestDns() {
        // One resolved name is enough. An empty host list fails the step.
        for (const auto& host : s.publicHosts) {
            Check();
            if (s.system.resolve(host)) return true;
        }
        return false;
    }
    bool TestPublicServers() {
        for (const auto& host : s.publicHosts) {
            Check();
            auto address = s.system.resolve(host);
            // A host that does not resolve or refuses the connection only moves the loop on to the
            // next. Failing to get a socket at all ends it, since another host would not change
            // that.
            if (!address) continue;
            int error = ConnectOnce(*address, s.publicPort, s.connectTimeout);
            if (error == 0) return true;
            if (error < 0) {
                pending = FormatNumber(T(ids::NoSocket), -error);
                return false;
            }
        }
        return false;
    }
    bool TestRouteToServer() {
        if (s.serverHost.empty()) {
            pending = T(ids::NoServerHost);
            return false;
        }
        auto address = ServerAddress(s.serverHost, s.system);
        if (!address) {
            pending = Format(T(ids::InvalidServer), s.serverHost);
            return false;
        }
        return s.system.route(*address);
    }
    bool TestServerConnection() {
        auto address = ServerAddress(s.serverHost, s.system);
        if (!address) {
            // A name that does not resolve leaves pending alone, so a text from the route step
            // stays there for a later LogPending.
            if (!HasLetter(s.serverHost)) pending = Format(T(ids::InvalidServer), s.serverHost);
            return false;
        }
        int error = ConnectOnce(*address, static_cast<uint16_t>(s.serverPort), s.connectTimeout);
        if (error < 0) pending = FormatNumber(T(ids::NoSocket), -error);
        return error == 0;
    }
    bool Fetch(const std::u16string& proxy) {
        // A stop makes the fetch return false, and the next Post in Step then throws, so the
        // broken-off fetch is not reported as a failed step.
        return FetchThroughProxy(proxy, s.serverHost, s.webPort, s, pending, [this] { return run->StopRequested(); });
    }
    bool TestBrowserProxy() {
        r.browserProxy.clear();
        BrowserProxyContext context = s.browser;
        context.language = s.language;
        // Log throws Stopped after a stop request, so the exception can pass out through
        // DiscoverBrowserProxy.
        context.log = [this](const std::u16string& line) { Log(line); };
        BrowserProxy found = DiscoverBrowserProxy(context);
        if (!found.found) return false;
        if (found.proxy.empty()) {
            pending = T(ids::NoProxyFound);
            return false;
        }
        Log(Format(T(ids::BrowserProxySettings), found.proxy));
        if (!Fetch(found.proxy)) return false;
        // Set only after a page came through the proxy, so the name that the verdict and the
        // advice use is one that worked.
        r.browserProxy = found.proxy;
        return true;
    }
    bool TestLauncherProxy() {
        if (launcherProxy.empty()) {
            pending = T(ids::NoLauncherProxy);
            return false;
        }
        Log(Format(T(ids::LauncherProxySettings), launcherProxy));
        if (!Fetch(launcherProxy)) return false;
        r.testedProxy = launcherProxy;
        return true;
    }
    bool TestDialUp() {
        if (!s.system.online()) return false;
        auto address = ServerAddress(s.serverHost, s.system);
        // Tries the web port, the one the proxy fetches use, and not serverPort, which
        // TestServerConnection has already tried.
        return address && ConnectOnce(*address, s.webPort, s.connectTimeout) == 0;
    }

    void Run() {
        r.flags = {};
        auto& f = r.flags;
        Post(msg::TestAddStep, ids::StepSockets, 0);
        // A failed start-up ends the run without TestDone, so the dialog keeps a single failed row
        // and shows no verdict.
        if (int code = s.system.startup(); code != 0) {
            Log(FormatNumber(T(ids::SocketsFailed), code));
            Post(msg::TestSetStep, 0, 2);
            return;  // no further step, no verdict
        }
        Post(msg::TestSetStep, 0, 1);
        Log(T(ids::SocketsStarted));

        if ((f[Adapter] = Step(ids::StepAdapter, [&] { return TestNetworkAdapter(); }))) {
            Log(Format(T(ids::AdapterFound), adapterDescription));
            Log(Format(T(ids::PhysicalAddress), physicalAddress));
        } else {
            Log(T(ids::AdapterMissing));
            LogPending();
        }
        if ((f[Ip] = Step(ids::StepIp, [&] { return TestIpProtocol(); }))) {
            Log(T(ids::IpStarted));
            Log(Format(T(ids::HostName), hostName));
            Log(Format(T(ids::IpAddress), ipAddress));
        } else {
            Log(T(ids::IpFailed));
            LogPending();
        }
        if ((f[Gateway] = Step(ids::StepGateway, [&] { return TestDefaultGateway(); }))) {
            Log(Format(T(ids::GatewayFound), gateway));
        } else {
            Log(T(ids::GatewayMissing));
            LogPending();
        }
        if ((f[Dns] = Step(ids::StepDns, [&] { return TestDns(); }))) {
            Log(T(ids::DnsPassed));
        } else {
            Log(T(ids::DnsFailed));
            LogPending();
        }
        if ((f[PublicServers] = Step(ids::StepPublic, [&] { return TestPublicServers(); }))) {
            Log(T(ids::PublicPassed));
        } else {
            Log(T(ids::PublicFailed));
            LogPending();
        }
        // The route and server steps keep their detail for a later step.
        if ((f[Route] = Step(ids::StepRoute, [&] { return TestRouteToServer(); }))) {
            Log(T(ids::RoutePassed));
        } else {
            Log(T(ids::RouteFailed));
            LogServerName();
        }
        if ((f[Server] = Step(ids::StepServer, [&] { return TestServerConnection(); }))) {
            Log(T(ids::ServerPassed));
            // A reached server settles the matter, so the proxy and dial-up rows are not added.
            return Verdict();
        }
        Log(T(ids::ServerFailed));
        LogServerName();
        // Public servers answer but this one does not: the connection itself works, so proxies and
        // dial-up are not tried.
        if (f[PublicServers]) return Verdict();

        if ((f[BrowserProxyStep] = Step(ids::StepBrowserProxy, [&] { return TestBrowserProxy(); }))) {
            Log(T(ids::ProxyPassed));
            Log(Format(T(ids::ProxyName), r.browserProxy));
            return Verdict();
        }
        Log(T(ids::ProxyFailed));
        // Also writes a detail that the route or server step left behind, unless this step put its
        // own text in its place.
        LogPending();
        if (choice == 2) {
            if ((f[LauncherProxy] = Step(ids::StepLauncherProxy, [&] { return TestLauncherProxy(); }))) {
                Log(T(ids::ProxyPassed));
                Log(Format(T(ids::ProxyName), launcherProxy));
                return Verdict();
            }
            Log(T(ids::ProxyFailed));
            LogPending();
        }
        if ((f[DialUp] = Step(ids::StepDialUp, [&] { return TestDialUp(); }))) {
            Log(T(ids::DialUpPassed));
        } else {
            Log(T(ids::DialUpFailed));
            LogPending();
        }
        Verdict();
    }

    // The thread owns the worker through self, and Run's early returns and the Stopped exception
    // both lead to the marking of the end below. WaitEnded depends on that mark.
    static void Main(std::unique_ptr<InternetTestWorker> self) {
        try {
            self->Run();
        } catch (const Stopped&) {
        }
        // A separate reference, because resetting self destroys the worker's own one while the
        // lock and the condition are still needed. Declared before the lock, it also outlives it.
        auto run = self->run;
        self.reset();  // the settings go before the run says it ended
        Pyx::MutexLock lock(run->lock_);
        run->ended_ = true;
        run->endedChanged_.notify_all();
    }
};

// ---------------------------------------------------------------------------------------------
// The dialog.

PixelRect InternetTestDialogModel::DialogRect(int x, int y, int width, int height) {
    // "MS Shell Dlg" 8 at 96 dpi: 6 x 13 pixels for 4 x 8 dialog units.
    auto px = [](int v) { return (v * 6 + 2) / 4; };
    auto py = [](int v) { return (v * 13 + 4) / 8; };
    // The width is the difference of two converted edges, so boxes that touch in dialog units also
    // touch in pixels. For x = 1 and width = 1 the edges are 2 and 3, giving 1 pixel, while
    // converting the width alone would give 2.
    return {px(x), py(y), px(x + width) - px(x), py(y + height) - py(y)};
}

InternetTestDialogModel::InternetTestDialogModel(platform::WindowBus& bus, InternetTestSettings settings,
                                                 int connectionChoice, std::u16string launcherProxy)
    : bus_(bus),
      settings_(std::move(settings)),
      connectionChoice_(connectionChoice),
      launcherProxy_(std::move(launcherProxy)),
      run_(std::make_shared<InternetTestRun>()) {}

InternetTestDialogModel::~InternetTestDialogModel() { Close(); }

void InternetTestDialogModel::Open(platform::WindowHandle self) {
    uint16_t language = settings_.language;
    caption_ = Text(language, ids::Caption);
    groupText_ = Text(language, ids::GroupBox);
    logLabel_ = Text(language, ids::LogLabel);
    closeText_ = Text(language, ids::Close);
    moreText_ = Text(language, ids::More);
    ++revision_;
    // A second call only reloads the texts; the tests are not started twice.
    if (worker_.joinable()) return;
    // Both are set without the lock, which is fine only because the worker thread starts further
    // down and sees what was written before its start.
    run_->bus_ = &bus_;
    run_->dialog_ = self;
    auto worker = std::make_unique<InternetTestWorker>();
    worker->run = run_;
    // The worker gets its own copies, so it needs nothing from the dialog model if it is detached
    // later.
    worker->s = settings_;
    worker->choice = connectionChoice_;
    worker->launcherProxy = launcherProxy_;
    worker_ = std::thread(&InternetTestWorker::Main, std::move(worker));
}

void InternetTestDialogModel::Close() {
    // Makes a second call harmless, as when the destructor follows an explicit Close.
    if (closed_) return;
    closed_ = true;
    ++revision_;
    // The stop comes before the wait, or the worker would carry on with its remaining steps and
    // use up closeWait.
    run_->RequestStop();
    if (!worker_.joinable()) return;
    // A worker inside a blocking call past the wait ends on its own: it holds the run, and
    // after the stop it touches nothing else of ours.
    if (run_->WaitEnded(settings_.closeWait)) worker_.join();
    else worker_.detach();
}

void InternetTestDialogModel::AddRow(uint32_t labelId, int picture) {
    ++currentRow_;
    // Row 0 starts 25 pixels below the top of the group box, row 1 at 50, row 2 at 75. The picture
    // stands right of the label and begins 5 pixels higher.
    int left = GroupBox().x + 10, top = GroupBox().y + 25 + (kRowHeight + kRowGap) * currentRow_;
    Row row{Text(settings_.language, labelId), picture, {left, top, kLabelWidth, kRowHeight},
            {left + kLabelWidth, top - 5, kPictureWidth, kRowHeight + 5}};
    if (static_cast<size_t>(currentRow_) < rows_.size()) rows_[currentRow_] = std::move(row);
    else rows_.push_back(std::move(row));
}

// Returns false only for a message that is not one of the test's. The early returns of true accept
// a message that changes nothing and so leave revision_ as it is.
bool InternetTestDialogModel::OnMessage(const platform::WindowMessage& m) {
    switch (m.message) {
        case msg::TestAddStep: AddRow(static_cast<uint32_t>(m.wParam), static_cast<int>(m.lParam)); break;
        case msg::TestSetStep: {
            if (m.lParam < Running || m.lParam > Failed) return true;  // any other kind changes nothing
            // A step result without a row to apply it to is ignored, which keeps the index below
            // within rows_.
            if (currentRow_ < 0 || static_cast<size_t>(currentRow_) >= rows_.size()) return true;
            Row& row = rows_[currentRow_];
            // The worker sends 0 here, which keeps the label. Another id replaces it, unless its
            // string is empty.
            if (m.wParam != 0) {
                std::u16string label = Text(settings_.language, static_cast<uint32_t>(m.wParam));
                if (!label.empty()) row.label = std::move(label);
            }
            row.picture = static_cast<int>(m.lParam);
            break;
        }
        case msg::TestNothing: return true;
        case msg::TestFlushLog:
            for (auto& line : run_->TakeLog()) {
                // The break goes between lines, so the log has none at its end; the verdict text,
                // in contrast, ends each line with one.
                if (!logText_.empty()) logText_ += u"\r\n";
                logText_ += line;
            }
            break;
        case msg::TestDone: ShowVerdict(); break;
        default: return false;
    }
    ++revision_;
    return true;
}

void InternetTestDialogModel::ShowVerdict() {
    auto results = run_->results();
    std::u16string text;
    size_t count = std::min(results.verdict.size(), kMaxVerdictIds);
    // Stops at the first zero id or after 20 ids, whichever comes first.
    for (size_t i = 0; i < count && results.verdict[i] != 0; ++i) {
        std::u16string s = Text(settings_.language, results.verdict[i]);
        if (results.verdict[i] == ids::ViaBrowserProxy) {
            s = Format(s, results.browserProxy);
            // The proxy's name goes into the verdict text in full, while the copy for the options
            // page is cut to 1023 characters.
            advice_ = results.browserProxy.substr(0, kMaxAdviceChars);
            PostProxyAdvice();
        }
        text += s + u"\r\n";
    }
    verdictText_ = std::move(text);
    verdictShown_ = true;
    // The verdict begins where the next row would stand: after 9 rows that is 25 + 25 * 9 = 250
    // pixels below the top of the group box.
    int left = GroupBox().x + 10, top = GroupBox().y + 25 + (kRowHeight + kRowGap) * static_cast<int>(rows_.size());
    int right = GroupBox().width - left, bottom = MoreButton().y - 5;
    verdictRect_ = {left, top, right - left, bottom - top};
}

void InternetTestDialogModel::PostProxyAdvice() {
    // The Internet page of this process's options dialog, found by its titles.
    PostProxyFound(bus_, settings_.language, advice_);
}

std::u16string InternetTestDialogModel::moreCaption() const { return Text(settings_.language, ids::MoreCaption); }
std::u16string InternetTestDialogModel::moreBody() const { return Text(settings_.language, ids::MoreText); }

}  // namespace velmora::launcher
