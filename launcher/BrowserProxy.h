// The HTTP proxy that the user's default web browser is set to use, for the
// internet connection test.
//
// DiscoverBrowserProxy works out the default browser (FindDefaultBrowser),
// logs "Default browser: %s" and then, by the browser's bare program name
// compared ignoring case: "iexplore" and "chrome" use the system proxy,
// "opera" its "opera?.ini", "firefox" its default profile's "prefs.js"; any
// other browser is logged as unknown and found with no proxy. A proxy text is
// "host:port" as the browser stores it; empty means none.
//
// Profiles live in the user's application data (the context's appData):
//   Opera    <appData>/Opera/Opera/profile/opera?.ini ("Use HTTP=", "HTTP server=")
//   Firefox  <appData>/Mozilla/Firefox/profiles.ini (sections; "Default",
//            "IsRelative", "Path"), else the first "*.default" folder under
//            <appData>/Mozilla/Firefox/Profiles; then "<profile>/prefs.js"
//            ("network.proxy.http" and "network.proxy.http_port")
// A profile path is kept as the browser writes it (with "\" for "/") and
// becomes a path of this system where it is opened.
//
// The default browser is the program that opens a web page: a temporary page
// with a unique name is made in the temporary folder (so the folder is known
// to take files), the desktop's default application for "text/html" is looked
// up in the mimeapps.list files and its desktop entry's Exec= program is
// taken; the page is deleted again. The name is the program's file name
// without folder and without a trailing ".exe" (any case).
//
// Sound behaviour on bad input: no profile folder means no proxy (nothing is
// read at the root of the file system); a profile file that is not text
// (a NUL byte, invalid UTF-8) or larger than kMaxProfileFileBytes gives no
// proxy. The text readers (ParseOperaProxy, ParseFirefoxPrefs,
// ParseFirefoxProfiles) take any bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::launcher {

constexpr size_t kMaxProfileFileBytes = 4 * 1024 * 1024;

struct BrowserProxyContext {
    std::filesystem::path appData;  // the user's application data
    std::filesystem::path temp;     // the temporary folder; empty: no default browser
    // mimeapps.list files in the desktop's order of precedence, and the folders of desktop entries.
    std::vector<std::filesystem::path> mimeLists;
    std::vector<std::filesystem::path> applicationFolders;
    std::u16string systemProxy;  // the launcher's system proxy (read at start-up)
    uint16_t language = 9;       // of the log lines
    std::function<void(const std::u16string&)> log;
};

// The context of this user's desktop: application data and temporary folder
// from the known folders, mimeapps.list and desktop entries from the XDG folders.
BrowserProxyContext DesktopBrowserProxyContext(std::u16string systemProxy, uint16_t language,
                                               std::function<void(const std::u16string&)> log);

struct BrowserProxy {
    bool found = false;
    std::u16string proxy;
    bool operator==(const BrowserProxy&) const = default;
};

BrowserProxy DiscoverBrowserProxy(const BrowserProxyContext& context);
// The bare program name of the default browser; empty when none is found.
std::u16string FindDefaultBrowser(const BrowserProxyContext& context);
// The bare program name of a program path ("/usr/bin/firefox", "C:\\x\\IEXPLORE.EXE").
std::u16string BrowserName(std::u16string_view programPath);

BrowserProxy ReadOperaProxy(const std::filesystem::path& appData);
// Always found.
BrowserProxy ReadFirefoxProxy(const std::filesystem::path& appData);
// The default profile folder as the browser writes it (backslashes); empty when none.
std::u16string FindFirefoxProfile(const std::filesystem::path& appData);

// The readers of the files' texts. nullopt: the text is damaged (not UTF-8 text).
std::optional<std::string> ParseOperaProxy(std::string_view ini);
std::optional<std::string> ParseFirefoxPrefs(std::string_view prefs);
struct FirefoxProfileEntry {
    std::string path;  // "Path" as written; empty: the file names no profile
    bool relative = true;
};
std::optional<FirefoxProfileEntry> ParseFirefoxProfiles(std::string_view ini);

}  // namespace velmora::launcher
