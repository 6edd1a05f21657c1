// The internet connection test: a worker thread runs up to eleven checks in a
// fixed order and reports to the test dialog by posting the launcher's
// messages; the dialog's view model shows a row per check (label and picture),
// the log lines and, at the end, the verdict with its advice.
//
// Steps (label string, check):
//    1  33 the socket library starts (a failure ends the test: no verdict)
//    2  34 network adapter: the last adapter that is up, not loopback and has
//          an IPv4 address gives its name and physical address (passes also
//          when there is none)
//    3  35 IP: TCP is available, the host name and its first IPv4 address
//    4  36 default gateway of that adapter (passes also when there is none)
//    5  37 DNS: the first public host name that resolves
//    6  38 public servers: the first public host that takes a TCP connection
//    7  39 route to the server host (a host without letters must be a dotted
//          address: "Invalid server address: %s" is kept as pending detail)
//    8  40 TCP connection to the server host and port
//    9  41 the default browser's proxy (BrowserProxy.h) fetches the server's page
//   10  98 the proxy typed on the Internet page fetches it (connection choice 2 only)
//   11  42 dial-up: the process is not offline and the server's web port answers
// The verdict follows at once after a passed step 8, after a failed step 8
// when step 6 passed, and after a passed step 9 or 10; otherwise after step
// 11. Its first matching rule (ChooseVerdict) gives the advice strings.
//
// Every connect attempt uses a socket of its own, closed on every path, with
// the connect time-out; a proxy passes only when its final answer is 2xx or
// 3xx and no line of the page holds "ERROR:". All addresses probed come from
// InternetTestSettings (tests use loopback servers only).
//
// Lifetime: the worker and the dialog share one InternetTestRun. The dialog's
// Close sets the stop flag under the run's lock; the worker checks it before
// every post and every log line, and a post happens under that same lock, so
// after Close returns the worker never touches the bus or the dialog again. A
// worker still inside a blocking call after the close wait is left to end on
// its own; it keeps the run alive until then.
//
// Messages to the dialog (see LauncherMessages.h): 0x505 adds a row, 0x506
// sets the current row's picture (kinds 0 running, 1 passed, 2 failed; others
// change nothing), 0x507 nothing, 0x508 moves the queued log lines into the
// log box, 0x509 shows the verdict. A verdict with string 85 posts 0x50A with
// its own copy of the proxy text to the options dialog's Internet page (top
// window "OPTIONS", tab control "velmoraLauncherOptionsTabsControl", page
// "velmoraLauncherInternetSettingsTab", all of this process); nothing is
// posted when one of them is missing.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/BrowserProxy.h"
#include "launcher/LauncherWindows.h"
#include "platform/Status.h"
#include "platform/WindowBus.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::launcher {

// A network adapter as the adapter and gateway steps see it.
struct NetworkAdapterInfo {
    std::string name;             // the system's name ("eth0")
    std::string description;      // shown in the log
    std::string physicalAddress;  // "00-11-22-33-44-55", empty when it has none
    std::string gateway;          // dotted IPv4 address of its default route, empty when none
    bool eligible = true;         // up, not loopback, with an IPv4 address
};

// The machine's side of the checks. HostInternetTestSystem() is this machine's;
// tests replace pieces.
struct InternetTestSystem {
    std::function<int()> startup;  // 0 when the socket library works
    std::function<platform::Result<std::vector<NetworkAdapterInfo>>()> adapters;
    std::function<bool()> tcpAvailable;
    std::function<std::optional<std::string>()> hostName;
    // The first IPv4 address of a name, dotted; nullopt when it does not resolve.
    std::function<std::optional<std::string>(const std::string&)> resolve;
    // Whether the routing table reaches the dotted address.
    std::function<bool(const std::string&)> route;
    // The process is not offline (the user's "work offline" choice).
    std::function<bool()> online;
};
InternetTestSystem HostInternetTestSystem();

struct InternetTestSettings {
    std::u16string serverHost;  // the update server, split from the update address
    int32_t serverPort = 0;
    // The public hosts of the DNS and public-server steps, tried in order, and their port.
    std::vector<std::string> publicHosts = {"www.wikipedia.org", "www.google.com", "www.microsoft.com",
                                            "www.amazon.com"};
    uint16_t publicPort = 80;
    // The port of "http://<server host>", fetched through proxies and by the dial-up check.
    uint16_t webPort = 80;
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{20000};
    // How long Close waits for the worker (300 x 200 ms).
    std::chrono::milliseconds closeWait{60000};
    uint16_t language = 9;
    BrowserProxyContext browser;  // its log is the test's
    InternetTestSystem system = HostInternetTestSystem();
};

enum Step : int { Adapter, Ip, Gateway, Dns, PublicServers, Route, Server, BrowserProxyStep, LauncherProxy, DialUp, kSteps };
using StepFlags = std::array<bool, kSteps>;

// The verdict's string ids: the first rule that holds; empty when none does.
std::vector<uint32_t> ChooseVerdict(const StepFlags& flags);

// Opens "http://<host>[:port]/" through `proxy` (also its bypass list); true
// when the final status is 2xx or 3xx and no line of the page (read in pieces
// of at most 1,023 characters) holds "ERROR:". `pending` gets string 82 for
// an "ERROR:" page. `stop` is asked between reads.
bool FetchThroughProxy(const std::u16string& proxy, const std::u16string& host, uint16_t port,
                       const InternetTestSettings& settings, std::u16string& pending,
                       const std::function<bool()>& stop = {});

// Connects a new TCP socket to the dotted IPv4 address within `timeout`; closed again at once.
// 0 on success, else the error number (socket creation failing gives -errno).
int ConnectOnce(const std::string& address, uint16_t port, std::chrono::milliseconds timeout);

// The state the worker and the dialog share.
class InternetTestRun {
public:
    struct Results {
        StepFlags flags{};
        std::vector<uint32_t> verdict;
        std::u16string browserProxy;  // the browser proxy that passed step 9
        std::u16string testedProxy;   // the launcher proxy that passed step 10
    };

    // Posts to the dialog unless a stop was asked; false when stopped.
    bool Post(uint32_t message, uint64_t wParam, int64_t lParam);
    bool StopRequested() const;
    void RequestStop();
    void PushLog(std::u16string line);
    std::vector<std::u16string> TakeLog();  // oldest first
    Results results() const;
    void SetResults(Results results);
    // True once the worker ended (within `timeout`).
    bool WaitEnded(std::chrono::milliseconds timeout) const;

private:
    friend class InternetTestDialogModel;
    friend struct InternetTestWorker;
    platform::WindowBus* bus_ = nullptr;
    platform::WindowHandle dialog_ = 0;
    mutable Pyx::CheckedMutex lock_;
    mutable std::condition_variable_any endedChanged_;
    bool stop_ VELMORA_GUARDED_BY(lock_) = false;
    bool ended_ VELMORA_GUARDED_BY(lock_) = false;
    std::vector<std::u16string> log_ VELMORA_GUARDED_BY(lock_);
    Results results_ VELMORA_GUARDED_BY(lock_);
};

// The test dialog's view model (user-interface thread only). Open starts the
// worker; the model's messages come from its window procedure.
class InternetTestDialogModel {
public:
    enum Picture : int { Running = 0, Passed = 1, Failed = 2 };
    struct Row {
        std::u16string label;
        int picture = Running;
        PixelRect labelRect, pictureRect;
    };

    // `connectionChoice`: the Internet page's choice (0 default, 1 direct, 2 use proxy).
    InternetTestDialogModel(platform::WindowBus& bus, InternetTestSettings settings, int connectionChoice,
                            std::u16string launcherProxy);
    ~InternetTestDialogModel();  // closes
    InternetTestDialogModel(const InternetTestDialogModel&) = delete;
    InternetTestDialogModel& operator=(const InternetTestDialogModel&) = delete;

    // Texts, then the worker posting to `self` (the dialog's window on the bus).
    void Open(platform::WindowHandle self);
    bool OnMessage(const platform::WindowMessage& message);
    // "Close", Escape or the close box: stops the worker and waits for it (closeWait at most).
    void Close();

    const std::u16string& caption() const { return caption_; }
    const std::u16string& groupText() const { return groupText_; }
    const std::u16string& logLabel() const { return logLabel_; }
    const std::u16string& closeText() const { return closeText_; }
    const std::u16string& moreText() const { return moreText_; }
    const std::vector<Row>& rows() const { return rows_; }
    int currentRow() const { return currentRow_; }
    const std::u16string& logText() const { return logText_; }
    const std::u16string& verdictText() const { return verdictText_; }
    bool verdictShown() const { return verdictShown_; }
    const PixelRect& verdictRect() const { return verdictRect_; }
    const std::u16string& adviceText() const { return advice_; }
    bool closed() const { return closed_; }
    // The "More..." dialog's caption and text.
    std::u16string moreCaption() const;
    std::u16string moreBody() const;
    const std::shared_ptr<InternetTestRun>& run() const { return run_; }
    uint64_t revision() const { return revision_; }

    // The dialog's layout in pixels (dialog units of "MS Shell Dlg" 8 at 96 dpi).
    static PixelRect DialogRect(int x, int y, int width, int height);
    static PixelRect ClientSize() { return DialogRect(0, 0, 400, 338); }
    static PixelRect GroupBox() { return DialogRect(7, 7, 386, 253); }
    static PixelRect LogBox() { return DialogRect(7, 268, 386, 46); }
    static PixelRect LogLabelRect() { return DialogRect(7, 260, 137, 8); }
    static PixelRect CloseButton() { return DialogRect(343, 317, 50, 14); }
    static PixelRect MoreButton() { return DialogRect(340, 242, 50, 14); }

private:
    void AddRow(uint32_t labelId, int picture);
    void ShowVerdict();
    void PostProxyAdvice();

    platform::WindowBus& bus_;
    InternetTestSettings settings_;
    int connectionChoice_;
    std::u16string launcherProxy_;
    std::shared_ptr<InternetTestRun> run_;
    std::thread worker_;
    std::u16string caption_, groupText_, logLabel_, closeText_, moreText_;
    std::vector<Row> rows_;
    int currentRow_ = -1;
    std::u16string logText_;
    std::u16string verdictText_;
    bool verdictShown_ = false;
    PixelRect verdictRect_;
    std::u16string advice_;
    bool closed_ = false;
    uint64_t revision_ = 0;
};

}  // namespace velmora::launcher
