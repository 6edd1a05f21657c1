// Browser proxy discovery over fixture profiles (testdata/browsers): the
// default browser from a desktop's mimeapps.list, the proxy from the system,
// Opera's ini file or Firefox's default profile, and the text readers on
// their edge cases.
#include "launcher/BrowserProxy.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

namespace fs = std::filesystem;
using Pyx::W;
using velmora::testing::WriteFile;

// LAUNCHER_TESTDATA_DIR must be defined by the build as a string literal.
const fs::path kBrowsers = fs::path(LAUNCHER_TESTDATA_DIR) / "browsers";

// One row of the table: the desktop and profiles to set up, then the result and log lines that
// must come out.
struct DiscoveryCase {
    const char* name;
    // Written into mimeapps.list as the second choice, after an id that has no desktop entry.
    const char* desktopEntry;  // the default for text/html; "" for none
    const char* profiles;      // the fixture folder used as application data
    std::u16string systemProxy;
    BrowserProxy expected;
    // The expected lines in order; empty means that nothing may be logged.
    std::vector<std::u16string> log;
};

// Runs the whole path from mimeapps.list to the proxy for each row. The browsers are never
// started: desktop entries from the fixtures supply the program names.
TEST(BrowserProxy, DiscoversTheDefaultBrowsersProxy) {
    const DiscoveryCase cases[] = {
        {"no default browser", "", "firefox", u"sys:1", {false, u""}, {}},
        {"Firefox: the default profile's proxy", "firefox.desktop", "firefox", u"", {true, u"proxy.lan:8080"},
         {u"Default browser: firefox"}},
        {"Firefox without profiles.ini: the first *.default folder", "firefox.desktop", "firefox_noini", u"",
         {true, u"a.lan:81"}, {u"Default browser: firefox"}},
        {"Firefox without any profile: no proxy", "firefox.desktop", "firefox_none", u"", {true, u""},
         {u"Default browser: firefox"}},
        {"Firefox with a damaged prefs.js: no proxy", "firefox.desktop", "firefox_damaged", u"", {true, u""},
         {u"Default browser: firefox"}},
        {"Opera with its proxy on", "opera.desktop", "opera", u"", {true, u"cache.lan:3128"}, {u"Default browser: opera"}},
        {"Opera with its proxy off", "opera.desktop", "opera_off", u"", {true, u""}, {u"Default browser: opera"}},
        {"Opera without an ini file", "opera.desktop", "firefox", u"", {false, u""}, {u"Default browser: opera"}},
        {"Chrome: the system proxy", "chrome.desktop", "firefox", u"sys.lan:80", {true, u"sys.lan:80"},
         {u"Default browser: chrome"}},
        {"IEXPLORE.EXE in capitals is recognised", "iexplore.desktop", "firefox", u"", {true, u""},
         {u"Default browser: IEXPLORE"}},
        {"an unknown browser", "lynx.desktop", "firefox", u"sys.lan:80", {true, u""},
         {u"Default browser: lynx", u"Cannot find proxy settings for your browser"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh folders for each row, so that no list or page from an earlier row can affect the
        // next.
        velmora::testing::ScopedFolders folders;
        BrowserProxyContext context;
        context.appData = kBrowsers / c.profiles;
        context.temp = folders.root();
        // The first list does not exist, so each row also shows that an unreadable list is passed
        // over.
        context.mimeLists = {folders.root() / "missing.list", folders.root() / "mimeapps.list"};
        // Likewise the first folder has no entries, and the search must go on to the fixtures.
        context.applicationFolders = {folders.root() / "none", kBrowsers / "applications"};
        // The lynx line lies outside the default section and must not count. "gone.desktop" has no
        // file, so the row's own entry is reached; with "" the list ends there and no browser is
        // found.
        WriteFile(folders.root() / "mimeapps.list", std::string("[Added Associations]\ntext/html=lynx.desktop\n"
                                                                "[Default Applications]\ntext/html=gone.desktop;") +
                                                        c.desktopEntry + "\n");
        context.systemProxy = c.systemProxy;
        std::vector<std::u16string> log;
        // The lambda refers to this row's local log, which outlives the call below.
        context.log = [&](const std::u16string& line) { log.push_back(line); };
        // Compares found as well as proxy, so "no proxy" and "not found" are told apart.
        EXPECT_EQ(DiscoverBrowserProxy(context), c.expected);
        EXPECT_EQ(log, c.log);
        // The temporary page is gone again.
        for (const auto& entry : fs::directory_iterator(folders.root())) EXPECT_NE(entry.path().extension(), ".htm");
    }
}

// Covers the early return when no page can be created, then the name rules on their own.
TEST(BrowserProxy, NoTemporaryFolderMeansNoBrowser) {
    BrowserProxyContext context;
    // No file can be created in a folder that does not exist, so the function gives up before any
    // lookup.
    context.temp = "/nonexistent/velmora-temp";
    context.applicationFolders = {kBrowsers / "applications"};
    EXPECT_EQ(FindDefaultBrowser(context), u"");
    // Backslashes separate here as well, and ".Exe" is removed despite its mixed case.
    EXPECT_EQ(BrowserName(u"C:\\Program Files\\Opera\\opera.Exe"), u"opera");
    // A name without folder or extension comes back unchanged.
    EXPECT_EQ(BrowserName(u"chrome"), u"chrome");
}

// Feeds texts straight to the parser, without files, to pin down where values begin and end.
TEST(BrowserProxy, ReadsFirefoxPrefsLines) {
    using namespace std::string_literals;
    struct Case {
        std::string prefs;
        // An empty text means readable but without a complete proxy; nullopt means the text was
        // refused.
        std::optional<std::string> proxy;
    };
    // The row with "h\0" needs the s suffix: a plain literal would end at the NUL and the byte
    // would never reach the parser. In the row after it, \xC3 opens a two-byte sequence that \x28
    // cannot continue. The row cut short after the key puts the value's start at 26 characters
    // from the key, past the end of the line, so the port stays empty.
    const Case cases[] = {
        {"user_pref(\"network.proxy.http\", \"h.lan\");\nuser_pref(\"network.proxy.http_port\", 8080);\n", "h.lan:8080"},
        // Later lines override earlier ones; a blank before the parenthesis stays in the port.
        {"user_pref(\"network.proxy.http\", \"a\");\nuser_pref(\"network.proxy.http\", \"b\");\n"
         "user_pref(\"network.proxy.http_port\", 1 );\n",
         "b:1 "},
        {"user_pref(\"network.proxy.http\", \"h.lan\");\n", ""},        // no port
        {"user_pref(\"network.proxy.http_port\", 8080);\n", ""},        // no host
        {"user_pref(\"network.proxy.http_port\"", ""},                  // cut short after the key
        {"network.proxy.http", ""},                                      // a key at the very end
        {"user_pref(\"network.proxy.http\", \"unclosed);\nuser_pref(\"network.proxy.http_port\", 1);", ""},
        {"user_pref(\"network.proxy.http\", \"h\0\");"s, std::nullopt},  // not text
        {"user_pref(\"network.proxy.http\", \"\xC3\x28\");", std::nullopt},
        {"", ""},
    };
    // The text itself is printed on failure, since these rows have no name.
    for (const auto& c : cases) EXPECT_EQ(ParseFirefoxPrefs(c.prefs), c.proxy) << c.prefs;
}

// Checks which section wins, then how its path becomes a profile folder.
TEST(BrowserProxy, ReadsFirefoxProfilesSections) {
    struct Case {
        const char* name;
        const char* ini;
        std::string path;
        bool relative;
    };
    // In the first row the header "[Profile1]" ends the default section and "p0" is taken at once.
    // In the second no header follows, so the default section is taken at the end of the text. The
    // Install row loses "p0" because its own lines clear the collected keys.
    const Case cases[] = {
        {"the default section followed by another", "[General]\nx=1\n[Profile0]\nPath=p0\nDefault=1\n[Profile1]\nPath=p1\n",
         "p0", true},
        {"the default section last", "[Profile0]\nPath=p0\n[Profile1]\nIsRelative=0\nPath=/abs/p1\ndefault=1\n", "/abs/p1",
         false},
        {"no Default key: the last profile section", "[Profile0]\nPath=p0\n[Profile1]\nPath=p1\nIsRelative=1\n", "p1", true},
        {"a section that is no profile is skipped", "[Profile0]\nPath=p0\n[Install4F96]\nDefault=x\nLocked=1\n", "", true},
        {"no profile sections", "[General]\nStartWithLastProfile=1\n", "", true},
        {"no Path entry", "[Profile0]\nName=x\nDefault=1\n[Profile1]\n", "", true},
        {"forward slashes kept as written", "[Profile0]\r\nPath=Profiles/q.default\r\n", "Profiles/q.default", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = ParseFirefoxProfiles(c.ini);
        // An assertion that stops the test, as the lines below dereference the result.
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->path, c.path);
        // Without a path the relative flag has no meaning, so it is not compared.
        if (!c.path.empty()) {
            EXPECT_EQ(entry->relative, c.relative);
        }
    }
    // A relative path becomes one under the browser's folder, written with backslashes.
    std::string appData = (kBrowsers / "firefox").string();
    std::u16string expected = W(appData) + u"\\Mozilla\\Firefox\\Profiles\\k3j9.default-release";
    // The fixture path has this system's slashes, which FindFirefoxProfile converts along with the
    // rest.
    std::replace(expected.begin(), expected.end(), u'/', u'\\');
    EXPECT_EQ(FindFirefoxProfile(kBrowsers / "firefox"), expected);
    // With neither a named profile nor a "*.default" folder the result is empty.
    EXPECT_EQ(FindFirefoxProfile(kBrowsers / "firefox_none"), u"");
    // Empty application data must give nothing, not a path starting at "\\Mozilla".
    EXPECT_EQ(FindFirefoxProfile(fs::path()), u"");
}

// Checks the switch and the server line in both orders, and what counts as switched on.
TEST(BrowserProxy, ReadsOperaLines) {
    EXPECT_EQ(ParseOperaProxy("Use HTTP=1\nHTTP server=a:1\n"), "a:1");
    // The server is read before the switch, yet the later 0 still turns it off.
    EXPECT_EQ(ParseOperaProxy("HTTP server=a:1\nUse HTTP=0\n"), "");
    // The first character does not count; any later "1" does.
    EXPECT_EQ(ParseOperaProxy("1Use HTTP=0\nHTTP server=a:1\n"), "");
    EXPECT_EQ(ParseOperaProxy("Use HTTP=0 ;1\nHTTP server=a:1\n"), "a:1");
    // The byte 0xFF never occurs in UTF-8, so the whole text is refused although its first line is
    // readable.
    EXPECT_EQ(ParseOperaProxy(std::string("Use HTTP=1\nHTTP server=\xff\n")), std::nullopt);
}

}  // namespace
}  // namespace velmora::launcher
