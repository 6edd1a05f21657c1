/*
 * Runs the address functions over tables of inputs and expected results, one table for each
 * function. PercentEncode has no table of its own and is covered through the channel of the start
 * page. The cases need neither a server nor any stored settings.
 */
#include "launcher/LauncherAddress.h"

#include <gtest/gtest.h>

namespace velmora::launcher {
namespace {

// In the fourth row '&', '=' and '#' turn into %26, %3D and %23, so they stay part of the
// channel's value. The last row has a blank in the base, which is replaced, and a letter that
// takes two UTF-8 bytes.
TEST(StartPageUrl, Table) {
    struct Case {
        std::u16string base, channel, language, country, url;
    } cases[] = {
        {u"http://h/start.html", u"Velmora Australia", u"en", u"AU",
         u"http://h/start.html?channel_code=Velmora%20Australia&language=en&country=AU"},
        {u"http://h/s", u"c1", u"fr", u"FR", u"http://h/s?channel_code=c1&language=fr&country=FR"},
        {u"http://h/s?x=1", u"c", u"en", u"AU", u"http://h/s?x=1?channel_code=c&language=en&country=AU"},
        // The channel cannot add parameters.
        {u"http://h/s", u"a&language=xx#", u"en", u"AU",
         u"http://h/s?channel_code=a%26language%3Dxx%23&language=en&country=AU"},
        {u"http://h/a b", u"Ж", u"ru", u"RU", u"http://h/a%20b?channel_code=%D0%96&language=ru&country=RU"},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildStartPageUrl(c.base, c.channel, c.language, c.country), c.url);
}

TEST(ResolveUrl, Table) {
    struct Case {
        std::u16string address, base, resolved;
    } cases[] = {
        {u"../c/x.xml", u"http://h/a/b/", u"http://h/a/c/x.xml"},
        {u"/x.xml", u"http://h/a/b/", u"http://h/a/b/x.xml"},
        {u"HTTP://other/x.xml", u"http://h/a/b/", u"HTTP://other/x.xml"},
        {u"https://other/x.xml", u"http://h/a/b/", u"https://other/x.xml"},
        {u"ftp://other/x", u"http://h/", u"ftp://other/x"},
        {u"x.xml", u"", u"x.xml"},
        {u"../../x", u"http://h/a/b/", u"http://h/x"},
        {u"..", u"", u""},
    };
    // The message narrows each UTF-16 unit to a char, which is readable only while the table's
    // addresses are plain ASCII.
    for (const auto& c : cases) EXPECT_EQ(ResolveUrl(c.address, c.base), c.resolved) << std::string(c.address.begin(), c.address.end());
}

TEST(SplitServerUrl, Table) {
    struct Case {
        std::u16string address;
        std::u16string host;
        int32_t port;
    } cases[] = {
        {u"http://updates.example:8080/path/", u"updates.example", 8080},
        {u"http://updates.example/path/", u"updates.example", 80},
        {u"https://updates.example/path/", u"updates.example", 443},
        {u"https://updates.example:8443/p", u"updates.example", 8443},
        {u"http://updates.example:8080", u"updates.example", 0},
        {u"updates.example", u"", 0},
        {u"", u"", 0},
    };
    for (const auto& c : cases) {
        // Fresh for each row, because the function leaves both untouched when it finds neither ':'
        // nor '/'; a value from the row before would otherwise show through.
        std::u16string host;
        int32_t port = 0;
        SplitServerUrl(c.address, host, port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

// The row with two schemes ends with port 1, not 80: a port in the text goes before the scheme's
// default.
TEST(SplitProxyName, Table) {
    struct Case {
        std::u16string name;
        ProxyHostPort split;
    } cases[] = {
        {u"HTTP://Proxy.Example:8080", {u"proxy.example", 8080}},
        {u"proxy:3128", {u"proxy", 3128}},
        {u"https://proxy", {u"proxy", 443}},
        {u"http://proxy", {u"proxy", 80}},
        {u"proxy", {u"proxy", 0}},
        {u"socks5://http://p:1", {u"p", 1}},
        {u"", {u"", 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitProxyName(c.name), c.split);
}

}  // namespace
}  // namespace velmora::launcher
