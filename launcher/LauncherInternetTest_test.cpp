// The internet connection test against loopback servers and the loopback
// proxy: the steps and verdicts, the test dialog's receivers of 0x505-0x50A
// and the proxy fetch's pass rule.
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "launcher/LauncherInternetTest.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"
#include "testing/LoopbackHttp.h"
#include "testing/LoopbackProxy.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::WindowBus;
using platform::WindowMessage;
using Pyx::N;
using Pyx::W;

// A listening loopback socket bound to a free port.
int Listen(bool keep) {
    // The address leaves the port at 0, so the kernel picks a free one, and getsockname must read
    // it back before anyone can connect.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), n);
    ::listen(fd, 8);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    int port = ntohs(a.sin_port);
    // The result depends on `keep`: true returns the open descriptor, which the caller must close;
    // false closes the socket and returns only its port number, which by then has no listener.
    if (!keep) ::close(fd);
    return keep ? fd : port;
}

// A port where nothing listens.
int ClosedPort() { return Listen(false); }

// A server that takes connections and never answers.
struct SilentServer {
    // Nothing calls accept here. The kernel completes handshakes from the backlog, so a connect
    // succeeds while a read gets no data and ends only by the reader's receive time-out.
    int fd = Listen(true);
    int port() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

// A "proxy" that answers every request with one status.
std::unique_ptr<testing::LoopbackHttp> StatusProxy(int status) {
    // The pre-routing handler returns Handled, so httplib skips its route look-up and sends the
    // status whatever target the client asks for.
    return std::make_unique<testing::LoopbackHttp>([status](httplib::Server& s) {
        s.set_pre_routing_handler([status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            return httplib::Server::HandlerResponse::Handled;
        });
    });
}

// Starts from the real machine's system and replaces all but `route`, so the route step still asks
// this machine's routing table. `online` decides the dial-up step in the scenarios, because the
// web port it also needs is up in each of them.
InternetTestSystem FakeSystem(bool online) {
    InternetTestSystem system = HostInternetTestSystem();
    system.startup = [] { return 0; };
    // The ineligible loopback entry checks that the adapter step passes it over. The second entry
    // supplies the name, physical address and gateway that the first scenario looks for in the
    // log.
    system.adapters = [] {
        return platform::Result<std::vector<NetworkAdapterInfo>>(std::vector<NetworkAdapterInfo>{
            {"lo", "loopback", "", "", false}, {"eth0", "Test adapter", "00-11-22-33-44-55", "127.0.0.1", true}});
    };
    system.tcpAvailable = [] { return true; };
    system.hostName = [] { return std::optional<std::string>("testhost"); };
    // Only these three names resolve. Others, such as "nowhere.test" or "1.2.3", give nullopt,
    // which is how a scenario makes a name look-up fail.
    system.resolve = [](const std::string& name) -> std::optional<std::string> {
        if (name == "testhost" || name == "localhost" || name == "public.test") return "127.0.0.1";
        return std::nullopt;
    };
    system.online = [online] { return online; };
    return system;
}

// The rows as "<label id><picture>" words: + passed, - failed, . running.
std::string RowsText(const InternetTestDialogModel& model) {
    // Maps label texts back to their string ids, in the same language 9 that the settings use by
    // default. A label outside this list would print as id 0.
    std::map<std::u16string, int> ids;
    for (int id : {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 98}) ids[LoadLangString(9, id)] = id;
    std::string out;
    for (const auto& row : model.rows())
        out += (out.empty() ? "" : " ") + std::to_string(ids[row.label]) + ".+-?"[std::clamp(row.picture, 0, 3)];
    // The picture indexes ".+-?", so 0 gives a dot, 1 a plus and 2 a minus. Larger values are
    // clamped to the question mark and negative ones to the dot, so the index stays inside the
    // literal.
    return out;
}

// Pumps the test's bus until the worker ended and every message ran.
void PumpUntilEnded(WindowBus& bus, const InternetTestDialogModel& model) {
    for (int i = 0; i < 600; ++i) {
        // The flag must be read before pumping. If the worker had already ended, its posts are all
        // queued, so a Pump that then finds nothing proves the queue is empty. Read afterwards, a
        // last post could slip in between and be missed.
        bool ended = model.run()->WaitEnded(0ms);
        if (bus.Pump() == 0 && ended) return;
        // Waits at most 100 ms per round, so 600 rounds give up after about a minute of idle
        // waiting. FAIL then leaves only this helper and the calling test goes on.
        bus.WaitMessage(100ms);
    }
    FAIL() << "the test did not end";
}

// The options dialog's windows as the test finds them: the Internet page records 0x50A.
struct OptionsWindows {
    std::vector<std::u16string> advice;
    std::vector<platform::WindowHandle> handles;
    // The page's handler captures `this`, so the object must stay in place for as long as the bus
    // can deliver messages to it. Passing false leaves out only the top window.
    OptionsWindows(WindowBus& bus, bool withTopWindow) {
        if (withTopWindow) handles.push_back(*bus.CreateWindow(u"#32770", u"OPTIONS", [](const WindowMessage&) { return 0; }));
        handles.push_back(*bus.CreateWindow(u"SysTabControl32", u"velmoraLauncherOptionsTabsControl",
                                            [](const WindowMessage&) { return 0; }));
        handles.push_back(*bus.CreateWindow(u"#32770", u"velmoraLauncherInternetSettingsTab", [this](const WindowMessage& m) {
            // A message with a zero wParam is ignored, so `advice` holds one entry for each 0x50A
            // that really carried a text.
            if (m.message == msg::ProxyAdvice && m.wParam != 0) advice.push_back(msg::ProxyAdviceText(m));
            return 0;
        }));
    }
};

// How the proxy under test behaves. None and Unknown both stand for an empty proxy text; for the
// browser they differ in the default-browser entry, which is blank for None and names lynx for
// Unknown.
enum class Proxy { None, Unknown, Good, Refusing, Auth407, Bad502, Silent };

// One run of the whole test. The first group of fields sets up the servers, proxies and machine;
// `rows`, `verdict`, `verdictShown` and `logHas` are what the dialog must show afterwards.
struct Scenario {
    const char* name;
    bool serverUp, publicUp;
    Proxy browser;
    int choice;
    Proxy launcher;
    bool online;
    const char* serverHost;
    std::string rows;
    std::vector<uint32_t> verdict;  // {} with verdictShown false: no verdict at all
    bool verdictShown;
    std::vector<std::string> logHas;
    bool failStartup = false;
    bool failAdapters = false;
};

// Runs the real worker and dialog model once per scenario. The servers and proxies are shared by
// all runs, while the bus, windows, folders and settings are made anew each time.
TEST(InternetTest, StepsAndVerdictsAgainstLoopbackServers) {
    // The first five steps after the socket library's start do not depend on the servers being up,
    // so most scenarios share this beginning.
    const std::string upToServer = "33+ 34+ 35+ 36+ 37+ ";
    // Take the refusing browser proxy: the public and server ports are closed, giving 38- and 40-,
    // so the test goes on to the proxy, 41-. Choice 0 skips row 98, and being online with the web
    // port up gives 42+ and verdict 86. The server step passing, or failing after 38+, ends the
    // list at row 40.
    const Scenario scenarios[] = {
        {"everything up to the server passes", true, true, Proxy::None, 0, Proxy::None, true, "localhost",
         upToServer + "38+ 39+ 40+", {83}, true,
         {"Winsock library initialized", "Network adapter identified: Test adapter", "Physical address: 00-11-22-33-44-55",
          "Hostname: testhost", "IP address: 127.0.0.1", "Default gateway found: 127.0.0.1", "Velmora server contacted"}},
        {"public servers answer, the server does not", false, true, Proxy::None, 0, Proxy::None, true, "localhost",
         upToServer + "38+ 39+ 40-", {84, 61194}, true, {"Cannot contact Velmora server", "Velmora server name: localhost"}},
        {"the browser's proxy works", false, false, Proxy::Good, 0, Proxy::None, true, "localhost",
         upToServer + "38- 39+ 40- 41+", {85}, true, {"Default browser: chrome", "Proxy settings identified"}},
        {"the browser's proxy asks for a login (407)", false, false, Proxy::Auth407, 0, Proxy::None, true, "localhost",
         upToServer + "38- 39+ 40- 41- 42+", {86}, true, {"Cannot connect Velmora server using the specified proxy settings"}},
        {"the browser's proxy fails (502)", false, false, Proxy::Bad502, 0, Proxy::None, false, "localhost",
         upToServer + "38- 39+ 40- 41- 42-", {87, 61194}, true, {}},
        {"the browser's proxy refuses connections", false, false, Proxy::Refusing, 0, Proxy::None, true, "localhost",
         upToServer + "38- 39+ 40- 41- 42+", {86}, true, {}},
        {"the browser's proxy never answers", false, false, Proxy::Silent, 0, Proxy::None, true, "localhost",
         upToServer + "38- 39+ 40- 41- 42+", {86}, true, {}},
        {"the launcher's proxy works; dial-up is not tried", false, false, Proxy::Unknown, 2, Proxy::Good, true,
         "localhost", upToServer + "38- 39+ 40- 41- 98+", {99}, true,
         {"Can neither connect to internet nor identify proxy settings. Please contact your system administrator or ISP."}},
        {"the launcher's proxy asks for a login (407)", false, false, Proxy::None, 2, Proxy::Auth407, false, "localhost",
         upToServer + "38- 39+ 40- 41- 98- 42-", {87, 61194}, true, {}},
        {"an empty launcher proxy", false, false, Proxy::None, 2, Proxy::None, false, "localhost",
         upToServer + "38- 39+ 40- 41- 98- 42-", {87, 61194}, true,
         {"Cannot connect to internet using Velmora proxy settings."}},
        {"a server host that is no address: empty verdict", false, false, Proxy::None, 0, Proxy::None, false, "1.2.3",
         upToServer + "38- 39- 40- 41- 42-", {}, true,
         {"Cannot find a route to Velmora server", "Invalid server address: 1.2.3"}},
        {"no adapters and no route: a serious problem", false, false, Proxy::None, 0, Proxy::None, false, "",
         "33+ 34- 35+ 36- 37+ 38- 39- 40- 41- 42-", {88, 89}, true,
         {"Network adapter not found", "adapters: Permission denied", "Cannot get adapters info, error code: 13",
          "Cannot find Velmora server name"},
         false, true},
        {"the socket library does not start", true, true, Proxy::None, 0, Proxy::None, true, "localhost", "33-", {}, false,
         {"Winsock failed to initialize: 10091"}, true},
    };
    // One server plays three parts: the update server, the public server and the web page that is
    // fetched through proxies and probed by the dial-up step.
    testing::LoopbackHttp web([](httplib::Server& s) {
        s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>up</html>", "text/html"); });
    });
    testing::LoopbackProxy goodProxy;
    ASSERT_TRUE(goodProxy.Start());
    auto auth = StatusProxy(407), bad = StatusProxy(502);
    SilentServer silent;
    // Shared by everything that must refuse a connection: the update server, the public server and
    // the refusing proxy.
    int closed = ClosedPort();
    auto proxyText = [&](Proxy p) -> std::u16string {
        switch (p) {
            case Proxy::Good: return W("127.0.0.1:" + std::to_string(goodProxy.Port()));
            case Proxy::Refusing: return W("127.0.0.1:" + std::to_string(closed));
            case Proxy::Auth407: return W("127.0.0.1:" + std::to_string(auth->port()));
            case Proxy::Bad502: return W("127.0.0.1:" + std::to_string(bad->port()));
            case Proxy::Silent: return W("127.0.0.1:" + std::to_string(silent.port()));
            default: return u"";
        }
    };

    for (const auto& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        testing::ScopedFolders folders;
        InternetTestSettings s;
        s.serverHost = W(sc.serverHost);
        // A server that is "down" still has a host that resolves; only its port is closed. That is
        // why row 39 can pass while row 40 fails.
        s.serverPort = sc.serverUp ? web.port() : closed;
        // The first name does not resolve, so the DNS and public-server steps pass only if they
        // move on to the second.
        s.publicHosts = {"nowhere.test", "public.test"};
        s.publicPort = static_cast<uint16_t>(sc.publicUp ? web.port() : closed);
        // Stays up even when the update server is down, so a proxy failure comes from the proxy
        // itself and not from the page behind it.
        s.webPort = static_cast<uint16_t>(web.port());
        s.connectTimeout = 10s;
        // Kept short because the silent proxy's scenario has to sit out this time-out.
        s.receiveTimeout = 1s;
        s.system = FakeSystem(sc.online);
        if (sc.failStartup) s.system.startup = [] { return 10091; };
        if (sc.failAdapters)
            s.system.adapters = [] {
                // EACCES is 13 on Linux, which yields both the "Permission denied" text and the
                // "error code: 13" line expected in the log.
                return platform::Result<std::vector<NetworkAdapterInfo>>(platform::Status::Error(EACCES, "adapters"));
            };
        // The desktop's default browser: Chrome takes the system proxy; lynx is unknown.
        s.browser.temp = folders.temp();
        s.browser.applicationFolders = {fs::path(LAUNCHER_TESTDATA_DIR) / "browsers" / "applications"};
        s.browser.mimeLists = {folders.root() / "mimeapps.list"};
        // The entry is the default handler for text/html, from which the browser look-up starts.
        // Each of the working or failing proxies is reached through Chrome.
        const char* entry = sc.browser == Proxy::None ? "" : sc.browser == Proxy::Unknown ? "lynx.desktop" : "chrome.desktop";
        testing::WriteFile(folders.root() / "mimeapps.list", std::string("[Default Applications]\ntext/html=") + entry + "\n");
        s.browser.systemProxy = proxyText(sc.browser);

        WindowBus bus;
        OptionsWindows options(bus, true);
        // The good proxy is shared and its request list keeps growing, so only an increase during
        // this scenario counts.
        size_t proxiedBefore = goodProxy.Requests().size();
        InternetTestDialogModel model(bus, s, sc.choice, proxyText(sc.launcher));
        // The window comes after the model, because its handler calls the model, and before Open,
        // because the worker posts to this handle.
        auto self = bus.CreateWindow(u"#32770", u"Testing internet connection...",
                                     [&](const WindowMessage& m) { return model.OnMessage(m) ? 1 : 0; });
        ASSERT_TRUE(self.ok());
        model.Open(*self);
        PumpUntilEnded(bus, model);

        EXPECT_EQ(RowsText(model), sc.rows);
        // An empty verdict alone is ambiguous: with host "1.2.3" the verdict is shown but no rule
        // matched, while a failed socket library ends the test before any verdict.
        EXPECT_EQ(model.verdictShown(), sc.verdictShown);
        EXPECT_EQ(model.run()->results().verdict, sc.verdict);
        std::u16string verdict;
        for (uint32_t id : sc.verdict) verdict += LoadLangString(9, id) + u"\r\n";
        // String 85 takes the proxy's address at its end, so the expected text is spelled out here
        // instead of being taken from the string table.
        if (sc.browser == Proxy::Good) verdict = Pyx::W("Connection to Velmora server via a proxy succesfull. Select \"Use proxy\" "
                                                        "from the \"Options\" dialog and type in proxy name: ") +
                                                 proxyText(Proxy::Good) + u"\r\n";
        EXPECT_EQ(model.verdictText(), verdict);
        for (const auto& line : sc.logHas)
            EXPECT_NE(N(model.logText()).find(line), std::string::npos) << line;
        // Only a browser proxy that works is offered to the Internet page.
        EXPECT_EQ(options.advice,
                  sc.browser == Proxy::Good ? std::vector<std::u16string>{proxyText(Proxy::Good)} : std::vector<std::u16string>{});
        // The good proxy must see traffic exactly when a scenario uses it, which shows that the
        // fetch really went through it and not straight to the page.
        bool throughProxy = sc.browser == Proxy::Good || sc.launcher == Proxy::Good;
        EXPECT_EQ(goodProxy.Requests().size() > proxiedBefore, throughProxy);
        // The temporary page of the browser look-up is gone.
        for (const auto& e : fs::directory_iterator(folders.temp())) EXPECT_NE(e.path().extension(), ".htm");
    }
}

// Calls the fetch directly, without worker or dialog, through a real loopback proxy to a page
// whose status and body change with each case.
TEST(InternetTest, ProxyPassesOnlyWithAPageOrARedirectWithoutErrorLines) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool passes;
        bool pending;
    };
    // The page is read in pieces of at most 1,023 characters. With 1,500 letters the second piece
    // holds the remaining 477 and the whole "ERROR:", so it is found. With 1,020 letters the first
    // piece ends in "ERR" and the second starts with "OR:", so neither matches and the page
    // passes.
    const Case cases[] = {
        {"a page", 200, "<html>fine</html>\n", true, false},
        {"a redirect to a page", 302, "", true, false},
        {"not found", 404, "nothing", false, false},
        {"a server error", 500, "", false, false},
        {"an error line", 200, "<html>\nERROR: The requested URL could not be retrieved\n</html>", false, true},
        {"an error in the second piece of a long line", 200, std::string(1500, 'a') + "ERROR:", false, true},
        {"an error cut by the piece boundary is not seen", 200, std::string(1020, 'a') + "ERROR:", true, false},
    };
    // Guards `current`, which the test sets on its own thread while the server's handler reads it
    // on another.
    Pyx::CheckedMutex lock;
    const Case* current = nullptr;
    testing::LoopbackHttp web([&](httplib::Server& s) {
        s.Get("/", [&](const httplib::Request&, httplib::Response& res) {
            Pyx::MutexLock g(lock);
            res.status = current->status;
            if (current->status == 302) res.set_header("Location", "/final");
            res.set_content(current->body, "text/html");
        });
        // The redirect's target answers with status 200 and a body without an error line, so
        // following the redirect ends in a pass.
        s.Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("moved", "text/plain"); });
    });
    testing::LoopbackProxy proxy;
    ASSERT_TRUE(proxy.Start());
    InternetTestSettings settings;
    settings.receiveTimeout = 5s;
    std::u16string proxyText = W("127.0.0.1:" + std::to_string(proxy.Port()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The block releases the lock before the fetch. The handler needs the same lock to
            // answer, so holding it would stall the request until the receive time-out.
            Pyx::MutexLock g(lock);
            current = &c;
        }
        // A fresh string for each case, so a text left by one error page cannot satisfy the next.
        // Plain status failures must leave it empty.
        std::u16string pending;
        EXPECT_EQ(FetchThroughProxy(proxyText, u"localhost", static_cast<uint16_t>(web.port()), settings, pending), c.passes);
        EXPECT_EQ(pending, c.pending ? u"Proxy server " + proxyText + u" contacted succesfully, but ongoing connects failed"
                                     : u"");
    }
}

// Plays the worker's part by hand: Open is not called, so no thread runs and each message's effect
// can be checked right after it is sent.
TEST(InternetTest, DialogReceivers) {
    testing::ScopedFolders folders;
    WindowBus bus;
    OptionsWindows options(bus, true);
    InternetTestSettings settings;
    // Held by pointer so that the model can be destroyed before the bus delivers the advice it
    // posted.
    auto model = std::make_unique<InternetTestDialogModel>(bus, settings, 0, u"");
    auto send = [&](uint32_t message, uint64_t w, int64_t l) { return model->OnMessage({0, message, w, l, 0, {}}); };
    struct Step {
        uint32_t message;
        uint64_t wParam;
        int64_t lParam;
        std::vector<std::string> log;  // lines queued by the worker before the message
        std::string rows;              // afterwards
        std::string logText;
    };
    // The steps build on each other. 0x505 takes the label id in wParam; 0x506 takes an optional
    // new label id in wParam and the picture kind in lParam, and acts on the newest row. 0x508
    // appends the queued lines with a line break between them but none at the end, and an empty
    // queue leaves the text as it was.
    const Step steps[] = {
        {0x505, 34, 0, {}, "34.", ""},
        {0x506, 0, 1, {}, "34+", ""},
        {0x506, 0, 3, {}, "34+", ""},      // an unknown kind changes nothing
        {0x506, 0, -1, {}, "34+", ""},
        {0x505, 35, 0, {}, "34+ 35.", ""},
        {0x506, 36, 2, {}, "34+ 36-", ""},  // a new label for the current row
        {0x506, 9999, 1, {}, "34+ 36+", ""},  // an id without text keeps the label
        {0x507, 0, 0, {}, "34+ 36+", ""},
        {0x508, 0, 0, {"one", "two"}, "34+ 36+", "one\r\ntwo"},
        {0x508, 0, 0, {}, "34+ 36+", "one\r\ntwo"},
        {0x508, 0, 0, {"three"}, "34+ 36+", "one\r\ntwo\r\nthree"},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.message);
        // Lines must be queued before the message is sent, since 0x508 only moves what is waiting
        // at that moment.
        for (const auto& line : st.log) model->run()->PushLog(W(line));
        EXPECT_TRUE(send(st.message, st.wParam, st.lParam));
        EXPECT_EQ(RowsText(*model), st.rows);
        EXPECT_EQ(N(model->logText()), st.logText);
    }
    // The message just past the dialog's range is reported as not handled.
    EXPECT_FALSE(send(0x50B, 0, 0));
    // Row layout: 25 pixels apart inside the group box.
    ASSERT_EQ(model->rows().size(), 2u);
    EXPECT_EQ(model->rows()[1].labelRect.y - model->rows()[0].labelRect.y, 25);
    EXPECT_EQ(model->rows()[0].labelRect.x, InternetTestDialogModel::GroupBox().x + 10);

    // 0x509: the verdict below the rows; with string 85 the proxy goes to the Internet page, a
    // copy of its own that outlives the test dialog.
    std::u16string longProxy(1500, u'p');
    // The 0 in the middle checks that the list stops there, leaving string 83 unshown. The
    // 1,500-character proxy is longer than the advice message carries.
    model->run()->SetResults({{}, {85, 61194, 0, 83}, longProxy, u""});
    EXPECT_TRUE(send(0x509, 0, 0));
    EXPECT_TRUE(model->verdictShown());
    EXPECT_EQ(N(model->verdictText()).substr(0, 36), "Connection to Velmora server via a p");
    // The verdict text holds the proxy uncut, directly after string 85 and before the line break
    // that leads to string 61194.
    EXPECT_NE(model->verdictText().find(longProxy + u"\r\nTry to reconnect"), std::u16string::npos);
    EXPECT_EQ(model->verdictText().find(u"Direct connection"), std::u16string::npos);  // ids end at the first 0
    // With two rows present, the verdict takes the place where a third would go.
    EXPECT_EQ(model->verdictRect().y, model->rows()[1].labelRect.y + 25);
    // The advice is still queued on the bus here. Destroying the model first proves that the
    // message does not refer to the model's own string.
    model.reset();
    bus.Pump();
    ASSERT_EQ(options.advice.size(), 1u);
    // The page receives only the first 1,023 of the 1,500 characters, although the dialog showed
    // them all.
    EXPECT_EQ(options.advice[0], longProxy.substr(0, 1023));
}

// The search for the Internet page needs all three windows, so a missing "OPTIONS" window alone
// must prevent the post.
TEST(InternetTest, NoOptionsDialogNoAdvice) {
    testing::ScopedFolders folders;
    WindowBus bus;
    OptionsWindows partial(bus, false);  // the tab control and page without the "OPTIONS" window
    InternetTestDialogModel model(bus, InternetTestSettings{}, 0, u"");
    model.run()->SetResults({{}, {85}, u"h:1", u""});
    // Still handled: the missing window affects only the advice to the other dialog, not the
    // verdict message itself.
    EXPECT_TRUE(model.OnMessage({0, 0x509, 0, 0, 0, {}}));
    bus.Pump();
    EXPECT_TRUE(partial.advice.empty());
    // The model keeps the proxy text for itself even when there is no page to send it to.
    EXPECT_EQ(model.adviceText(), u"h:1");
}

}  // namespace
}  // namespace velmora::launcher
