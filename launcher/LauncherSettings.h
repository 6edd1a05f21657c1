// The launcher's settings: its keys in the shared "config.txt" (the master)
// and the mirror and fallback under HKEY_CURRENT_USER
// "Software\velmoraLauncher\velmoraLauncher" "Settings".
//
// Load reads the file found by the config-file lookup; when the file does not
// parse, the registry's "UseProxy", "ProxyName", "Resolution", "EnableSound"
// and "RenderType" stand in. A missing EnableProxy reads false, ProxyPort 0
// and SoundVolume 1.0. Save re-reads the file, sets only the launcher's keys
// (every key of the main program keeps its value and place), writes it back
// atomically and mirrors the values to the registry; SoundVolume is rewritten
// only when the file's value says the other on/off state, so a volume the user
// chose in the main program stays.
//
// The crash-dump upload password is a setting (default the built-in value).
// In the file and in the registry it is kept protected as the main program's
// login password is (platform/ProtectedText.h); a clear value found in either is
// still read. When it cannot be protected it is not mirrored at all.
//
// The update key ("UpdatePublicKey") and the size ceiling of a downloaded
// update file ("UpdateFileLimitMB") are read from the registry only, never written.
//
// Proxy names are "host:port"; on save "<scheme>://" prefixes are cut (https
// gives port 443 when none is named) and a name without a port keeps its host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Registry.h"

namespace velmora::launcher {

inline constexpr char16_t kLauncherKey[] = u"Software\\velmoraLauncher\\velmoraLauncher\\Settings";
inline constexpr char16_t kChannelKey[] = u"Software\\Brannock Pty. Ltd.\\Velmora";
inline constexpr char16_t kDefaultCrashServer[] = u"crashdumps.velmora.example";
inline constexpr char16_t kDefaultCrashUser[] = u"crashdumps@velmora.example";
inline constexpr char16_t kDefaultCrashPassword[] = u"Rb3q!Xn8&Ka2";

struct LauncherSettings {
    std::u16string channel;
    std::u16string startPageBase;
    std::u16string patchBase;
    std::u16string manifestUrl;
    std::u16string mainVersion;
    int32_t connectionType = 0;  // 0 system default, 1 direct, 3 proxy
    std::u16string proxyName;
    std::u16string resolution;
    // The display's size, "WxH" (the largest display mode), where it is known: a stored
    // window position is kept on it when the resolution changes.
    std::u16string screen;
    int32_t renderType = 0;  // 0 DirectX9 first, 1 OpenGL first
    bool sound = false;
    bool coreDumps = false;
    std::filesystem::path configPath;
    std::u16string crashServer;
    std::u16string crashUser;
    std::u16string crashPassword;
    std::u16string lastUser;
    // The update server's Ed25519 public key (registry "UpdatePublicKey", PEM or
    // base64; default empty). When set, only a manifest signed with it is used.
    std::u16string updatePublicKey;
    // The most an update file may hold when its answer announces no length
    // (registry DWORD "UpdateFileLimitMB", in MiB; default 2048).
    uint64_t updateFileLimit = uint64_t{2048} << 20;
    // The update server, split from the patch base.
    std::u16string serverHost;
    int32_t serverPort = 0;
};

// What loading and saving need from outside.
struct SettingsContext {
    platform::RegistryStore registry{std::filesystem::path()};
    std::filesystem::path appFolder;  // the launcher's folder (its current folder on Windows)
    // The main program's file version text (empty when unknown).
    std::function<std::u16string()> mainVersion;
    // Shows string `id` with the exclamation icon.
    std::function<void(uint32_t id)> showMessage;
};

// The configuration file (Part of start-up): the internal run's
// "<app>/Data/Config/config.txt", else the user's
// "<appdata>/Velmora/Config/config.txt", copied from the common one when only
// that exists; empty when none is found.
std::filesystem::path GetConfigFilePath(const std::filesystem::path& appFolder);

bool LoadSettings(LauncherSettings& settings, const SettingsContext& context);
void SaveSettings(LauncherSettings& settings, const SettingsContext& context);

// "ProxyServer:ProxyPort" of the file when EnableProxy is true, else empty.
std::u16string GetConfigProxy(const std::filesystem::path& appFolder);

// The browser's (process default) proxy: for a named proxy, the "http=" entry
// or the single entry of its list; empty otherwise. False when it cannot be asked.
bool GetBrowserProxy(std::u16string& proxy);

// Sets the process-wide default proxy from the configuration file (named proxy
// with the same text as bypass list, or direct), filling `systemProxy` first
// when it is empty. False when the option cannot be set.
bool ApplyProxy(const std::filesystem::path& appFolder, std::u16string& systemProxy);

}  // namespace velmora::launcher
