/*
 * Checks address handling through its public functions: resolving references, splitting an address
 * into parts, and withholding an origin when the host cannot be read. Two of the tests are tables,
 * so a new case is one more row.
 */
#include "CefURL.h"

#include <gtest/gtest.h>

namespace {

TEST(CefURL, ReferencesResolveAgainstThePage) {
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved;
    };
    const Case cases[] = {
        {"http://127.0.0.1:81/a/b.html?q=1", "c.html", "http://127.0.0.1:81/a/c.html"},
        {"http://127.0.0.1:81/a/b.html", "/root.html", "http://127.0.0.1:81/root.html"},
        {"http://127.0.0.1:81/a/b.html", "//127.0.0.2:82/x", "http://127.0.0.2:82/x"},
        {"http://127.0.0.1:81/a/b.html", "http://other.test/y", "http://other.test/y"},
        {"http://127.0.0.1:81/a/b.html", "?v=2", "http://127.0.0.1:81/a/b.html?v=2"},
        {"http://127.0.0.1:81", "c.html", "http://127.0.0.1:81/c.html"},
        {"file:///opt/ui/index.html", "frames/f.html", "file:///opt/ui/frames/f.html"},
        {"file:///opt/ui/index.html", "/etc/page.html", "file:///etc/page.html"},
    };
    // Prints the reference on failure, to tell which row broke.
    for (const Case& c : cases) EXPECT_EQ(cefstandin::ResolveURL(c.base, c.reference), c.resolved) << c.reference;
}

TEST(CefURL, PartsOfAnAddress) {
    CefURLParts parts;
    // Blanks around the address and upper case in scheme and host are there on purpose: the parts
    // must come out trimmed and lower case.
    ASSERT_TRUE(CefParseURL(" HTTP://user:pw@Example.TEST:8080/p/a%20b?x=1#frag ", parts));
    EXPECT_EQ(parts.scheme, "http");
    EXPECT_EQ(parts.username, "user");
    EXPECT_EQ(parts.password, "pw");
    EXPECT_EQ(parts.host, "example.test");
    EXPECT_EQ(parts.port, "8080");
    EXPECT_EQ(parts.path, "/p/a%20b");
    EXPECT_EQ(parts.query, "x=1");
    EXPECT_EQ(parts.fragment, "frag");
    EXPECT_EQ(parts.origin, "http://example.test:8080");
    // Parsing leaves "%20" in the path; decoding is a separate step for the caller.
    EXPECT_EQ(cefstandin::PercentDecode(parts.path), "/p/a b");
    // The first has no colon at all, the second has a scheme that starts with a digit.
    EXPECT_FALSE(CefParseURL("no scheme here", parts));
    EXPECT_FALSE(CefParseURL("1http://x/", parts));
}

// An authority whose host cannot be read gives no origin, so no allow-list
// entry ever matches it; a bracketed host keeps its colons.
TEST(CefURL, UnreadableHostsHaveNoOrigin) {
    struct Case {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://user:http://users/x", ""},  // once read as the host "user:http"
        {"http://a:b:80/", ""},
        {"http://a]b/", ""},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"http://[::1/x", ""},
    };
    for (const Case& c : cases) {
        CefURLParts parts;
        // The parse itself is expected to succeed in each row; just the origin tells a readable
        // host from an unreadable one.
        EXPECT_TRUE(CefParseURL(c.url, parts)) << c.url;
        EXPECT_EQ(parts.origin, c.origin) << c.url;
    }
}

}  // namespace
