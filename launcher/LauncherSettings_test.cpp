/*
 * Exercises loading, saving and proxy set-up of the launcher's settings against real files and
 * registry values kept in per-test folders. A typical case writes a configuration file, loads it,
 * changes fields and saves, then checks the result by a second route: parsing the file afresh or
 * reading the registry directly. The tables run many small variations through that same path.
 * Since a load also writes the registry mirror, state passes from one load to the next within a
 * test, and the order of steps matters. The proxy test goes further and sends requests through
 * loopback servers to see which way they travel.
 */
#include "launcher/LauncherSettings.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/ProtectedText.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxConfig_testing.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Internet.h"
#include "testing/LoopbackHttp.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

using platform::RegistryRoot;

// Read and copied into the user's folder before use, so saves change the copy and the source stays
// as it is for the next test.
const std::filesystem::path kFixture = std::filesystem::path(LAUNCHER_TESTDATA_DIR) / "config.txt";

// Member order matters: context is built from registry and folders, so both must be declared
// before it. The context has its own RegistryStore object, yet the helpers here see what the
// launcher code wrote through it, because both reach the same stored values.
struct SettingsFixture : ::testing::Test {
    velmora::testing::ScopedFolders folders;
    platform::RegistryStore registry = *platform::RegistryStore::Default();
    std::vector<uint32_t> messages;
    // The fixed version text ends up in the manifest's name, which is why the tests expect
    // "KVRLauncher_5.0.0.5038.xml". The second callback records the ids instead of showing
    // anything, so a test can check which messages came and in what order.
    SettingsContext context{registry, folders.app(), [] { return std::u16string(u"5.0.0.5038"); },
                            [this](uint32_t id) { messages.push_back(id); }};

    // The place the lookup uses when there is no internal run's file under the app folder.
    std::filesystem::path UserConfig() const { return folders.appData() / "Velmora" / "Config" / "config.txt"; }
    // Replaces the whole file, so a table row starts from its own text and not from what the row
    // before it saved.
    void PutConfig(const std::string& text) {
        std::filesystem::create_directories(UserConfig().parent_path());
        velmora::testing::WriteFile(UserConfig(), text);
    }
    void PutFixture() { PutConfig(velmora::testing::ReadFile(kFixture)); }
    // The process-wide proxy that ApplyProxy set goes back to the user's Internet settings, as at
    // the start, for the tests after this one in the same process.
    void TearDown() override { platform::SetDefaultProxy({platform::kInternetAccessDefault, "", ""}); }
    // Any status but Ok gives "<missing>", so a failed read and an absent value look the same to a
    // test.
    std::u16string RegText(const char16_t* name) {
        std::u16string v;
        return registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, name, v) == platform::RegStatus::Ok ? v : u"<missing>";
    }
    int64_t RegNumber(const char16_t* name) {
        uint32_t v = 0;
        return registry.GetDword(RegistryRoot::CurrentUser, kLauncherKey, name, v) == platform::RegStatus::Ok ? v : -1;
    }
    // The tree of a configuration file as text, with or without the launcher's keys.
    static std::string Dump(const std::filesystem::path& file, bool withoutLauncherKeys) {
        // The tree belongs to the parser and app refers into it, so the parser has to live until
        // the dump is made. The removals below touch only this tree in memory; the file keeps its
        // keys.
        Pyx::ConfigParser parser;
        EXPECT_EQ(parser.Parse(Pyx::W(file.string()).c_str()), 0);
        Pyx::ConfigData& app = (*parser.GetConfig())(Pyx::PString(u"ApplicationConfig"));
        if (withoutLauncherKeys) {
            // These keys may differ after a save. A key not listed here stays in the dump, so a
            // save that changed it would fail the before-and-after comparison in the round trip.
            for (auto [section, key] : {std::pair{u"OnlineConfig", u"EnableProxy"}, {u"OnlineConfig", u"ProxyServer"},
                                        {u"OnlineConfig", u"ProxyPort"}, {u"OnlineConfig", u"KVRLauncherURL"},
                                        {u"OnlineConfig", u"KVRLauncherPatch"}, {u"RenderConfig", u"RenderAPI"},
                                        {u"RenderConfig", u"WindowSize"}, {u"GeneralConfig", u"SoundVolume"},
                                        {u"GeneralConfig", u"CoreDumpsUploadNew"}})
                app(Pyx::PString(section)).Remove(Pyx::PString(key), 0);
        }
        return Pyx::testing::DumpTree(app);
    }
};

TEST_F(SettingsFixture, RoundTripKeepsTheMainProgramsKeys) {
    PutFixture();
    LauncherSettings s;
    ASSERT_TRUE(LoadSettings(s, context));
    EXPECT_EQ(s.configPath, UserConfig());
    EXPECT_EQ(s.connectionType, 0);
    // The name and port are read even though the proxy is off, so the user's entry is still there
    // when it is switched on again.
    EXPECT_EQ(s.proxyName, u"proxy.example.net:3128");
    EXPECT_EQ(s.startPageBase, u"http://start.example/launcher/start.html");
    EXPECT_EQ(s.patchBase, u"http://updates.example:8080/patches/");
    EXPECT_EQ(s.manifestUrl, u"http://updates.example:8080/patches/KVRLauncher_5.0.0.5038.xml");
    EXPECT_EQ(s.serverHost, u"updates.example");
    EXPECT_EQ(s.serverPort, 8080);
    EXPECT_EQ(s.crashServer, u"dumps.example");
    EXPECT_EQ(s.crashUser, kDefaultCrashUser);
    EXPECT_EQ(s.crashPassword, kDefaultCrashPassword);
    EXPECT_EQ(s.resolution, u"1280x1024");
    EXPECT_EQ(s.renderType, 1);
    EXPECT_TRUE(s.sound);
    EXPECT_FALSE(s.coreDumps);
    EXPECT_EQ(s.lastUser, u"ann");
    // The mirror after a load; the password never in the clear.
    EXPECT_EQ(RegNumber(u"UseProxy"), 0);
    EXPECT_EQ(RegText(u"ProxyName"), u"proxy.example.net:3128");
    EXPECT_EQ(RegText(u"LastLoggedInUser"), u"ann");
    EXPECT_EQ(RegNumber(u"CoreDumpsUploadNew"), 0);
    std::u16string sealed = RegText(u"CrashDumpsUploadPassword");
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // value begins with the protection prefix.
    EXPECT_EQ(sealed.rfind(u"aesgcm1:", 0), 0u);
    EXPECT_EQ(sealed.find(kDefaultCrashPassword), std::u16string::npos);

    // Taken after the load and before the save, so a difference later can come only from the save.
    std::string before = Dump(UserConfig(), true);
    s.connectionType = 3;
    // The saved form loses the scheme and its capitals: this text loads again as
    // "proxy.example:8080".
    s.proxyName = u"HTTP://Proxy.Example:8080";
    s.resolution = u"1600x1200";
    s.renderType = 0;
    s.coreDumps = true;
    s.startPageBase = u"http://start.example/new.html";
    SaveSettings(s, context);
    EXPECT_EQ(Dump(UserConfig(), true), before);  // every other key as it was

    // A fresh object, so that the values checked below must come from the saved file and not from
    // fields left over in s.
    LauncherSettings again;
    ASSERT_TRUE(LoadSettings(again, context));
    EXPECT_EQ(again.connectionType, 3);
    EXPECT_EQ(again.proxyName, u"proxy.example:8080");
    EXPECT_EQ(again.resolution, u"1600x1200");
    EXPECT_EQ(again.renderType, 0);
    EXPECT_TRUE(again.coreDumps);
    EXPECT_EQ(again.startPageBase, u"http://start.example/new.html");
    // The registry names are not the file's: the patch base is mirrored as "KVRLauncherIni", while
    // the file's key is "KVRLauncherPatch".
    EXPECT_EQ(RegText(u"KVRLauncherUrl"), u"http://start.example/new.html");
    EXPECT_EQ(RegText(u"KVRLauncherIni"), u"http://updates.example:8080/patches/");
    std::string text = velmora::testing::ReadFile(UserConfig());
    // FF FE is the byte order mark of little-endian UTF-16, which a saved file starts with.
    EXPECT_EQ(text.substr(0, 2), "\xFF\xFE");

    // The volume the user chose stays while sound stays on; off writes 0.
    auto volume = [&] {
        // Parses the file anew at each call, so it reports what the latest save wrote.
        Pyx::ConfigParser parser;
        parser.Parse(Pyx::W(UserConfig().string()).c_str());
        return static_cast<float>((*parser.GetConfig())(Pyx::PString(u"ApplicationConfig"))(Pyx::PString(u"GeneralConfig"))(
            Pyx::PString(u"SoundVolume")));
    };
    EXPECT_FLOAT_EQ(volume(), 0.6f);
    again.sound = false;
    SaveSettings(again, context);
    EXPECT_FLOAT_EQ(volume(), 0.0f);
    // The file now says 0, which disagrees with sound being on, so the save writes 1.0. The
    // earlier 0.6 was overwritten by the step before and does not come back.
    again.sound = true;
    SaveSettings(again, context);
    EXPECT_FLOAT_EQ(volume(), 1.0f);
}

TEST_F(SettingsFixture, LoadTable) {
    struct Case {
        const char* name;
        // The text placed inside the braces of the OnlineConfig, RenderConfig and GeneralConfig
        // sections; an empty string leaves the section there without keys.
        std::string online, render, general;
        int useProxy;  // registry "UseProxy", -1 missing
        // A true EnableProxy gives 3 whatever the registry says: "proxy on" has 1 there and still
        // reads 3. Otherwise the registry decides between 0 and 1, since the file has only on and
        // off; a 3 there contradicts the file and reads 0, as does a missing value.
        int connectionType;
        // ":0" is an empty server joined with the default port 0. WindowSize counts only as two
        // numbers, neither of them zero, so "800", "1,2,3" and "0, 768" all fall back to 1024x768.
        std::u16string proxyName, resolution;
        // The match is case-sensitive: "OpenGL" gives 1, while "opengl,DirectX9" gives 0.
        int renderType;
        // Sound is on when the volume is above a tiny threshold: 0.00005 is taken as silent, 0.5
        // as on, and a missing volume reads 1.0 and so is on. Core dumps are on unless the file
        // turns them off.
        bool sound, coreDumps;
    } cases[] = {
        {"all missing", "", "", "", -1, 0, u":0", u"1024x768", 0, true, true},
        {"proxy on", "EnableProxy = 1; ProxyServer = p; ProxyPort = 1;", "", "", 1, 3, u"p:1", u"1024x768", 0, true, true},
        {"proxy text true", "EnableProxy = \"TRUE\";", "", "", -1, 3, u":0", u"1024x768", 0, true, true},
        {"registry 3 reads 0", "EnableProxy = 0;", "", "", 3, 0, u":0", u"1024x768", 0, true, true},
        {"registry 1 stays", "", "", "", 1, 1, u":0", u"1024x768", 0, true, true},
        {"one number", "", "WindowSize = 800;", "", -1, 0, u":0", u"1024x768", 0, true, true},
        {"three numbers", "", "WindowSize = 1,2,3;", "", -1, 0, u":0", u"1024x768", 0, true, true},
        {"a zero", "", "WindowSize = 0, 768;", "", -1, 0, u":0", u"1024x768", 0, true, true},
        {"opengl", "", "RenderAPI = OpenGL;", "", -1, 0, u":0", u"1024x768", 1, true, true},
        {"case counts", "", "RenderAPI = \"opengl,DirectX9\";", "", -1, 0, u":0", u"1024x768", 0, true, true},
        {"quiet", "", "", "SoundVolume = 0.00005;", -1, 0, u":0", u"1024x768", 0, false, true},
        {"half", "", "", "SoundVolume = 0.5; CoreDumpsUploadNew = \"0\";", -1, 0, u":0", u"1024x768", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The load of the row before mirrored its connection type here. Without the delete, a row
        // that expects the value to be missing would read that one.
        registry.DeleteValue(RegistryRoot::CurrentUser, kLauncherKey, u"UseProxy");
        if (c.useProxy >= 0) registry.SetDword(RegistryRoot::CurrentUser, kLauncherKey, u"UseProxy", c.useProxy);
        PutConfig("version 1.00\nApplicationConfig\n{\n OnlineConfig { " + c.online + " }\n RenderConfig { " + c.render +
                  " }\n GeneralConfig { " + c.general + " }\n}\n");
        LauncherSettings s;
        ASSERT_TRUE(LoadSettings(s, context));
        EXPECT_EQ(s.connectionType, c.connectionType);
        EXPECT_EQ(s.proxyName, c.proxyName);
        EXPECT_EQ(s.resolution, c.resolution);
        EXPECT_EQ(s.renderType, c.renderType);
        EXPECT_EQ(s.sound, c.sound);
        EXPECT_EQ(s.coreDumps, c.coreDumps);
        // No row names a start page or patch base, so the manifest address is the bare file name
        // with nothing before it.
        EXPECT_EQ(s.startPageBase, u"");
        EXPECT_EQ(s.manifestUrl, u"KVRLauncher_5.0.0.5038.xml");
    }
}

// A new window size keeps the window's stored place only where the window still lies on
// the display there; a place the user never stored stays unstored.
TEST_F(SettingsFixture, ANewWindowSizeKeepsTheStoredPlaceOnTheDisplay) {
    struct Case {
        const char* name;
        std::string stored;  // WindowPosition
        // Each coordinate is held between 0 and the screen's size less the window's. With a
        // 1280x1024 window on 1600x1200, x = 900 becomes 1600 - 1280 = 320 and y = 400 becomes
        // 1200 - 1024 = 176; -50 and -20 become 0.
        std::u16string resolution, screen;
        // Left, top, width and height, the last two taken from the new resolution. Four zeros mean
        // that no place was stored, and they stay zeros.
        std::string saved;
    } cases[] = {
        {"the display's own size: at its top left", "0, 128, 1024, 768", u"1280x1024", u"1280x1024", "0,0,1280,1024"},
        {"past the right edge", "900, 40, 1024, 768", u"1280x1024", u"1600x1200", "320,40,1280,1024"},
        {"past the bottom edge", "10, 400, 1024, 768", u"1280x1024", u"1600x1200", "10,176,1280,1024"},
        {"off the left and top edges", "-50, -20, 1024, 768", u"1280x800", u"1600x1200", "0,0,1280,800"},
        {"still on the display", "100, 50, 1024, 768", u"1280x800", u"1600x1200", "100,50,1280,800"},
        {"the display unknown: at the top left", "100, 50, 1024, 768", u"1280x800", u"", "0,0,1280,800"},
        {"no place stored", "0, 0, 0, 0", u"1280x1024", u"1280x1024", "0,0,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting size differs from the resolution in every row, so each save really is a
        // change of size.
        PutConfig("version 1.00\nApplicationConfig\n{\n RenderConfig { WindowSize = 1024, 768; WindowPosition = " +
                  c.stored + "; }\n}\n");
        LauncherSettings s;
        ASSERT_TRUE(LoadSettings(s, context));
        s.resolution = c.resolution;
        s.screen = c.screen;
        SaveSettings(s, context);
        Pyx::ConfigParser parser;
        ASSERT_EQ(parser.Parse(Pyx::W(UserConfig().string()).c_str()), 0);
        const Pyx::ConfigData& place =
            (*parser.GetConfig())(Pyx::PString(u"ApplicationConfig"))(Pyx::PString(u"RenderConfig"))(Pyx::PString(u"WindowPosition"));
        // Must hold before the four numbers are read through the pointer below; a failure here
        // ends the test instead of reading past a shorter array.
        ASSERT_EQ(place.GetArrayCount(), 4);
        const int* n = place.GetIntArray();
        EXPECT_EQ(std::to_string(n[0]) + "," + std::to_string(n[1]) + "," + std::to_string(n[2]) + "," + std::to_string(n[3]),
                  c.saved);
    }
}

TEST_F(SettingsFixture, SavedProxyTable) {
    struct Case {
        int type;
        std::u16string name;
        std::string server;  // "<kept>": the file's value stays
        int port;
        int enabled;
    } cases[] = {
        {3, u"HTTP://Proxy.Example:8080", "proxy.example", 8080, 1},
        {3, u"https://secure.example", "secure.example", 443, 1},
        {3, u"plain.example", "plain.example", 0, 1},
        {1, u"ignored:1", "<kept>", 3128, 0},
        {0, u"", "<kept>", 3128, 0},
    };
    for (const auto& c : cases) {
        // Puts the original server and port back, which the "<kept>" rows rely on after earlier
        // rows have saved others.
        PutFixture();
        LauncherSettings s;
        ASSERT_TRUE(LoadSettings(s, context));
        s.connectionType = c.type;
        s.proxyName = c.name;
        SaveSettings(s, context);
        Pyx::ConfigParser parser;
        ASSERT_EQ(parser.Parse(Pyx::W(UserConfig().string()).c_str()), 0);
        const Pyx::ConfigData& online =
            (*parser.GetConfig())(Pyx::PString(u"ApplicationConfig"))(Pyx::PString(u"OnlineConfig"));
        std::string server = Pyx::N(online(Pyx::PString(u"ProxyServer")).ToText().View());
        EXPECT_EQ(server, c.server == "<kept>" ? "proxy.example.net" : c.server);
        EXPECT_EQ(static_cast<int>(online(Pyx::PString(u"ProxyPort"))), c.port);
        EXPECT_EQ(static_cast<int>(online(Pyx::PString(u"EnableProxy"))), c.enabled);
        // The file stores 0 for both the system default and a direct connection; the registry
        // keeps the full type, and a later load tells them apart by it.
        EXPECT_EQ(RegNumber(u"UseProxy"), c.type);
        // The registry gets the name as it was typed, with scheme and capitals, and also for the
        // types that leave the file's server alone.
        EXPECT_EQ(RegText(u"ProxyName"), c.name);
    }
}

TEST_F(SettingsFixture, DamagedOrMissingFile) {
    // No file: string 30 on load and save, load fails, nothing written.
    LauncherSettings s;
    EXPECT_FALSE(LoadSettings(s, context));
    SaveSettings(s, context);
    EXPECT_EQ(messages, (std::vector<uint32_t>{30, 30}));
    EXPECT_EQ(RegText(u"KVRLauncherUrl"), u"<missing>");

    // A file that does not parse: the registry stands in; save writes only the registry.
    PutConfig("version 1.00\nApplicationConfig { OnlineConfig { EnableProxy = ");
    registry.SetDword(RegistryRoot::CurrentUser, kLauncherKey, u"UseProxy", 3);
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"ProxyName", u"reg:1");
    // Capitals select OpenGL here, unlike in the file, where the spelling has to match.
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"RenderType", u"OPENGL");
    registry.SetDword(RegistryRoot::CurrentUser, kLauncherKey, u"EnableSound", 1);
    s = LauncherSettings{};
    // Set beforehand to show that a load which falls back to the registry leaves this field alone,
    // so the save below can mirror it.
    s.startPageBase = u"kept";
    ASSERT_TRUE(LoadSettings(s, context));
    EXPECT_EQ(s.connectionType, 3);
    EXPECT_EQ(s.proxyName, u"reg:1");
    // No "Resolution" was put in the registry, so the default size is used.
    EXPECT_EQ(s.resolution, u"1024x768");
    EXPECT_EQ(s.renderType, 1);
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.startPageBase, u"kept");
    // Kept to compare byte for byte: a save must not replace a file it could not parse, as that
    // would lose the main program's keys.
    std::string damaged = velmora::testing::ReadFile(UserConfig());
    s.resolution = u"1600x1200";
    SaveSettings(s, context);
    EXPECT_EQ(velmora::testing::ReadFile(UserConfig()), damaged);
    EXPECT_EQ(RegText(u"KVRLauncherUrl"), u"kept");
    EXPECT_EQ(RegText(u"Resolution"), u"<missing>");
}

TEST_F(SettingsFixture, ConfigFileLookup) {
    EXPECT_EQ(GetConfigFilePath(folders.app()), std::filesystem::path());
    // The common file is copied for the user.
    std::filesystem::path common = folders.commonAppData() / "Velmora" / "Config" / "config.txt";
    std::filesystem::create_directories(common.parent_path());
    velmora::testing::WriteFile(common, "common");
    EXPECT_EQ(GetConfigFilePath(folders.app()), UserConfig());
    EXPECT_EQ(velmora::testing::ReadFile(UserConfig()), "common");
    // Different text from the common file, so the next lookup shows that the copy is made only
    // when the user has no file yet.
    velmora::testing::WriteFile(UserConfig(), "mine");
    EXPECT_EQ(GetConfigFilePath(folders.app()), UserConfig());
    EXPECT_EQ(velmora::testing::ReadFile(UserConfig()), "mine");
    // An internal run's file comes first.
    std::filesystem::path internal = folders.app() / "Data" / "Config" / "config.txt";
    std::filesystem::create_directories(internal.parent_path());
    // The user's and the common file both still exist, so the result below shows precedence and
    // not mere absence of the others.
    velmora::testing::WriteFile(internal, "internal");
    EXPECT_EQ(GetConfigFilePath(folders.app()), internal);
}

TEST_F(SettingsFixture, CrashPasswordIsProtectedAtRest) {
    // A protected value in the file opens; a clear one of an older file is read too.
    auto sealed = velmora::platform::protected_text::Protect(u"file-secret", u"CrashDumpsUploadPassword");
    ASSERT_TRUE(sealed);
    PutConfig("version 1.00\nApplicationConfig { OnlineConfig { CrashDumpsUploadPassword = \"" + Pyx::N(*sealed) +
              "\"; } }\n");
    LauncherSettings s;
    ASSERT_TRUE(LoadSettings(s, context));
    EXPECT_EQ(s.crashPassword, u"file-secret");
    PutConfig("version 1.00\nApplicationConfig { OnlineConfig { CrashDumpsUploadPassword = clear; } }\n");
    ASSERT_TRUE(LoadSettings(s, context));
    EXPECT_EQ(s.crashPassword, u"clear");
    // The registry's mirror opens back; a clear registry value is read as well.
    PutConfig("version 1.00\nApplicationConfig { OnlineConfig { } }\n");
    ASSERT_TRUE(LoadSettings(s, context));
    EXPECT_EQ(s.crashPassword, u"clear");
    // Differs from what s already holds, so the next load can yield it only by reading the
    // registry.
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"CrashDumpsUploadPassword", u"older");
    ASSERT_TRUE(LoadSettings(s, context));
    EXPECT_EQ(s.crashPassword, u"older");
    // The load mirrors the password again, so the clear text does not remain in the registry.
    EXPECT_NE(RegText(u"CrashDumpsUploadPassword"), u"older");
}

// The proxy of the configuration file carries the launcher's traffic.
TEST_F(SettingsFixture, AppliedProxyCarriesRequests) {
    velmora::testing::LoopbackHttp service([](httplib::Server& s) {
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content("page", "text/plain"); });
    });
    // Atomic because the proxy's handler counts on a server thread while the test reads the count.
    // It is declared before the proxy so that it outlives the handler that refers to it.
    std::atomic<int> proxied{0};
    velmora::testing::LoopbackHttp proxy([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            ++proxied;
            auto slash = req.target.find('/', req.target.find("://") + 3);
            httplib::Client client(req.target.substr(0, slash));
            auto answer = client.Get(req.target.substr(slash));
            // The added word marks an answer that came through the proxy; the service alone sends
            // just "page".
            res.set_content(answer ? "proxied " + answer->body : "failed", "text/plain");
        });
    });
    PutConfig("version 1.00\nApplicationConfig { OnlineConfig { EnableProxy = 1; ProxyServer = \"127.0.0.1\"; ProxyPort = " +
              std::to_string(proxy.port()) + "; } }\n");
    // The browser's proxy before: the user's Internet settings.
    registry.SetDword(RegistryRoot::CurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                      u"ProxyEnable", 1);
    // A list with an entry per protocol: the "http=" one is picked whatever its capitals, and its
    // host is lowered, giving "sys.example:81".
    registry.SetString(RegistryRoot::CurrentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                       u"ProxyServer", u"HTTP=Sys.Example:81 ftp=f:1");
    // Starts empty so that ApplyProxy fills it before it replaces the default. Asked afterwards,
    // the browser's proxy is already the one from the file, as the check on browser shows.
    std::u16string system;
    ASSERT_TRUE(ApplyProxy(folders.app(), system));
    EXPECT_EQ(system, u"sys.example:81");
    std::u16string browser;
    ASSERT_TRUE(GetBrowserProxy(browser));
    EXPECT_EQ(browser, u"127.0.0.1:" + Pyx::W(std::to_string(proxy.port())));

    // The options name no proxy, so the session's route comes from the process-wide default set
    // above.
    platform::InternetSession::Options options;
    options.agent = "velmoraLauncher";
    options.accessType = 0;
    auto session = platform::InternetSession::Create(options);
    ASSERT_TRUE(session);
    auto file = (*session)->OpenUrl(service.url("/page", "localhost"));
    ASSERT_TRUE(file) << file.status().message;
    EXPECT_EQ(*(*file)->ReadAll(), "proxied page");
    EXPECT_EQ(proxied, 1);

    // Proxy off in the file: direct again.
    PutConfig("version 1.00\nApplicationConfig { OnlineConfig { EnableProxy = 0; } }\n");
    ASSERT_TRUE(ApplyProxy(folders.app(), system));
    // The same session as before, so a change of the default also reaches sessions that are
    // already open.
    EXPECT_EQ(*(*(*session)->OpenUrl(service.url("/page", "localhost")))->ReadAll(), "page");
    // Still 1: the second request did not pass through the proxy.
    EXPECT_EQ(proxied, 1);
}

}  // namespace
}  // namespace velmora::launcher
