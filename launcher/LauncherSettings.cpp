/*
 * Reads the launcher's settings from config.txt and writes them back, with registry values as
 * mirror and fallback. Loading finds the file, copies its tree into a LauncherSettings, fills
 * several gaps from the registry and mirrors part of the result there; if the file does not parse,
 * a smaller set comes from the registry alone. Saving parses the file again under a lock, changes
 * the launcher's nodes and then updates the registry. The proxy functions need no
 * LauncherSettings: they read the file themselves and set the default proxy from it.
 */
#include "launcher/LauncherSettings.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/ProtectedText.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherAddress.h"
#include "launcher/LauncherStrings.h"
#include "platform/ConfigFile.h"
#include "platform/FileLock.h"
#include "platform/Internet.h"
#include "platform/KnownFolders.h"

namespace velmora::launcher {
namespace {

using platform::RegistryRoot;
using platform::RegStatus;
using Pyx::ConfigData;
using Pyx::PString;

constexpr char16_t kCrashPasswordName[] = u"CrashDumpsUploadPassword";

const ConfigData& Child(const ConfigData& node, const char16_t* name) { return node(PString(name)); }
ConfigData& Make(ConfigData& node, const char16_t* name) { return node(PString(name)); }

std::u16string Text(const ConfigData& node) {
    if (!node) return {};
    return std::u16string(node.ToText().View());
}

bool CanRead(const std::filesystem::path& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::u16string RegString(const SettingsContext& c, const char16_t* name, std::u16string fallback) {
    std::u16string value;
    if (c.registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, name, value) == RegStatus::Ok) return value;
    return fallback;
}

uint32_t RegDword(const SettingsContext& c, const char16_t* name, uint32_t fallback) {
    uint32_t value = 0;
    if (c.registry.GetDword(RegistryRoot::CurrentUser, kLauncherKey, name, value) == RegStatus::Ok) return value;
    return fallback;
}

void SetString(const SettingsContext& c, const char16_t* name, std::u16string_view value) {
    platform::RegistryStore registry = c.registry;
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, name, value);
}

void SetDword(const SettingsContext& c, const char16_t* name, uint32_t value) {
    platform::RegistryStore registry = c.registry;
    registry.SetDword(RegistryRoot::CurrentUser, kLauncherKey, name, value);
}

// A stored password: protected values are opened, clear ones of older files taken as they are.
std::u16string OpenSecret(const std::u16string& stored) {
    if (!velmora::platform::protected_text::IsProtected(stored)) return stored;
    // A value that cannot be opened becomes empty, which makes LoadSettings go on to its next
    // source.
    auto plain = velmora::platform::protected_text::Unprotect(stored, kCrashPasswordName);
    return plain ? *plain : std::u16string();
}

// Used by both loading and saving. If sealing fails, an older password is deleted from the
// registry, so that a later load does not pick up an outdated one.
void MirrorCrashValues(const SettingsContext& c, const LauncherSettings& s) {
    SetString(c, u"CrashDumpsUploadServer", s.crashServer);
    SetString(c, u"CrashDumpsUploadUsername", s.crashUser);
    // Never in the clear: without a usable key the password is not mirrored.
    if (auto sealed = velmora::platform::protected_text::Protect(s.crashPassword, kCrashPasswordName))
        SetString(c, kCrashPasswordName, *sealed);
    else
        platform::RegistryStore(c.registry).DeleteValue(RegistryRoot::CurrentUser, kLauncherKey, kCrashPasswordName);
}

std::u16string Format(const char* format, int a) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, a);
    return Pyx::W(buffer);
}

// Gives host:port, such as proxy:8080. The colon is there even without a server, so the result is
// never empty and GetConfigProxy can use an empty string for no proxy.
std::u16string ProxyText(const ConfigData& online) {
    std::u16string server = Text(Child(online, u"ProxyServer"));
    int port = 0;
    Child(online, u"ProxyPort") >> port;
    return server + u":" + Format("%d", port);
}

// Decimal number at the start of `text` (0 when none).
int32_t Decimal(std::u16string_view text) {
    // WToI needs a terminated string, which a view of the 1024 in 1024x768 is not.
    std::u16string copy(text);
    return Pyx::WToI(copy.c_str());
}

}  // namespace

// Looks in the application folder, then the user's folder, then the common one, and returns an
// empty path if none can be used. The lookup can write: a common file is first copied to the
// user's folder, so that later saves change the user's own copy.
std::filesystem::path GetConfigFilePath(const std::filesystem::path& appFolder) {
    std::filesystem::path internal = appFolder / "Data" / "Config" / "config.txt";
    if (CanRead(internal)) return internal;
    auto common = platform::GetKnownFolder(platform::KnownFolder::CommonAppData);
    auto user = platform::GetKnownFolder(platform::KnownFolder::UserAppData);
    if (!common || !user) return {};
    std::filesystem::path userFile = *user / "Velmora" / "Config" / "config.txt";
    if (CanRead(userFile)) return userFile;
    std::filesystem::path commonFile = *common / "Velmora" / "Config" / "config.txt";
    if (!CanRead(commonFile)) return {};
    std::error_code ec;
    std::filesystem::create_directories(userFile.parent_path(), ec);
    // If the folder could not be created, the copy fails as well, so one test covers both. With
    // copy_options::none an existing user file that could not be read is not overwritten.
    if (!std::filesystem::copy_file(commonFile, userFile, std::filesystem::copy_options::none, ec)) return {};
    return userFile;
}

// Returns false only when no file is found; a file that does not parse still gives true, with
// values from the registry.
bool LoadSettings(LauncherSettings& s, const SettingsContext& c) {
    s.channel.clear();
    if (c.registry.GetString(RegistryRoot::CurrentUser, kChannelKey, u"velmoraChannel", s.channel) != RegStatus::Ok)
        s.channel.clear();
    s.mainVersion = c.mainVersion ? c.mainVersion() : std::u16string();
    s.updatePublicKey = RegString(c, u"UpdatePublicKey", u"");
    // Widened to 64 bits before the shift: 2048 gives 2147483648 bytes, while 4096 would become 0
    // in 32 bits.
    s.updateFileLimit = uint64_t{RegDword(c, u"UpdateFileLimitMB", 2048)} << 20;
    s.configPath = GetConfigFilePath(c.appFolder);
    if (s.configPath.empty()) {
        if (c.showMessage) c.showMessage(str::NoConfigFile);
        return false;
    }
    Pyx::ConfigParser parser;
    std::u16string path = Pyx::W(s.configPath.string());
    if (parser.Parse(path.c_str()) == 0 && parser.GetConfig()) {
        const ConfigData& app = Child(*parser.GetConfig(), u"ApplicationConfig");
        const ConfigData& online = Child(app, u"OnlineConfig");
        const ConfigData& render = Child(app, u"RenderConfig");
        const ConfigData& general = Child(app, u"GeneralConfig");

        bool enableProxy = false;
        Child(online, u"EnableProxy") >> enableProxy;
        if (enableProxy) {
            s.connectionType = platform::kInternetAccessProxy;
        } else {
            s.connectionType = static_cast<int32_t>(RegDword(c, u"UseProxy", 0));
            // The file has the last word on the proxy: a proxy mode left in the registry by an
            // earlier run does not bring it back.
            if (s.connectionType == platform::kInternetAccessProxy) s.connectionType = 0;
        }
        s.proxyName = ProxyText(online);

        s.startPageBase = Text(Child(online, u"KVRLauncherURL"));
        s.patchBase = Text(Child(online, u"KVRLauncherPatch"));
        SplitServerUrl(s.patchBase, s.serverHost, s.serverPort);
        // Joined without a separator, as DownloadPatch does with file names, so patchBase must end
        // in its own slash. Version 1.2 gives KVRLauncher_1.2.xml.
        s.manifestUrl = s.patchBase + u"KVRLauncher_" + s.mainVersion + u".xml";

        s.crashServer = Text(Child(online, u"CrashDumpsUploadServer"));
        if (s.crashServer.empty()) s.crashServer = RegString(c, u"CrashDumpsUploadServer", kDefaultCrashServer);
        s.crashUser = Text(Child(online, u"CrashDumpsUploadUsername"));
        if (s.crashUser.empty()) s.crashUser = RegString(c, u"CrashDumpsUploadUsername", kDefaultCrashUser);
        // The file comes first, then the registry, then the default. The last test is needed
        // because a registry value that exists but cannot be opened still leaves the password
        // empty.
        s.crashPassword = OpenSecret(Text(Child(online, kCrashPasswordName)));
        if (s.crashPassword.empty()) s.crashPassword = OpenSecret(RegString(c, kCrashPasswordName, kDefaultCrashPassword));
        if (s.crashPassword.empty()) s.crashPassword = kDefaultCrashPassword;

        const ConfigData& size = Child(render, u"WindowSize");
        const int* numbers = size.GetIntArray();
        if (numbers && size.GetKind() == ConfigData::KindIntArray && size.GetArrayCount() == 2 && numbers[0] >= 1 &&
            numbers[1] >= 1)
            s.resolution = Format("%d", numbers[0]) + u"x" + Format("%d", numbers[1]);
        else
            s.resolution = u"1024x768";
        std::u16string api = Text(Child(render, u"RenderAPI"));
        // rfind with position 0 tests the start of the text, so the first API listed decides:
        // OpenGL,DirectX9 gives 1, DirectX9,OpenGL gives 0, and so does an unknown name.
        s.renderType = api.rfind(u"DirectX9", 0) == 0 ? 0 : api.rfind(u"OpenGL", 0) == 0 ? 1 : 0;

        float volume = 1.0f;
        Child(general, u"SoundVolume") >> volume;
        // The same threshold as in SaveSettings; the two must agree, or saving could replace a
        // volume the user had set.
        s.sound = volume >= 0.0001f;
        const ConfigData& dumps = Child(general, u"CoreDumpsUploadNew");
        if (dumps) {
            bool on = true;
            dumps >> on;
            s.coreDumps = on;
        } else {
            s.coreDumps = RegDword(c, u"CoreDumpsUploadNew", 1) != 0;
        }
        s.lastUser = Text(Child(general, u"LastLoggedInUser"));

        SetDword(c, u"UseProxy", static_cast<uint32_t>(s.connectionType));
        SetString(c, u"ProxyName", s.proxyName);
        MirrorCrashValues(c, s);
        SetDword(c, u"CoreDumpsUploadNew", s.coreDumps ? 1 : 0);
        SetString(c, u"LastLoggedInUser", s.lastUser);
    } else {
        // This branch sets these five fields only; the addresses, crash values, dump switch and
        // last user keep what s held before.
        s.connectionType = static_cast<int32_t>(RegDword(c, u"UseProxy", 0));
        s.proxyName = RegString(c, u"ProxyName", u"");
        s.resolution = RegString(c, u"Resolution", u"1024x768");
        s.sound = RegDword(c, u"EnableSound", 0) != 0;
        s.renderType = Pyx::WCompareNoCase(RegString(c, u"RenderType", u"DirectX9"), u"opengl") == 0 ? 1 : 0;
    }
    return true;
}

namespace {

// "WxH" as two numbers; false for any other text.
bool ReadSize(std::u16string_view text, int& width, int& height) {
    const size_t x = text.find(u'x');
    if (x == std::u16string_view::npos) return false;
    // Both outputs may be changed even when the result is false: 1920x sets width to 1920 and
    // height to 0. The caller therefore sets them again after a failure.
    width = Decimal(text.substr(0, x));
    height = Decimal(text.substr(x + 1));
    return width > 0 && height > 0;
}

// The stored window position (left, top, width, height; a zero size: none stored) of a
// window that now has `size`: moved as little as it takes for the window to lie on
// `screen` ("WxH"; unknown: a screen of the window's own size), to its top left where the
// screen is no larger than the window.
void KeepWindowOnScreen(ConfigData& render, const int size[2], std::u16string_view screen) {
    const ConfigData& stored = Child(render, u"WindowPosition");
    const int* numbers = stored.GetIntArray();
    if (!numbers || stored.GetKind() != ConfigData::KindIntArray || stored.GetArrayCount() != 4) return;
    if (numbers[2] == 0 || numbers[3] == 0 || size[0] <= 0 || size[1] <= 0) return;
    int width = size[0], height = size[1];
    if (!ReadSize(screen, width, height)) {
        width = size[0];
        height = size[1];
    }
    // On a 1920x1080 screen a 1280x720 window stored at 900, -20 moves to 640, 0. The inner max
    // keeps the upper bound from going below 0, which clamp does not allow.
    int position[4] = {std::clamp(numbers[0], 0, std::max(0, width - size[0])),
                       std::clamp(numbers[1], 0, std::max(0, height - size[1])), size[0], size[1]};
    Make(render, u"WindowPosition").SetIntArray(position, 4);
}

}  // namespace

// Changes only the launcher's nodes in a freshly parsed tree, so other entries written since the
// load are kept. Without a config file nothing is saved, not even to the registry.
void SaveSettings(LauncherSettings& s, const SettingsContext& c) {
    s.configPath = GetConfigFilePath(c.appFolder);
    if (s.configPath.empty()) {
        if (c.showMessage) c.showMessage(str::NoConfigFile);
        return;
    }
    // The main program changes the same file: hold its update lock from the read to the save.
    auto updateLock = platform::FileLock::Acquire(platform::ConfigLockFile(s.configPath), platform::FileLock::Mode::Exclusive);
    Pyx::ConfigParser parser;
    std::u16string path = Pyx::W(s.configPath.string());
    // Without the lock the file is neither read nor written, but the registry below is still
    // updated.
    bool parsed = updateLock && parser.Parse(path.c_str()) == 0 && parser.GetConfig();
    bool written = false;
    if (parsed) {
        ConfigData& app = Make(*parser.GetConfig(), u"ApplicationConfig");
        ConfigData& online = Make(app, u"OnlineConfig");
        ConfigData& render = Make(app, u"RenderConfig");
        ConfigData& general = Make(app, u"GeneralConfig");

        bool proxy = s.connectionType == platform::kInternetAccessProxy;
        Make(online, u"EnableProxy") << (proxy ? 1 : 0);
        // With the proxy off, the stored server and port are left alone, so they are there when it
        // is turned on again.
        if (proxy) {
            ProxyHostPort split = SplitProxyName(s.proxyName);
            Make(online, u"ProxyServer") << PString(std::u16string_view(split.host));
            Make(online, u"ProxyPort") << static_cast<int>(split.port);
        }
        Make(online, u"KVRLauncherURL") << PString(std::u16string_view(s.startPageBase));
        Make(online, u"KVRLauncherPatch") << PString(std::u16string_view(s.patchBase));
        Make(render, u"RenderAPI") << PString(s.renderType == 1 ? u"OpenGL,DirectX9" : u"DirectX9,OpenGL");
        size_t x = s.resolution.find(u'x');
        // 1280x720 gives {1280, 720}. Text without an x gives height 0; KeepWindowOnScreen then
        // leaves the position alone, and the next load falls back to 1024x768.
        int size[2] = {Decimal(std::u16string_view(s.resolution).substr(0, x)),
                       x == std::u16string::npos ? 0 : Decimal(std::u16string_view(s.resolution).substr(x + 1))};
        Make(render, u"WindowSize").SetIntArray(size, 2);
        KeepWindowOnScreen(render, size, s.screen);
        // The volume is kept when it already says the chosen on/off state.
        const ConfigData& volumeNode = Child(general, u"SoundVolume");
        float volume = 0.0f;
        volumeNode >> volume;
        // With sound on, 0.3 stays 0.3 but 0 becomes 1; with sound off, 0.3 becomes 0.
        if (!volumeNode || (volume >= 0.0001f) != s.sound) Make(general, u"SoundVolume") << (s.sound ? 1.0f : 0.0f);
        Make(general, u"CoreDumpsUploadNew") << (s.coreDumps ? 1 : 0);
        written = parser.Save(path.c_str());
    }
    SetString(c, u"KVRLauncherUrl", s.startPageBase);
    SetString(c, u"KVRLauncherIni", s.patchBase);
    SetDword(c, u"UseProxy", static_cast<uint32_t>(s.connectionType));
    SetString(c, u"ProxyName", s.proxyName);
    MirrorCrashValues(c, s);
    SetDword(c, u"CoreDumpsUploadNew", s.coreDumps ? 1 : 0);
    // Written when the tree was changed but could not be saved. LoadSettings reads these three
    // names only in its registry branch.
    if (parsed && !written) {
        SetString(c, u"Resolution", s.resolution);
        SetDword(c, u"EnableSound", s.sound ? 1 : 0);
        if (s.renderType == 0 || s.renderType == 1) SetString(c, u"RenderType", s.renderType == 1 ? u"OpenGL" : u"DirectX9");
    }
}

// Reads the file afresh, so it does not depend on LoadSettings having run. An empty result means
// no file, a file that does not parse, or a proxy that is switched off.
std::u16string GetConfigProxy(const std::filesystem::path& appFolder) {
    std::filesystem::path file = GetConfigFilePath(appFolder);
    if (file.empty()) return {};
    Pyx::ConfigParser parser;
    std::u16string path = Pyx::W(file.string());
    if (parser.Parse(path.c_str()) != 0 || !parser.GetConfig()) return {};
    const ConfigData& online = Child(Child(*parser.GetConfig(), u"ApplicationConfig"), u"OnlineConfig");
    bool enabled = false;
    Child(online, u"EnableProxy") >> enabled;
    if (!enabled) return {};
    return ProxyText(online);
}

bool GetBrowserProxy(std::u16string& proxy) {
    platform::ProxyOption option = platform::GetDefaultProxy();
    proxy.clear();
    if (option.accessType != 3 && option.accessType != 4) return true;
    const std::u16string list = Pyx::AsciiLower(std::u16string_view(Pyx::W(option.proxyList)));
    // From http=a:80 https=b:81 this takes a:80. A list without = or spaces is taken whole;
    // anything else, such as a:80 b:81, leaves proxy empty.
    if (size_t at = list.find(u"http="); at != std::u16string::npos) {
        std::u16string rest = list.substr(at + 5);
        proxy = rest.substr(0, rest.find(u' '));
    } else if (list.find(u'=') == std::u16string::npos && list.find(u' ') == std::u16string::npos) {
        proxy = list;
    }
    return true;
}

// Sets the default proxy from the config file, or a direct connection if the file enables none.
// systemProxy only reports what was found and is not applied; a value already in it is kept.
bool ApplyProxy(const std::filesystem::path& appFolder, std::u16string& systemProxy) {
    std::u16string text = GetConfigProxy(appFolder);
    // Must come before SetDefaultProxy, or this would read back the proxy set here.
    if (systemProxy.empty() && !GetBrowserProxy(systemProxy)) systemProxy.clear();
    platform::ProxyOption option;
    if (!text.empty()) option = {platform::kInternetAccessProxy, Pyx::N(text), Pyx::N(text)};
    else option = {platform::kInternetAccessDirect, "", ""};
    return platform::SetDefaultProxy(option).ok();
}

}  // namespace velmora::launcher
