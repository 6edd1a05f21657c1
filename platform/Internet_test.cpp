/*
 * Exercises the internet library against local HTTP servers: Service answers directly and echoes
 * request headers, while Proxy fetches the address itself, marks the answer and counts its
 * requests. Marker and counter together tell whether a request went through the proxy. The tests
 * cover pulling bodies, failed opens, the choice between proxy settings and the parsing of proxy
 * lists. The proxy test changes process-wide state step by step, so its steps depend on their
 * order.
 */
#include "platform/Internet.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/Registry.h"
#include "testing/LoopbackHttp.h"
#include "testing/ScopedFolders.h"

namespace velmora::platform {
namespace {

using velmora::testing::LoopbackHttp;

// Session options by access type, agent and proxy; the timeouts keep their defaults.
InternetSession::Options Access(int accessType, std::string agent = "", std::string proxyList = "",
                                std::string bypassList = "") {
    InternetSession::Options options;
    options.agent = std::move(agent);
    options.accessType = accessType;
    options.proxyList = std::move(proxyList);
    options.bypassList = std::move(bypassList);
    return options;
}

// Writes "0,1,2," and so on up to at least 300000 bytes, so a lost, repeated or swapped piece
// changes the text.
std::string BigBody() {
    std::string body;
    for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
    return body;
}

// The web service: a page, a missing page and a large file.
LoopbackHttp Service() {
    return LoopbackHttp([](httplib::Server& s) {
        s.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
            // Echoes two request headers; a missing one gives an empty value, hence "agent= x=" in
            // the proxy test.
            res.set_content("agent=" + req.get_header_value("User-Agent") + " x=" + req.get_header_value("X-Test"),
                            "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(BigBody(), "text/plain"); });
    });
}

// A forward proxy: answers requests in absolute form by fetching them itself.
struct Proxy {
    // Declared before http, so the counter exists before the handler that uses it and is destroyed
    // after the server. It is atomic because the server handles requests on other threads.
    std::atomic<int> requests{0};
    LoopbackHttp http{[this](httplib::Server& s) {
        s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            std::string target = req.target;  // "http://host:port/path"
            auto hostStart = target.find("://");
            if (hostStart == std::string::npos) {
                res.status = 400;
                return;
            }
            auto pathStart = target.find('/', hostStart + 3);
            httplib::Client client(target.substr(0, pathStart));
            auto answer = client.Get(target.substr(pathStart));
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            res.set_content("via proxy: " + answer->body, "text/plain");
        });
    }};
};

TEST(Internet, OpensAndPullsAnswers) {
    velmora::testing::ScopedFolders folders;
    auto service = Service();
    auto session = InternetSession::Create(Access(kInternetAccessDirect, "velmoraLauncher"));
    ASSERT_TRUE(session);

    auto page = (*session)->OpenUrl(service.url("/page"), "X-Test: 7\r\n");
    ASSERT_TRUE(page) << page.status().message;
    EXPECT_EQ((*page)->StatusCode(), 200);
    EXPECT_EQ(*(*page)->ReadAll(), "agent=velmoraLauncher x=7");

    auto missing = (*session)->OpenUrl(service.url("/missing"));
    ASSERT_TRUE(missing);
    // A 404 is an answer, not a transport failure, so the open succeeds.
    EXPECT_EQ((*missing)->StatusCode(), 404);

    // Small reads pull the whole large body in order.
    auto big = (*session)->OpenUrl(service.url("/big"));
    ASSERT_TRUE(big);
    std::string got;
    char chunk[1000];
    // The bound turns a body that never ends into a failed comparison instead of a hanging test.
    for (int guard = 0; guard < 100000; ++guard) {
        auto n = (*big)->Read(chunk, sizeof chunk);
        ASSERT_TRUE(n);
        if (*n == 0) break;
        got.append(chunk, *n);
    }
    EXPECT_EQ(got, BigBody());
}

TEST(Internet, FailuresAreErrors) {
    velmora::testing::ScopedFolders folders;
    auto session = InternetSession::Create(Access(kInternetAccessDirect));
    ASSERT_TRUE(session);
    // The service is destroyed at the end of the inner block; only its port number is kept, for an
    // address where the connection fails.
    int closedPort;
    {
        auto service = Service();
        closedPort = service.port();
    }
    const std::string cases[] = {
        "http://127.0.0.1:" + std::to_string(closedPort) + "/page",  // nobody listens
        "ftp://127.0.0.1/file",                                      // not http
        "file:///etc/passwd",
        "",
    };
    for (const auto& url : cases) EXPECT_FALSE((*session)->OpenUrl(url)) << url;

    // Access type 2 lies between the accepted values 1 and 3, and type 3 here comes without a
    // proxy list.
    EXPECT_FALSE(InternetSession::Create(Access(2)));
    EXPECT_FALSE(InternetSession::Create(Access(kInternetAccessProxy)));
}

TEST(Internet, ProxiesOfTheSessionAndTheProcess) {
    velmora::testing::ScopedFolders folders;
    auto service = Service();
    Proxy proxy;
    std::string proxyName = "127.0.0.1:" + std::to_string(proxy.http.port());
    // The service is addressed as "localhost", so the proxy's own host in a
    // bypass list does not route it around the proxy.
    std::string url = service.url("/page", "localhost");

    auto named = InternetSession::Create(Access(kInternetAccessProxy, "", proxyName, proxyName));
    ASSERT_TRUE(named);
    auto viaNamed = (*named)->OpenUrl(url);
    ASSERT_TRUE(viaNamed) << viaNamed.status().message;
    EXPECT_EQ((*viaNamed)->ReadAll()->substr(0, 11), "via proxy: ");
    EXPECT_EQ(proxy.requests, 1);

    // Access type 0 follows the process-wide option.
    ProxyOption saved = GetDefaultProxy();
    EXPECT_EQ(saved.accessType, kInternetAccessDirect);  // nothing in the registry
    // The address is http, so the "http=" entry is chosen and "other:1" plays no part.
    ASSERT_TRUE(SetDefaultProxy({kInternetAccessProxy, "http=" + proxyName + " https=other:1", ""}));
    auto preconfig = InternetSession::Create(Access(kInternetAccessDefault));
    ASSERT_TRUE(preconfig);
    EXPECT_EQ((*(*preconfig)->OpenUrl(url))->ReadAll()->substr(0, 11), "via proxy: ");
    EXPECT_EQ(proxy.requests, 2);

    // Hosts of the bypass list go directly.
    ASSERT_TRUE(SetDefaultProxy({kInternetAccessProxy, proxyName, "localhost:1"}));
    EXPECT_EQ(*(*(*preconfig)->OpenUrl(url))->ReadAll(), "agent= x=");
    EXPECT_EQ(proxy.requests, 2);

    ASSERT_TRUE(SetDefaultProxy({kInternetAccessDirect, "", ""}));
    EXPECT_EQ(*(*(*preconfig)->OpenUrl(url))->ReadAll(), "agent= x=");
    EXPECT_EQ(proxy.requests, 2);
    // Refused options leave the direct setting of the step before in force, which the first check
    // after the registry writes relies on.
    EXPECT_FALSE(SetDefaultProxy({kInternetAccessProxy, "", ""}));
    EXPECT_FALSE(SetDefaultProxy({2, "", ""}));

    // Type 0: the user's Internet settings again, as at the start.
    auto registry = RegistryStore::Default();
    ASSERT_TRUE(registry);
    const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    registry->SetDword(RegistryRoot::CurrentUser, key, u"ProxyEnable", 1);
    registry->SetString(RegistryRoot::CurrentUser, key, u"ProxyServer", u"sys.example:81");
    EXPECT_EQ(GetDefaultProxy().accessType, kInternetAccessDirect);  // set: the settings are not read
    // Dropping the set option lets the registry values written above take effect.
    ASSERT_TRUE(SetDefaultProxy({kInternetAccessDefault, "", ""}));
    EXPECT_EQ(GetDefaultProxy(), (ProxyOption{kInternetAccessProxy, "sys.example:81", ""}));
}

TEST(Internet, ProxyForScheme) {
    // The rows cover a plain entry that serves both schemes, selection by scheme, an upper-case
    // prefix with ";" as separator, and lists that name no proxy for the scheme. Two plain entries
    // are ambiguous and give an empty result.
    struct Case {
        const char* list;
        const char* scheme;
        const char* proxy;
    } cases[] = {
        {"host:8080", "http", "host:8080"},
        {"host:8080", "https", "host:8080"},
        {"http=a:1 https=b:2", "https", "b:2"},
        {"HTTP=a:1;ftp=c:3", "http", "a:1"},
        {"ftp=c:3", "http", ""},
        {"a:1 b:2", "http", ""},
        {"", "http", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ProxyForScheme(c.list, c.scheme), c.proxy) << c.list;
}

}  // namespace
}  // namespace velmora::platform
