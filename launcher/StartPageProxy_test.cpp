/*
 * Runs one table of proxy options through StartPageProxy and compares the complete settings, so a
 * stray scheme entry or bypass host fails a row as surely as a wrong mode does.
 */
#include "launcher/StartPageProxy.h"

#include <gtest/gtest.h>

namespace velmora::launcher {
namespace {

using Mode = WebProxySettings::Mode;

TEST(StartPageProxy, TheDownloadsProxyInTheWebEnginesForm) {
    struct Case {
        const char* name;
        platform::ProxyOption option;
        WebProxySettings expected;
    };
    // Each row holds the access type, list and bypass text, then the expected mode, default proxy,
    // scheme entries and bypass hosts. The bypass rows also fix what is kept of a host: "<local>;
    // x.test:9, y" splits at both separators, loses the port and the "<local>" mark, and leaves
    // "x.test" and "y".
    const Case cases[] = {
        {"direct", {platform::kInternetAccessDirect, "", ""}, {Mode::Direct, "", {}, {}}},
        {"direct ignores a stale list", {platform::kInternetAccessDirect, "p:1", "p:1"}, {Mode::Direct, "", {}, {}}},
        {"the launcher's proxy: host:port as list and bypass",
         {platform::kInternetAccessProxy, "proxy.example:8080", "proxy.example:8080"},
         {Mode::Custom, "http://proxy.example:8080", {}, {"proxy.example"}}},
        {"per scheme", {platform::kInternetAccessProxy, "http=a:1 https=b:2", ""},
         {Mode::Custom, "http://a:1", {{"https", "http://b:2"}}, {}}},
        {"https only: http goes out directly", {platform::kInternetAccessProxy, "https=b:2", ""},
         {Mode::Custom, "", {{"https", "http://b:2"}}, {}}},
        {"same proxy for both schemes", {platform::kInternetAccessProxy, "http=a:1;https=a:1", "<local>; x.test:9, y"},
         {Mode::Custom, "http://a:1", {}, {"x.test", "y"}}},
        {"an address with its scheme stays", {platform::kInternetAccessProxy, "socks5://127.0.0.1:1080", ""},
         {Mode::Custom, "socks5://127.0.0.1:1080", {}, {}}},
        {"no entry for the web: direct", {platform::kInternetAccessProxy, "ftp=f:21", ""}, {Mode::Direct, "", {}, {}}},
        {"the desktop's default", {platform::kInternetAccessDefault, "", ""}, {Mode::Desktop, "", {}, {}}},
    };
    // The settings have no printer of their own, so the row's name is what identifies a failure.
    for (const Case& c : cases) EXPECT_EQ(StartPageProxy(c.option), c.expected) << c.name;
}

}  // namespace
}  // namespace velmora::launcher
