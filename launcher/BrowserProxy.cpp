/*
 * Finds the HTTP proxy set in the user's default browser without starting that browser.
 * DesktopBrowserProxyContext gathers the folders, list files and log function;
 * DiscoverBrowserProxy follows them from the text/html default to a desktop entry, from there to a
 * program name, and picks the proxy source by that name. The Read functions open the files and
 * hand whole texts to the Parse functions, which touch no file. Failures travel as empty strings,
 * nullopt or found == false, and no state is kept between calls: all input comes through the
 * context or the application data path.
 */
#include "launcher/BrowserProxy.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "Pyx/PyxBasis/PyxString.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"
#include "launcher/LauncherStrings.h"
#include "platform/KnownFolders.h"
#include "platform/PathText.h"

namespace velmora::launcher {
namespace {

// Ids for LoadLangString. Format passes the browser's name for both, though only the first text
// has a place for it.
constexpr uint32_t kDefaultBrowserLine = 90;  // "Default browser: %s"
constexpr uint32_t kUnknownBrowserLine = 91;  // "Cannot find proxy settings for your browser"

// Windows file-name patterns of one '*' or '?' (ASCII case ignored).
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // The whole name must be used up with the pattern: "opera?.ini" does not match
    // "opera6.ini.bak".
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        // Tries each length for the star, from nothing to the whole rest of the name. "*.default"
        // meets "k3j9.default" at skip 4. Each further star in a pattern multiplies the tries, so
        // this suits short patterns.
        for (size_t skip = 0; skip <= name.size(); ++skip)
            if (MatchesPattern(name.substr(skip), pattern.substr(1))) return true;
        return false;
    }
    // Also guards name[0] below. A '?' needs a character of its own, so "opera?.ini" takes
    // "opera6.ini" but not "opera.ini".
    if (name.empty()) return false;
    if (pattern[0] != '?' && Pyx::AsciiLower(pattern[0]) != Pyx::AsciiLower(name[0])) return false;
    return MatchesPattern(name.substr(1), pattern.substr(1));
}

// The first entry of `folder` (in name order) matching `pattern`; empty when none.
std::string FirstMatch(const std::filesystem::path& folder, std::string_view pattern) {
    std::vector<std::string> names;
    // With the error code, a missing or unreadable folder ends the loop instead of throwing, and
    // the result is then empty.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (MatchesPattern(it->path().filename().string(), pattern)) names.push_back(it->path().filename().string());
    if (names.empty()) return {};
    // Directory iteration has no fixed order; taking the smallest name gives the same choice on
    // each run.
    return *std::min_element(names.begin(), names.end());
}

// The whole file, or nullopt when it cannot be read or is too large to be a profile file.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[8192];
    // The last, partly filled read fails but still delivers bytes, hence the gcount test. A file
    // of 10000 bytes comes as 8192, then 1808, then nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after each block, so an oversized file is given up at most one buffer past the
        // limit. A file of exactly the limit is still accepted.
        if (text.size() > kMaxProfileFileBytes) return std::nullopt;
    }
    return text;
}

// Text as the files are read: no NUL byte and valid UTF-8.
bool IsText(std::string_view text) {
    // NUL needs its own test: it is valid UTF-8 and would survive the round trip below.
    if (text.find('\0') != std::string_view::npos) return false;
    // Bytes that do not come back unchanged from UTF-16 were not well-formed UTF-8.
    return Pyx::Utf16ToUtf8(Pyx::Utf8ToUtf16(text)) == text;
}

// The lines of a text file read in text mode: without their line ends ("\n", "\r\n").
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b"; a final line end adds no empty line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Needed before the removal below: npos + 1 wraps to 0, and the loop would never advance.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Gives an empty view where substr would throw for a start past the end.
std::string_view After(std::string_view s, size_t at) { return at <= s.size() ? s.substr(at) : std::string_view(); }

std::u16string Format(uint16_t language, uint32_t id, const std::u16string& argument) {
    std::u16string format = LoadLangString(language, id);
    Pyx::String text;
    // When formatting yields nothing or fails, the language text is returned as loaded, so the log
    // still gets a line.
    if (text.Setf(format.c_str(), argument.c_str()) <= 0) return format;
    return std::u16string(text.View());
}

// The first desktop entry the mimeapps.list files name as the default for `mime`.
std::string DefaultApplication(const BrowserProxyContext& context, std::string_view mime) {
    // The order of the lists is their precedence: the search stops at the first id that has a
    // desktop entry. An unreadable list is passed over.
    for (const auto& list : context.mimeLists) {
        auto text = ReadSmallFile(list);
        if (!text) continue;
        bool defaults = false;
        for (std::string_view line : Lines(*text)) {
            if (!line.empty() && line[0] == '[') {
                // Other sections, such as "[Added Associations]", can hold lines for the same type
                // that do not name the default.
                defaults = line == "[Default Applications]";
                continue;
            }
            size_t eq = line.find('=');
            if (!defaults || eq == std::string_view::npos || line.substr(0, eq) != mime) continue;
            std::string_view ids = line.substr(eq + 1);
            // The value is a list separated by ';'. For "gone.desktop;firefox.desktop" the first
            // id has no file in any folder, so the second is tried. If none fits, later lines and
            // lists get their turn.
            while (!ids.empty()) {
                size_t semi = ids.find(';');
                std::string id(ids.substr(0, semi));
                for (const auto& folder : context.applicationFolders)
                    if (!id.empty() && std::filesystem::is_regular_file(folder / id)) return (folder / id).string();
                if (semi == std::string_view::npos) break;
                ids.remove_prefix(semi + 1);
            }
        }
    }
    return {};
}

// The program of a desktop entry: the first word of its Exec= line (quotes removed).
std::string ExecProgram(const std::filesystem::path& entry) {
    auto text = ReadSmallFile(entry);
    if (!text) return {};
    // Only Exec= lines of the main section count; sections for extra actions can have their own.
    bool main = false;
    for (std::string_view line : Lines(*text)) {
        if (!line.empty() && line[0] == '[') {
            main = line == "[Desktop Entry]";
            continue;
        }
        if (!main || line.substr(0, 5) != "Exec=") continue;
        std::string_view exec = line.substr(5);
        // For a value of blanks alone find_first_not_of gives npos, which min cuts down to the
        // length, leaving an empty program.
        exec.remove_prefix(std::min(exec.find_first_not_of(' '), exec.size()));
        if (!exec.empty() && exec[0] == '"') {
            // Quotes keep a path with blanks whole. In "ab" with its quotes the closing one is at
            // 3, so the length is 3 - 1 = 2. Without a closing quote the rest of the line is
            // taken.
            size_t close = exec.find('"', 1);
            return std::string(exec.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        }
        // Arguments are dropped: "/usr/bin/firefox %u" gives "/usr/bin/firefox".
        return std::string(exec.substr(0, exec.find(' ')));
    }
    return {};
}

}  // namespace

// The order in which the lists and folders are added matters, since DefaultApplication takes the
// first hit.
BrowserProxyContext DesktopBrowserProxyContext(std::u16string systemProxy, uint16_t language,
                                               std::function<void(const std::u16string&)> log) {
    BrowserProxyContext context;
    // A folder that is not known stays an empty path, which the functions below test for before
    // they use it.
    if (auto appData = platform::GetKnownFolder(platform::KnownFolder::UserAppData)) context.appData = *appData;
    if (auto temp = platform::GetKnownFolder(platform::KnownFolder::Temp)) context.temp = *temp;
    auto env = [](const char* name, const std::string& fallback) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset and gets the fallback.
        return std::string(value && *value ? value : fallback);
    };
    auto split = [](const std::string& list) {
        std::vector<std::filesystem::path> out;
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            std::string part = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // Empty parts are left out: "/a::/b:" gives "/a" and "/b". An empty path would
            // otherwise mean the current directory.
            if (!part.empty()) out.emplace_back(part);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return out;
    };
    std::string home = env("HOME", "/");
    std::filesystem::path configHome = env("XDG_CONFIG_HOME", home + "/.config");
    std::filesystem::path dataHome = env("XDG_DATA_HOME", home + "/.local/share");
    // The user's own configuration comes first, so it overrides the system-wide lists added after
    // it.
    context.mimeLists.push_back(configHome / "mimeapps.list");
    for (const auto& dir : split(env("XDG_CONFIG_DIRS", "/etc/xdg"))) context.mimeLists.push_back(dir / "mimeapps.list");
    context.mimeLists.push_back(dataHome / "applications" / "mimeapps.list");
    // The user's entries come before the system's, so a local entry hides a system one of the same
    // id.
    context.applicationFolders.push_back(dataHome / "applications");
    for (const auto& dir : split(env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) {
        context.mimeLists.push_back(dir / "applications" / "mimeapps.list");
        context.mimeLists.push_back(dir / "applications" / "defaults.list");
        context.applicationFolders.push_back(dir / "applications");
    }
    context.systemProxy = std::move(systemProxy);
    context.language = language;
    context.log = std::move(log);
    return context;
}

std::u16string BrowserName(std::u16string_view programPath) {
    // Both separators count, whichever system the path was written for.
    size_t slash = programPath.find_last_of(u"\\/");
    std::u16string name(slash == std::u16string_view::npos ? programPath : programPath.substr(slash + 1));
    // The size test keeps the subtraction from wrapping on names shorter than four characters. The
    // case of the rest is kept: "IEXPLORE.EXE" becomes "IEXPLORE".
    if (name.size() >= 4 && Pyx::EqualNoCase(Pyx::N(name.substr(name.size() - 4)), ".exe")) name.resize(name.size() - 4);
    return name;
}

std::u16string FindDefaultBrowser(const BrowserProxyContext& context) {
    if (context.temp.empty()) return {};
    // A page of our own shows that the temporary folder takes files; its unique name keeps
    // other programs' files (and a second launcher's page) out of the way.
    std::string page;
    // The page is only created, never opened in a browser: the lookup below goes by MIME type
    // alone. Mode 0600 limits it to this user.
    const int fd = Pyx::CreateUniqueFile((context.temp / "test_html_kvr-").string(), ".htm", 0600, page);
    if (fd < 0) return {};
    ::close(fd);
    // From here to the unlink there is no return, so the page is removed whether or not a program
    // is found.
    std::string entry = DefaultApplication(context, "text/html");
    std::string program = entry.empty() ? std::string() : ExecProgram(entry);
    ::unlink(page.c_str());
    if (program.empty()) return {};
    return BrowserName(Pyx::W(program));
}

BrowserProxy DiscoverBrowserProxy(const BrowserProxyContext& context) {
    std::u16string browser = FindDefaultBrowser(context);
    // Without a browser nothing is logged and found stays false.
    if (browser.empty()) return {};
    auto log = [&](const std::u16string& line) {
        // Calling an empty std::function throws, so a context without a log is allowed here.
        if (context.log) context.log(line);
    };
    log(Format(context.language, kDefaultBrowserLine, browser));
    std::string name = Pyx::N(browser);
    // Found is true even when the system proxy is empty: the source is known and says there is
    // none.
    if (Pyx::EqualNoCase(name, "iexplore") || Pyx::EqualNoCase(name, "chrome")) return {true, context.systemProxy};
    if (Pyx::EqualNoCase(name, "opera")) return ReadOperaProxy(context.appData);
    if (Pyx::EqualNoCase(name, "firefox")) return ReadFirefoxProxy(context.appData);
    log(Format(context.language, kUnknownBrowserLine, browser));
    return {true, {}};
}

std::optional<std::string> ParseOperaProxy(std::string_view ini) {
    if (!IsText(ini)) return std::nullopt;
    // Both settings are collected first and joined after the loop, so their order in the file does
    // not matter. A later line replaces an earlier one.
    bool use = false;
    std::string proxy;
    for (std::string_view line : Lines(ini)) {
        constexpr std::string_view kServer = "HTTP server=";
        if (line.find("Use HTTP=") != std::string_view::npos) {
            use = line.find('1', 1) != std::string_view::npos;
        } else if (size_t at = line.find(kServer); at != std::string_view::npos) {
            proxy = std::string(line.substr(at + kServer.size()));
        }
    }
    // A server that is switched off gives an empty text, not nullopt, which is kept for damaged
    // input.
    return use ? proxy : std::string();
}

BrowserProxy ReadOperaProxy(const std::filesystem::path& appData) {
    if (appData.empty()) return {};
    std::filesystem::path folder = appData / "Opera" / "Opera" / "profile";
    std::string name = FirstMatch(folder, "opera?.ini");
    // Without an ini file the result is not found. Once a file exists it counts as found, even if
    // its text cannot be used.
    if (name.empty()) return {};
    auto text = ReadSmallFile(folder / name);
    auto proxy = text ? ParseOperaProxy(*text) : std::nullopt;
    return {true, proxy ? Pyx::W(*proxy) : std::u16string()};
}

std::optional<std::string> ParseFirefoxPrefs(std::string_view prefs) {
    if (!IsText(prefs)) return std::nullopt;
    std::string host, port;
    constexpr std::string_view kPort = "network.proxy.http_port";
    constexpr std::string_view kHost = "network.proxy.http";
    for (std::string_view line : Lines(prefs)) {
        // The port key is tested first because the host key is its beginning: a port line would
        // also match kHost.
        if (size_t k = line.find(kPort); k != std::string_view::npos) {
            // The key, its closing quote, the comma and one blank come before the value.
            size_t v = k + kPort.size() + 3;
            // In a line ending in "http_port\", 8080);" v stands on the first 8 and paren four
            // further, giving "8080". The length tests cover lines cut short after the key.
            size_t paren = v <= line.size() ? line.find(')', v) : std::string_view::npos;
            size_t blank = v <= line.size() ? line.find(' ', v) : std::string_view::npos;
            size_t end = (blank == std::string_view::npos || (paren != std::string_view::npos && blank < paren)) ? paren : blank;
            port = end != std::string_view::npos && end >= v ? std::string(line.substr(v, end - v)) : std::string();
        } else if (size_t k = line.find(kHost); k != std::string_view::npos) {
            // Skips the key's closing quote and the comma, so that the next quote found is the one
            // opening the value.
            size_t open = k + kHost.size() + 2 <= line.size() ? line.find('"', k + kHost.size() + 2) : std::string_view::npos;
            size_t close = open != std::string_view::npos ? line.find('"', open + 1) : std::string_view::npos;
            // A value without both quotes empties the host, even one set by an earlier line.
            host = open != std::string_view::npos && close != std::string_view::npos && open > 0
                       ? std::string(line.substr(open + 1, close - open - 1))
                       : std::string();
        }
    }
    // A host or a port alone is no usable proxy.
    return !host.empty() && !port.empty() ? host + ":" + port : std::string();
}

BrowserProxy ReadFirefoxProxy(const std::filesystem::path& appData) {
    std::u16string profile = FindFirefoxProfile(appData);
    // Without a profile folder there is nothing to read (never a "prefs.js" at the root).
    if (profile.empty()) return {true, {}};
    auto text = ReadSmallFile(platform::OsPath(profile + u"\\prefs.js"));
    auto proxy = text ? ParseFirefoxPrefs(*text) : std::nullopt;
    return {true, proxy ? Pyx::W(*proxy) : std::u16string()};
}

std::optional<FirefoxProfileEntry> ParseFirefoxProfiles(std::string_view ini) {
    if (!IsText(ini)) return std::nullopt;
    bool skipping = false, isDefault = false, taken = false;
    std::map<std::string, std::string> section;
    FirefoxProfileEntry entry;
    // Turns the section collected so far into the result. A missing IsRelative counts as relative.
    auto take = [&] {
        taken = true;
        auto relative = section.find("IsRelative");
        entry.relative = relative == section.end() || relative->second.find('1') != std::string::npos;
        auto path = section.find("Path");
        entry.path = path == section.end() ? std::string() : path->second;
    };
    for (std::string_view line : Lines(ini)) {
        if (line.find("[General]") != std::string_view::npos) {
            skipping = true;
            continue;
        }
        if (skipping) {
            // Drops what was collected, so a profile followed by lines of another kind of section
            // is not taken at the end.
            section.clear();
            if (line.find('[') != std::string_view::npos && line.find("Profile") != std::string_view::npos) skipping = false;
            continue;
        }
        if (line.find('[') != std::string_view::npos) {
            // A header ends the section before it; only now are all keys of the default profile
            // known.
            if (isDefault) {
                take();
                break;
            }
            // The keys of the previous profile must not mix with those of the new one.
            if (line.find("Profile") != std::string_view::npos) section.clear();
            else skipping = true;
            continue;
        }
        if (size_t eq = line.find('='); eq != std::string_view::npos) {
            std::string key(line.substr(0, eq));
            // The key marks the section in any case of letters; "Path" and "IsRelative" are looked
            // up exactly as spelled.
            if (Pyx::EqualNoCase(key, "Default")) isDefault = true;
            section[key] = std::string(After(line, eq + 1));
        }
    }
    // At the end the section last read counts, marked default or not.
    if (!taken && !section.empty()) take();
    return entry;
}

std::u16string FindFirefoxProfile(const std::filesystem::path& appData) {
    if (appData.empty()) return {};
    std::u16string firefox = Pyx::W(appData.string()) + u"\\Mozilla\\Firefox\\";
    std::u16string result;
    auto text = ReadSmallFile(appData / "Mozilla" / "Firefox" / "profiles.ini");
    auto entry = text ? ParseFirefoxProfiles(*text) : std::nullopt;
    // An absolute path stands alone; a relative one is put under the Firefox folder.
    if (entry && !entry->path.empty()) result = (entry->relative ? firefox : std::u16string()) + Pyx::W(entry->path);
    // Reached when profiles.ini is missing, damaged or names no path.
    if (result.empty()) {
        std::string name = FirstMatch(appData / "Mozilla" / "Firefox" / "Profiles", "*.default");
        if (!name.empty()) result = firefox + u"Profiles\\" + Pyx::W(name);
    }
    // Covers the application data part too, which has this system's slashes, so the result has one
    // kind of separator.
    std::replace(result.begin(), result.end(), u'/', u'\\');
    return result;
}

}  // namespace velmora::launcher
