#include "OriginAllowList.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace {

using velmora::platform::RegistryRoot;
using velmora::platform::RegistryStore;
using velmora::webhelper::OriginAllowList;

// Local pages are files of a real tree: "<R>" in a setting or an address stands for its root.
std::string InTree(const std::filesystem::path& root, std::string text) {
    for (size_t at; (at = text.find("<R>")) != std::string::npos;) text.replace(at, 3, root.string());
    return text;
}

void WriteTree(const std::filesystem::path& root) {
    for (const char* file : {"opt/velmora/UI/index.html", "opt/velmora/UI/deeper/page two.html", "opt/velmora/ui/index.html",
                             "opt/velmora/UIevil/index.html", "opt/velmora/secret.html", "home/user/Downloads/page.html",
                             "etc/passwd"})
        velmora::testing::WriteFile(root / file, "<html></html>");
}

TEST(OriginAllowList, AFrameMatchesOnlyByItsOwnOrigin) {
    velmora::testing::TempDir tree;
    WriteTree(tree.path());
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
        {"file://", "file://<R>/opt/velmora/ui/index.html", true},
        {"file://", "http://127.0.0.1/", false},
        // A file address names a folder: only pages inside it pass.
        {"file://<R>/opt/velmora/UI", "file://<R>/opt/velmora/UI/index.html", true},
        {"file://<R>/opt/velmora/UI/", "file://<R>/opt/velmora/UI/deeper/page%20two.html", true},
        {"file://<R>/opt/velmora/UI/", "file://localhost<R>/opt/velmora/UI/index.html", true},
        {"file://<R>/opt/velmora/UI/", "file://<R>/opt/velmora/UIevil/index.html", false},
        {"file://<R>/opt/velmora/UI/", "file://<R>/opt/velmora/UI", false},
        {"file://<R>/opt/velmora/UI/", "file://<R>/opt/velmora/UI/../secret.html", false},
        {"file://<R>/opt/velmora/UI/", "file://<R>/opt/velmora/UI/%2e%2e/secret.html", false},
        {"file://<R>/opt/velmora/UI/", "file://<R>/opt/velmora/UI/a%00/../../../etc/passwd", false},
        {"file://<R>/opt/velmora/UI/", "file://other.host<R>/opt/velmora/UI/index.html", false},
        {"file://<R>/opt/velmora/UI/", "file://<R>/home/user/Downloads/page.html", false},
        {"file://<R>/opt/velmora/UI/", "http://127.0.0.1<R>/opt/velmora/UI/index.html", false},
        // Only a page's canonical path counts: a missing page, "." parts or a
        // folder's link elsewhere do not pass.
        {"file://<R>/opt/velmora/UI/", "file://<R>/opt/velmora/UI/missing.html", false},
        {"file://<R>/opt/velmora/UI/", "file://<R>/opt/velmora/UI/./index.html", false},
        {"http://a.test; file://,http://b.test:81", "http://b.test:81/", true},
        {"http://a.test; file://,http://b.test:81", "http://b.test/", false},
        {"", "file://<R>/opt/velmora/ui/index.html", false},
        {"about:blank data:text/html,x", "about:blank", false},
        {"about:blank data:text/html,x", "data:text/html,x", false},
        {"not-an-address", "http://not-an-address/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OriginAllowList::Parse(InTree(tree.path(), c.setting)).Allows(InTree(tree.path(), c.url)), c.allowed)
            << "setting \"" << c.setting << "\", frame " << c.url;
    }
}

// A link inside the allowed folder, or "<folder>/<link>/../x", leads to a page
// outside it: that page is not the folder's. A link to a page inside it is, and
// so is the folder reached through a link of its own (the setting names it so).
TEST(OriginAllowList, LinksInTheFolderLeadNoPageOutsideIn) {
    velmora::testing::TempDir tree;
    WriteTree(tree.path());
    const auto ui = tree / "opt/velmora/UI";
    std::filesystem::create_symlink(tree / "home/user/Downloads/page.html", ui / "page.html");
    std::filesystem::create_directory_symlink(tree / "home/user/Downloads", ui / "downloads");
    std::filesystem::create_symlink(ui / "index.html", ui / "start.html");
    std::filesystem::create_directory_symlink(tree / "opt/velmora", tree / "current");
    struct Case {
        const char* setting;
        const char* url;
        bool allowed;
    } cases[] = {
        {"file://<R>/opt/velmora/UI", "file://<R>/opt/velmora/UI/page.html", false},
        {"file://<R>/opt/velmora/UI", "file://<R>/opt/velmora/UI/downloads/page.html", false},
        {"file://<R>/opt/velmora/UI", "file://<R>/opt/velmora/UI/downloads/../secret.html", false},
        {"file://<R>/opt/velmora/UI", "file://<R>/opt/velmora/UI/start.html", false},  // not the path the page is opened by
        {"file://<R>/opt/velmora/UI", "file://<R>/home/user/Downloads/page.html", false},
        {"file://<R>/current/UI", "file://<R>/opt/velmora/UI/index.html", true},
        {"file://<R>/current/UI", "file://<R>/current/UI/index.html", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OriginAllowList::Parse(InTree(tree.path(), c.setting)).Allows(InTree(tree.path(), c.url)), c.allowed)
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
    // The interface's folder is <temp>/inst/UI; other local files are not its pages.
    const Case cases[] = {
        {"missing: the interface's own pages", nullptr, nullptr, "file://<R>/inst/UI/a.html", "http://127.0.0.1:9/",
         "file://<R>/inst/other.html"},
        {"set", u"http://127.0.0.1:9", nullptr, "http://127.0.0.1:9/a", "file://<R>/inst/UI/a.html", "file://<R>/inst/other.html"},
        {"empty: nothing", u"", nullptr, nullptr, "file://<R>/inst/UI/a.html", "file://<R>/inst/other.html"},
        {"damaged store: the interface's own pages", nullptr, "\x01garbage\n[[[\n", "file://<R>/inst/UI/a.html",
         "http://127.0.0.1:9/", "file://<R>/inst/other.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::TempDir folder;
        velmora::testing::WriteFile(folder / "inst/UI/a.html", "<html></html>");
        velmora::testing::WriteFile(folder / "inst/other.html", "<html></html>");
        RegistryStore store(folder.path());
        if (c.value) {
            ASSERT_EQ(store.SetString(RegistryRoot::CurrentUser, velmora::webhelper::kSettingsKey,
                                      velmora::webhelper::kAllowedOriginsValue, c.value),
                      velmora::platform::RegStatus::Ok);
        }
        if (c.storeFile) velmora::testing::WriteFile(folder / "HKEY_CURRENT_USER.reg", c.storeFile);
        const OriginAllowList list = OriginAllowList::FromSettings(store, folder / "inst/UI");
        if (c.allowedUrl) {
            EXPECT_TRUE(list.Allows(InTree(folder.path(), c.allowedUrl)));
        }
        EXPECT_FALSE(list.Allows(InTree(folder.path(), c.refusedUrl)));
        EXPECT_FALSE(list.Allows(InTree(folder.path(), c.refusedLocalUrl)));
    }
}

}  // namespace
