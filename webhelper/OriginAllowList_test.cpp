#include "OriginAllowList.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace {

using velmora::platform::RegistryRoot;
using velmora::platform::RegistryStore;
using velmora::webhelper::OriginAllowList;

TEST(OriginAllowList, AFrameMatchesOnlyByItsOwnOrigin) {
    struct Case {
        const char* setting;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/ui/index.html?x=1#top", true},
        {"http://127.0.0.1:8080/some/path", "http://127.0.0.1:8080/other", true},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8081/", false},
        {"http://127.0.0.1:8080", "https://127.0.0.1:8080/", false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080@evil.test/", false},
        {"http://127.0.0.1:8080", "http://user:pw@127.0.0.1:8080/", true},
        {"http://127.0.0.1:8080", "http://evil.test/?http://127.0.0.1:8080", false},
        {"http://ui.test", "http://ui.test.evil.test/", false},
        {"http://ui.test", "http://evil.test/http://ui.test", false},
        {"http://ui.test", "HTTP://UI.TEST:80/page", true},
        {"https://ui.test:443/", "https://ui.test/page", true},
        {"http://ui.test", "http://ui.test:0080/page", true},
        {"http://ui.test", "http://ui.test:99999/", false},
        {"http://ui.test", "http://ui.test%2eevil.test/", false},
        {"file://", "file:///opt/velmora/ui/index.html", true},
        {"file://", "http://127.0.0.1/", false},
        // A file address names a folder: only pages inside it pass.
        {"file:///opt/velmora/UI", "file:///opt/velmora/UI/index.html", true},
        {"file:///opt/velmora/UI/", "file:///opt/velmora/UI/deeper/page%20two.html", true},
        {"file:///opt/velmora/UI/", "file://localhost/opt/velmora/UI/index.html", true},
        {"file:///opt/velmora/UI/", "file:///opt/velmora/UIevil/index.html", false},
        {"file:///opt/velmora/UI/", "file:///opt/velmora/UI", false},
        {"file:///opt/velmora/UI/", "file:///opt/velmora/UI/../secret.html", false},
        {"file:///opt/velmora/UI/", "file:///opt/velmora/UI/%2e%2e/secret.html", false},
        {"file:///opt/velmora/UI/", "file:///opt/velmora/UI/a%00/../../../etc/passwd", false},
        {"file:///opt/velmora/UI/", "file://other.host/opt/velmora/UI/index.html", false},
        {"file:///opt/velmora/UI/", "file:///home/user/Downloads/page.html", false},
        {"file:///opt/velmora/UI/", "http://127.0.0.1/opt/velmora/UI/index.html", false},
        {"http://a.test; file://,http://b.test:81", "http://b.test:81/", true},
        {"http://a.test; file://,http://b.test:81", "http://b.test/", false},
        {"", "file:///opt/velmora/ui/index.html", false},
        {"about:blank data:text/html,x", "about:blank", false},
        {"about:blank data:text/html,x", "data:text/html,x", false},
        {"not-an-address", "http://not-an-address/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OriginAllowList::Parse(c.setting).Allows(c.url), c.allowed)
            << "setting \"" << c.setting << "\", frame " << c.url;
    }
}

TEST(OriginAllowList, SettingInTheRegistryStore) {
    struct Case {
        const char* name;
        const char16_t* value;  // null: no value
        const char* storeFile;  // written over the store when not null
        const char* allowedUrl;
        const char* refusedUrl;
        const char* refusedLocalUrl;
    };
    // The interface's folder is /inst/UI; other local files are not its pages.
    const Case cases[] = {
        {"missing: the interface's own pages", nullptr, nullptr, "file:///inst/UI/a.html", "http://127.0.0.1:9/",
         "file:///inst/other.html"},
        {"set", u"http://127.0.0.1:9", nullptr, "http://127.0.0.1:9/a", "file:///inst/UI/a.html", "file:///tmp/a.html"},
        {"empty: nothing", u"", nullptr, nullptr, "file:///inst/UI/a.html", "file:///tmp/a.html"},
        {"damaged store: the interface's own pages", nullptr, "\x01garbage\n[[[\n", "file:///inst/UI/a.html",
         "http://127.0.0.1:9/", "file:///tmp/a.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::TempDir folder;
        RegistryStore store(folder.path());
        if (c.value) {
            ASSERT_EQ(store.SetString(RegistryRoot::CurrentUser, velmora::webhelper::kSettingsKey,
                                      velmora::webhelper::kAllowedOriginsValue, c.value),
                      velmora::platform::RegStatus::Ok);
        }
        if (c.storeFile) velmora::testing::WriteFile(folder / "HKEY_CURRENT_USER.reg", c.storeFile);
        const OriginAllowList list = OriginAllowList::FromSettings(store, "/inst/UI");
        if (c.allowedUrl) {
            EXPECT_TRUE(list.Allows(c.allowedUrl));
        }
        EXPECT_FALSE(list.Allows(c.refusedUrl));
        EXPECT_FALSE(list.Allows(c.refusedLocalUrl));
    }
}

}  // namespace
