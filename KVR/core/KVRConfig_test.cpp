/*
 * Tests the settings object against real files: a test writes a config.txt through the Program
 * fixture, runs Init on a KVRConfig, and checks the options record, or saves and parses the file
 * again. Table rows turn the fields of interest into one string, so several values are compared at
 * once. Besides reading and conversion the tests cover what a save must leave alone, where the
 * window fields come from, the protection of the login password, and the proxy taken from the
 * registry. A save writes only after a successful Init with a task, so the two are called in that
 * order.
 */
#include "KVR/core/KVRConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <regex>
#include <span>
#include <sstream>
#include <vector>

#include "KVR/core/KVRMainWindow.h"
#include "KVR/core/KVRProgram_testing.h"
#include "platform/ProtectedText.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxConfigWriter.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "standins/KVRCore/KVRMeasureUnitsTranslator.h"

namespace {

using kvr_testing::Program;
using velmora::platform::RegistryRoot;
using velmora::platform::RegistryStore;
using velmora::testing::ReadFile;

// Marks a null string visibly, so that it cannot pass for an empty one in a comparison.
std::string N(const Pyx::PString& s) { return s.IsNull() ? "<null>" : Pyx::Utf16ToUtf8(s.View()); }
std::string B(bool b) { return b ? "true" : "false"; }
template <class T>
std::string S(T v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

using Getter = std::function<std::string(const KVRConfig&)>;
// Wraps an expression over c, the settings object, and o, its options record, in a lambda without
// captures. The cast to void quiets the unused-variable warning for rows that only ask c. The
// macro takes one argument, so a bare comma in the expression has to stand inside parentheses.
#define FIELD(expr) [](const KVRConfig& c) { const KVROptions& o = c.GetOptions(); (void)o; return expr; }

// One "config.txt" body (the inside of ApplicationConfig), read by a fresh KVRConfig.
struct ReadCase {
    // The text may be empty: then the root section stands there without keys and the row checks
    // defaults.
    const char* body;
    Getter get;
    std::string expected;
};

// The unit translator's default, source and destination units.
std::string Units(const KVRConfig&) {
    // The translator is a single shared object and not a part of the settings, so a row has to ask
    // it right after its own Init. The digits come in this order: "101" is default unit 1, source
    // unit 0, destination unit 1.
    auto* u = KVRMeasureUnitsTranslator::GetInstance();
    return S(u->GetDefaultUnit()) + S(u->GetDefaultSrcUnit()) + S(u->GetDefaultDestUnit());
}

std::string DynContent(const KVRConfig& c) {
    std::string all;
    const auto& list = c.GetOptions().DynContentRestrictions;
    // Each entry ends with a semicolon, so the text shows order, count and empty entries.
    for (uint32_t i = 0; i < list.GetCount(); ++i) all += N(list[i]) + ";";
    return all;
}

void CheckReads(Program& program, std::span<const ReadCase> cases) {
    for (const ReadCase& c : cases) {
        program.WriteConfig(std::string("ApplicationConfig {\n") + c.body + "\n}\n");
        // A new object for each row: a missing key keeps the field's value, so a reused one would
        // carry the previous row's settings into the next.
        KVRConfig config;
        ASSERT_TRUE(config.Init(program.task.get())) << c.body;
        EXPECT_EQ(c.get(config), c.expected) << c.body;
    }
}

// Each expected text is the printed fields in the row's order. In the first row
// "0-1true1.75Australia" is UserID 0, LoginID -1, EnableOnline true, HeadHeight 1.75 and the
// default territory; in the third "30" is WallVisibility 3 and an untouched FurnitureVisibility 0.
TEST(KVRConfig, ReadRules) {
    Program program;
    // Some results are derived. NumStarts = -1 lands in an unsigned 32-bit field as 4294967295.
    // AutoSavePeriod 298.5 becomes 0 with AutoSave off, while 299 is kept with AutoSave on.
    // Performance 7 ends as 2, 3 stays 3, and an explicit OptimizeFor wins over it. WindowPosition
    // takes its width and height from WindowSize, 800 by 600 becoming 1280 by 768, but in the row
    // where its own width is 0 it stays 0 by 600. Repeated content restrictions are dropped, and
    // the territory address is appended if it is not listed already.
    const ReadCase cases[] = {
        // Missing keys and sections keep the defaults.
        {"", FIELD(S(o.UserID) + S(o.LoginID) + B(o.EnableOnline) + S(o.HeadHeight) + N(o.Territory)), "0-1true1.75Australia"},
        {"", FIELD(S(o.WallVisibility) + S(o.FurnitureVisibility) + B(o.MeasurementsVisible)), "10true"},
        {"VisibilityAndEditingConfig { WallVisibility = 3; }", FIELD(S(o.WallVisibility) + S(o.FurnitureVisibility)), "30"},
        // Values of another kind follow the tree's conversions.
        {"UserConfig { UserID = 42; }", FIELD(S(o.UserID) + S(c.GetUserID())), "4242"},
        {"UserConfig { UserID = \"17\"; }", FIELD(S(o.UserID)), "17"},
        {"UserConfig { UserID = 2.9; }", FIELD(S(o.UserID)), "2"},
        {"UserConfig { UserID = abc; }", FIELD(S(o.UserID)), "0"},
        {"GeneralConfig { HeadHeight = 2; }", FIELD(S(o.HeadHeight)), "2"},
        {"GeneralConfig { HeadHeight = \"1.5\"; }", FIELD(S(o.HeadHeight)), "1.5"},
        {"GeneralConfig { Territory = 12; }", FIELD(N(o.Territory)), "12"},
        {"GeneralConfig { NumStarts = -1; }", FIELD(S(o.NumStarts)), "4294967295"},
        // Bool texts: "1" and "true" in any case, a non-zero number; no value reads false;
        // an array leaves the field.
        {"OnlineConfig { EnableOnline = True; }", FIELD(B(o.EnableOnline)), "true"},
        {"OnlineConfig { EnableOnline = TRUE; }", FIELD(B(o.EnableOnline)), "true"},
        {"OnlineConfig { EnableOnline = \"1\"; }", FIELD(B(o.EnableOnline)), "true"},
        {"OnlineConfig { EnableOnline = 5; }", FIELD(B(o.EnableOnline)), "true"},
        {"OnlineConfig { EnableOnline = False; }", FIELD(B(o.EnableOnline)), "false"},
        {"OnlineConfig { EnableOnline = yes; }", FIELD(B(o.EnableOnline)), "false"},
        {"OnlineConfig { EnableOnline = \"2\"; }", FIELD(B(o.EnableOnline)), "false"},
        {"OnlineConfig { EnableOnline = 0; }", FIELD(B(o.EnableOnline)), "false"},
        {"OnlineConfig { EnableOnline = 0; CheckUpdateAtStartUp = 0; RestartOnUpdate = 0; }",
         FIELD(B(c.GetEnableOnline()) + B(c.GetCheckUpdateAtStartUp()) + B(c.GetRestartOnUpdate())),
         "falsefalsefalse"},
        {"", FIELD(B(c.GetEnableOnline()) + B(c.GetCheckUpdateAtStartUp()) + B(c.GetRestartOnUpdate())),
         "truetruetrue"},
        {"OnlineConfig { EnableOnline = ; }", FIELD(B(o.EnableOnline)), "false"},
        {"GeneralConfig { SmoothCamera = 1, 2; }", FIELD(B(o.SmoothCamera)), "false"},
        // Rules after reading.
        {"GeneralConfig { AutoSavePeriod = 298.5; }", FIELD(S(o.AutoSavePeriod) + B(o.AutoSave)), "0false"},
        {"GeneralConfig { AutoSavePeriod = 299; }", FIELD(S(o.AutoSavePeriod) + B(o.AutoSave)), "299true"},
        {"GeneralConfig { UseOrthoPlanCamera = False; }", FIELD(B(c.GetOrthographicOverhead())), "false"},
        {"GeneralConfig { Units = 1; }",
         Units,
         "101"},
        {"GeneralConfig { Units = 2; }",
         Units,
         "000"},
        {"RenderConfig { Performance = 7; }", FIELD(S(o.OptimizeFor)), "2"},
        {"RenderConfig { Performance = 3; }", FIELD(S(o.OptimizeFor)), "3"},
        {"RenderConfig { Performance = 3; OptimizeFor = 0; }", FIELD(S(o.OptimizeFor)), "0"},
        {"RenderConfig { WindowSize = 1280, 768; WindowPosition = 10, 20, 800, 600; }",
         FIELD(S(o.WindowPosition.left) + "," + S(o.WindowPosition.top) + "," + S(o.WindowPosition.width) + "," +
               S(o.WindowPosition.height)),
         "10,20,1280,768"},
        {"RenderConfig { WindowSize = 1280, 768; WindowPosition = 10, 20, 0, 600; }",
         FIELD(S(o.WindowPosition.width) + "," + S(o.WindowPosition.height)), "0,600"},
        {"RenderConfig { ReflectPlane { MinPriority = 3; } }", FIELD(S(o.ReflectPlaneMinPriority) + B(o.ReflectPlaneFilter)), "3true"},
        {"OnlineConfig { DynContentRestrictions = a, b, a; }",
         DynContent,
         "a;b;DEFAULT_KVR_TERRITORY_WEB_URL;"},
        {"OnlineConfig { KVR_TERRITORY_WEB_URL = t; DynContentRestrictions = t, x; }",
         DynContent,
         "t;x;"},
        // Addresses of the old server become the live host.
        {"OnlineConfig { HomePageURL = \"http://www.velmora.example/start?x=1\"; }", FIELD(N(o.HomePageURL)),
         "http://live.velmora.example/start?x=1"},
        {"OnlineConfig { HomePageURL = \"http://other.example/velmora.example\"; }", FIELD(N(o.HomePageURL)),
         "http://other.example/velmora.example"},
        {"OnlineConfig { SOAPService = \"192.0.2.17\"; }", FIELD(std::string(c.GetSOAPService().View())),
         "live.velmora.example"},
        {"OnlineConfig { SOAPSetupService = \"http://www.velmora.example/KVRClient/KVRSetup.asmx\"; }",
         FIELD(std::string(c.GetSOAPSetupService().View())), "http://live.velmora.example/KVRClient/KVRSetup.asmx"},
        {"", FIELD(std::string(c.GetSOAPSetupService().View())), "http://live.velmora.example/KVRClient/KVRSetup.asmx"},
        {"OnlineConfig { DownloadServer = \"http://192.0.2.17/files/\"; }", FIELD(N(c.GetDownloadServer())),
         "http://live.velmora.example/files/"},
        {"", FIELD(N(c.GetDownloadServer()) + "|" + N(c.GetDownloadDir()) + "|" + N(o.GetHomeFileURL)),
         "||http://live.velmora.example/KVRClient/GetHomeFile.aspx"},
        // The database path comes from the folders, whatever the file holds.
        {"DatabaseConfig { CopyToMemory = 1; }", FIELD(B(o.CopyToMemory)), "true"},
        {"", FIELD(N(c.GetDatabaseConnection())), N(KVRTask::GetFolder(FolderDatabase)) + "velmora.db"},
    };
    CheckReads(program, cases);
}

TEST(KVRConfig, DisplayDecidesTheWindowSizeAndTheLowSpecificationFlag) {
    // WindowSize counts only with exactly two numbers. With one, three or a text, the size follows
    // the display instead: 1920 by 1200 gives 1920 by 1080, 1600 by 900 gives 1280 by 768, and
    // 1024 by 768 gives itself. The low-specification flag is the opposite of the display's
    // capability unless forceLowSpecMachine decides: "=0" clears it on an incapable display, and
    // the bare option sets it on a capable one.
    struct Case {
        const char* body;
        uint32_t width, height;
        bool capable;
        const char* options;
        std::string expected;  // window size, then lowSpecMachine
    } cases[] = {
        {"RenderConfig { WindowSize = 1; }", 1920, 1200, true, "", "1920x1080 false"},
        {"RenderConfig { WindowSize = 1, 2, 3; }", 1600, 900, true, "", "1280x768 false"},
        {"RenderConfig { WindowSize = \"big\"; }", 1024, 768, true, "", "1024x768 false"},
        {"RenderConfig { WindowSize = 800, 600; }", 1920, 1200, true, "", "800x600 false"},
        {"", 1920, 1080, false, "", "1920x1080 true"},
        {"", 1920, 1080, false, "-forceLowSpecMachine=0", "1920x1080 false"},
        {"", 1920, 1080, true, "-forceLowSpecMachine", "1920x1080 true"},
    };
    for (const Case& c : cases) {
        Program program;
        // Display and engine options are set up before Init, which consults them; a new Program
        // per row keeps one row's option out of the next.
        program.SetVideoMode(c.width, c.height);
        program.kernel.GetDisplay()->SetCapable(c.capable);
        program.os.GetOptions().ProcessRaw(Pyx::W(c.options));
        program.WriteConfig(std::string("ApplicationConfig {\n") + c.body + "\n}\n");
        KVRConfig config;
        ASSERT_TRUE(config.Init(program.task.get()));
        const KVROptions& o = config.GetOptions();
        EXPECT_EQ(S(o.WindowSize[0]) + "x" + S(o.WindowSize[1]) + " " + B(o.lowSpecMachine), c.expected) << c.body;
    }
}

TEST(KVRConfig, RoundTripKeepsTheLauncherKeys) {
    Program program;
    program.WriteConfig(R"(ApplicationConfig
{
    OnlineConfig
    {
        KVRLauncherURL = "http://start.example/";
        EnableProxy = 1;
        ProxyServer = proxy.lan;
        ProxyPort = 3128;
        EnableOnline = 0;
        CrashDumpsUploadServer = "ftp.example";
    }
    GeneralConfig
    {
        CoreDumpsUploadNew = 0;
        LastLoggedInUser = "old name";
        SoundVolume = 0.25;
        CameraFOVRatio = 1.25;
    }
    PluginConfig { Something = "kept"; }
}
)");
    KVRConfig config;
    ASSERT_TRUE(config.Init(program.task.get()));
    EXPECT_FALSE(config.GetOptions().EnableOnline);
    // The reference returned by the non-const GetOptions is the live record, so these assignments
    // are what SaveOptions will write.
    config.GetOptions().EnableOnline = true;
    config.GetOptions().TimesWelcomeShown = 4;
    config.GetOptions().RecentHome1 = Pyx::PString(u"C:\\Homes\\Mine.home");
    config.SetUserID(77);
    // The user interface's answers: two are saved, the web-site question is only read.
    config.SetAskUserToOpenWebSite(false);
    config.SetAskUserToSendEmail(false);
    config.SetAskUserToAgreeOnEULA(true);
    // LastLoggedInUser is saved from the task's login name: it is "old name" in the file and "ann"
    // after the save.
    program.task->loginUsername = Pyx::PString(u"ann");
    ASSERT_TRUE(config.SaveOptions());

    Pyx::ConfigParser saved;
    // The saved file is parsed on its own, without KVRConfig, so the checks see the stored texts
    // rather than converted values.
    ASSERT_EQ(saved.Parse(program.ConfigFile().u16string().c_str()), 0);
    const Pyx::ConfigData& app = (*saved.GetConfig())(Pyx::PString(u"ApplicationConfig"));
    const Pyx::ConfigData& online = app(Pyx::PString(u"OnlineConfig"));
    const Pyx::ConfigData& general = app(Pyx::PString(u"GeneralConfig"));
    auto text = [](const Pyx::ConfigData& n, const char16_t* key) { return N(n(Pyx::PString(key)).ToText()); };
    // The launcher's keys and a plug-in's section are as they were, in their places.
    EXPECT_EQ(text(online, u"KVRLauncherURL"), "http://start.example/");
    EXPECT_EQ(text(online, u"ProxyServer"), "proxy.lan");
    EXPECT_EQ(text(online, u"ProxyPort"), "3128");
    EXPECT_EQ(text(online, u"CrashDumpsUploadServer"), "ftp.example");
    EXPECT_EQ(text(general, u"CoreDumpsUploadNew"), "0");
    EXPECT_EQ(text(app(Pyx::PString(u"PluginConfig")), u"Something"), "kept");
    EXPECT_EQ(N(online[0].GetName()), "KVRLauncherURL");
    // Index 4 is where EnableOnline stood before, after the launcher address and the three proxy
    // keys: the save replaces a value in place and does not move the key to the end.
    EXPECT_EQ(N(online[4].GetName()), "EnableOnline");
    // Keys only read are left as the file had them; saved keys carry the new values.
    EXPECT_EQ(text(general, u"CameraFOVRatio"), "1.25");
    EXPECT_EQ(text(general, u"LastLoggedInUser"), "ann");
    // Flags are stored in two spellings, True for some keys and 1 or 0 for others. Reading accepts
    // both, so only the stored texts checked here reveal a change of form.
    EXPECT_EQ(text(general, u"SaveCameraFramesAsTGA"), "True");
    EXPECT_EQ(text(general, u"HeadWave"), "True");
    EXPECT_EQ(text(general, u"ShutDownProperly"), "1");
    EXPECT_EQ(text(online, u"AskUserToSendEmail"), "0");
    EXPECT_EQ(text(general, u"AskUserToAgreeOnEULA"), "1");
    EXPECT_FALSE(online(Pyx::PString(u"AskUserToOpenWebSite")));
    EXPECT_FALSE(app(Pyx::PString(u"DatabaseConfig"))) << "no empty section for keys that are only read";

    KVRConfig again;
    ASSERT_TRUE(again.Init(program.task.get()));
    const KVROptions& o = again.GetOptions();
    EXPECT_TRUE(o.EnableOnline);
    EXPECT_EQ(o.TimesWelcomeShown, 4u);
    EXPECT_EQ(N(o.RecentHome1), "C:\\Homes\\Mine.home");
    EXPECT_EQ(o.UserID, 77);
    EXPECT_FALSE(o.AskUserToSendEmail);
    EXPECT_TRUE(o.AskUserToAgreeOnEULA);
    // Set to false above, but the save does not store it, so the default comes back.
    EXPECT_TRUE(o.AskUserToOpenWebSite);
    EXPECT_EQ(o.SoundVolume, 0.25f);
    EXPECT_TRUE(o.SaveCameraFramesAsTGA);
    EXPECT_EQ(N(o.RenderAPI), "DirectX9,OpenGL");
    EXPECT_EQ(o.DynContentRestrictions.GetCount(), 1u) << "the territory address is not added twice";
}

// Maximized and WindowPosition come from the main window's placement, not from the
// fields: a maximised window is saved where it returns to when it is restored.
TEST(KVRConfig, SaveTakesTheWindowFieldsFromThePlacement) {
    using namespace velmora::platform;
    struct Case {
        const char* what;
        const char16_t* options;  // the engine options
        bool onBus;               // the engine window is the main window on the bus
        std::vector<int> shows;   // shown so, after it was placed at 30, 40
        std::string expected;     // Maximized | WindowPosition | CoverScreen
    } cases[] = {
        {"normal", u"-windowed", true, {}, "False|30,40,1280,768|True"},
        {"maximised: its normal place", u"-windowed", true, {SW_MAXIMIZE}, "True|30,40,1280,768|True"},
        {"minimised", u"-windowed", true, {SW_MINIMIZE}, "False|30,40,1280,768|True"},
        {"maximised and restored", u"-windowed", true, {SW_MAXIMIZE, SW_RESTORE}, "False|30,40,1280,768|True"},
        {"CoverScreen: none of the window", u"-windowed -CoverScreen", true, {SW_MAXIMIZE}, "False|0,0,0,0|True"},
        {"CoverScreen, normal", u"-windowed -CoverScreen", true, {}, "False|0,0,0,0|True"},
        {"no main window: the engine window's area", u"-windowed", false, {}, "False|30,40,1280,768|True"},
    };
    for (const Case& c : cases) {
        Program program;
        program.os.GetOptions().Init(u"Tarnwick", c.options);
        program.WriteConfig("ApplicationConfig { RenderConfig { WindowSize = 1280, 768; Maximized = \"True\"; "
                            "WindowPosition = 5, 6, 7, 8; } }\n");
        WindowBus bus;
        KVRMainWindow window{bus, *program.os.GetWindow()};
        // Without Create the bus has no main window, and the save falls back to the engine
        // window's area.
        if (c.onBus) {
            ASSERT_TRUE(window.Create(u"Velmora").ok());
        }
        // Only the left and top of this area reach the file: the width and height stay 1280 and
        // 768 from WindowSize, not 1000 and 700. It is set before the Show calls, so 30, 40 is the
        // normal place a maximised window returns to.
        program.kernel.GetDisplay()->SetWindowArea(Pyx::Rect{30, 40, 1000, 700});
        for (int show : c.shows) {
            ASSERT_TRUE(window.Show(show));
            // A maximised window covers the desktop.
            if (show == SW_MAXIMIZE) program.kernel.GetDisplay()->SetWindowArea(Pyx::Rect{0, 0, 1920, 1080});
        }
        KVRConfig config;
        ASSERT_TRUE(config.Init(program.task.get())) << c.what;
        // These two fields are given values that differ from the placement: if the save used them,
        // a row would show 1, 2, 3, 4. CoverScreen is the opposite case: it is saved from the
        // field, so every row expects True at the end.
        config.GetOptions().Maximized = false;
        config.GetOptions().WindowPosition = Pyx::Rect{1, 2, 3, 4};
        config.GetOptions().CoverScreen = true;
        ASSERT_TRUE(config.SaveOptions()) << c.what;

        Pyx::ConfigParser saved;
        ASSERT_EQ(saved.Parse(program.ConfigFile().u16string().c_str()), 0);
        const Pyx::ConfigData& render =
            (*saved.GetConfig())(Pyx::PString(u"ApplicationConfig"))(Pyx::PString(u"RenderConfig"));
        Pyx::Rect position;
        render(Pyx::PString(u"WindowPosition")) >> position;
        std::string got = N(render(Pyx::PString(u"Maximized")).ToText()) + "|" + S(position.left) + "," +
                          S(position.top) + "," + S(position.width) + "," + S(position.height) + "|" +
                          N(render(Pyx::PString(u"CoverScreen")).ToText());
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Lines written to the log while the object lives.
class LogCapture {
public:
    LogCapture() {
        for (const char16_t* channel : {u"KVRConfig", u"KVRTask", u"ConfigParserCore", u"ConfigData"})
            Pyx::Log::GetClient(channel)->SetThreshold(Pyx::LogClient::LevelProgress);
        // The callback holds this object's address, so the destructor has to unhook it before the
        // lines go away.
        Pyx::Log::SetConsole([this](std::u16string_view line) { lines_.emplace_back(Pyx::Utf16ToUtf8(line)); });
    }
    ~LogCapture() { Pyx::Log::SetConsole(nullptr); }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

bool HoldsInClear(const std::string& bytes, const std::string& secret) {
    std::u16string wide = Pyx::Utf8ToUtf16(secret);
    // The search covers UTF-8 and the in-memory UTF-16 bytes, two per unit, since the text could
    // appear in either form.
    std::string le(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    return bytes.find(secret) != std::string::npos || bytes.find(le) != std::string::npos;
}

TEST(KVRConfig, PasswordIsNeverInTheClear) {
    // The literal is split after the accented letter because a hex escape takes all the hex digits
    // that follow, and the c of "cret" is one.
    const std::string secret = "Sup3r-S\xC3\xA9" "cret!";  // with a non-ASCII letter
    Program program;
    LogCapture log;
    // A file from before protection: the clear value signs in and is protected at the save.
    program.WriteConfig("ApplicationConfig { UserConfig { LoginUsername = ann; LoginPassword = \"" + secret +
                        "\"; } OnlineConfig { Broken = \"; } }\n");
    KVRConfig broken;
    // The password is readable in this file ahead of the unclosed quote that makes the parse fail,
    // so the error messages get their chance to repeat it; the log is searched at the end.
    EXPECT_FALSE(broken.Init(program.task.get()));
    program.WriteConfig("ApplicationConfig { UserConfig { LoginUsername = ann; LoginPassword = \"" + secret + "\"; } }\n");
    KVRConfig config;
    ASSERT_TRUE(config.Init(program.task.get()));
    EXPECT_EQ(N(config.GetOptions().LoginPassword), secret);
    ASSERT_TRUE(config.SaveOptions());
    std::string saved = ReadFile(program.ConfigFile());
    EXPECT_FALSE(HoldsInClear(saved, secret));
    // The prefix marks the protected form; the pattern allows the writer to put the value in
    // quotes or not.
    EXPECT_TRUE(std::regex_search(program.ReadConfigText(), std::regex("LoginPassword = \"?aesgcm1:")))
        << program.ReadConfigText();

    KVRConfig again;
    ASSERT_TRUE(again.Init(program.task.get()));
    EXPECT_EQ(N(again.GetOptions().LoginPassword), secret);
    ASSERT_TRUE(again.SaveOptions());
    EXPECT_FALSE(HoldsInClear(ReadFile(program.ConfigFile()), secret));

    // A key file that others could read is refused: the password is not stored at all.
    auto key = velmora::platform::protected_text::KeyFilePath();
    ASSERT_TRUE(key);
    ::chmod(key->c_str(), 0644);
    ASSERT_TRUE(again.SaveOptions());
    EXPECT_FALSE(HoldsInClear(ReadFile(program.ConfigFile()), secret));
    // This object holds the password opened, so there is no stored form to carry over. With the
    // key unusable the save still succeeds but writes an empty value rather than the clear text.
    EXPECT_NE(program.ReadConfigText().find("LoginPassword = \"\""), std::string::npos);
    KVRConfig unopened;
    ::chmod(key->c_str(), 0600);
    program.WriteConfig("ApplicationConfig { UserConfig { LoginPassword = \"aesgcm1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"; } }\n");
    ASSERT_TRUE(unopened.Init(program.task.get()));
    // A value that has the protected prefix but does not open leaves the password empty and does
    // not make Init fail.
    EXPECT_EQ(N(unopened.GetOptions().LoginPassword), "");

    // Without any captured line the loop below would pass without checking anything.
    ASSERT_FALSE(log.lines().empty()) << "the failures above are logged";
    for (const std::string& line : log.lines()) EXPECT_FALSE(HoldsInClear(line, secret)) << line;
}

// The stored form of the login password in the saved file.
std::string StoredPassword(Program& program) {
    Pyx::ConfigParser saved;
    // An EXPECT and not an ASSERT: fatal assertions return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(saved.Parse(program.ConfigFile().u16string().c_str()), 0);
    return N((*saved.GetConfig())(Pyx::PString(u"ApplicationConfig"))(Pyx::PString(u"UserConfig"))(
                 Pyx::PString(u"LoginPassword"))
                 .ToText());
}

TEST(KVRConfig, AnUnusableKeyFileKeepsTheStoredPasswordAndTheKey) {
    struct Damage {
        const char* what;
        void (*apply)(const std::filesystem::path& key);
    };
    const Damage damages[] = {
        {"key file open to others", [](const std::filesystem::path& key) { ::chmod(key.c_str(), 0644); }},
        {"key file cut short", [](const std::filesystem::path& key) { std::filesystem::resize_file(key, 7); }},
        {"key folder open to others",
         [](const std::filesystem::path& key) { ::chmod(key.parent_path().c_str(), 0755); }},
    };
    for (const Damage& damage : damages) {
        Program program;
        program.WriteConfig("ApplicationConfig { UserConfig { LoginUsername = ann; LoginPassword = \"pw-1\"; } }\n");
        {
            // Turns the clear password into its protected form while the key is still good.
            KVRConfig first;
            ASSERT_TRUE(first.Init(program.task.get()));
            ASSERT_TRUE(first.SaveOptions());
        }
        std::string stored = StoredPassword(program);
        ASSERT_EQ(stored.rfind("aesgcm1:", 0), 0u) << stored;
        auto key = velmora::platform::protected_text::KeyFilePath();
        ASSERT_TRUE(key);
        damage.apply(*key);
        // Taken after the damage, so the comparison below shows that the damaged key is neither
        // repaired nor replaced.
        std::string keyBytes = ReadFile(*key);
        auto keyMode = std::filesystem::status(*key).permissions();

        // Created before Init, whose notice to the user it records.
        velmora::platform::ScriptedMessageBoxes boxes;
        KVRConfig config;
        ASSERT_TRUE(config.Init(program.task.get())) << damage.what;
        EXPECT_EQ(N(config.GetOptions().LoginPassword), "") << damage.what;
        ASSERT_TRUE(config.SaveOptions());
        EXPECT_EQ(StoredPassword(program), stored) << damage.what << ": written back unchanged";
        // The same object reads and saves a second time: the stored text must survive again, and
        // the notice must not come back, as the object remembers that it has told the user.
        ASSERT_TRUE(config.Init(program.task.get()));
        ASSERT_TRUE(config.SaveOptions());
        EXPECT_EQ(StoredPassword(program), stored) << damage.what;
        ASSERT_EQ(boxes.Shown().size(), 1u) << damage.what << ": the user is told once";
        EXPECT_NE(N(Pyx::PString(boxes.Shown()[0].text.c_str())).find("cannot be opened"), std::string::npos);
        // The key file is never replaced.
        EXPECT_EQ(ReadFile(*key), keyBytes) << damage.what;
        EXPECT_EQ(std::filesystem::status(*key).permissions(), keyMode) << damage.what;
        ::chmod(key->parent_path().c_str(), 0700);
    }
}

TEST(KVRConfig, OtherProgramsKeysThatAreNotUtf8AreKept) {
    Program program;
    // Neither part is valid UTF-8: FC cannot start a character, and C3 needs a continuation byte,
    // which 28 is not. The literal is split because the c after FC would be read as another hex
    // digit.
    const std::string foreign = "C:/Programme/K\xFC" "che \xC3\x28";
    program.WriteConfig("ApplicationConfig { OnlineConfig { LauncherFolder = \"" + foreign + "\"; } }\n");
    KVRConfig config;
    ASSERT_TRUE(config.Init(program.task.get()));
    ASSERT_TRUE(config.SaveOptions());
    Pyx::ConfigParser saved;
    ASSERT_EQ(saved.Parse(program.ConfigFile().u16string().c_str()), 0);
    const Pyx::PString& value = (*saved.GetConfig())(Pyx::PString(u"ApplicationConfig"))(Pyx::PString(u"OnlineConfig"))(
        Pyx::PString(u"LauncherFolder"));
    // Encoding the parsed text must give back the original bytes, so bytes that do not decode have
    // to survive reading, saving and reading again.
    EXPECT_EQ(Pyx::EncodeConfigUtf8(value.View()), foreign);
}

// Without the resource database Init fails and so does the save. Without a task Init succeeds and
// the save reports success, yet the file stays untouched in both cases: writing needs a successful
// Init with a task.
TEST(KVRConfig, SaveWritesOnlyAfterASuccessfulRead) {
    const std::string file = "ApplicationConfig { GeneralConfig { HeadHeight = 1.9; NumStarts = 12; } }\n";
    struct Case {
        const char* what;
        bool configDatabase;
        bool withTask;
        bool initOk;
        bool saveResult;
    } cases[] = {
        {"no Config resource database", false, true, false, false},
        {"no main task (start-up checks)", true, false, true, true},
    };
    for (const Case& c : cases) {
        Program program(c.configDatabase);
        program.WriteConfig(file);
        std::string before = ReadFile(program.ConfigFile());
        KVRConfig config;
        EXPECT_EQ(config.Init(c.withTask ? program.task.get() : nullptr), c.initOk) << c.what;
        // A changed value, so that a save which did write would alter the file.
        config.GetOptions().NumStarts = 99;
        EXPECT_EQ(config.SaveOptions(), c.saveResult) << c.what;
        EXPECT_EQ(ReadFile(program.ConfigFile()), before) << c.what;
    }
    // A file that cannot be parsed is neither read nor overwritten.
    Program program;
    // One closing brace is missing, so the root section never ends.
    program.WriteConfig("ApplicationConfig { GeneralConfig { HeadHeight = ; ; } \n");
    std::string before = ReadFile(program.ConfigFile());
    KVRConfig config;
    EXPECT_FALSE(config.Init(program.task.get()));
    EXPECT_FALSE(config.SaveOptions());
    EXPECT_EQ(ReadFile(program.ConfigFile()), before);
    // A read that succeeded afterwards saves again.
    program.WriteConfig(file);
    before = ReadFile(program.ConfigFile());
    // This is the object that failed above: a later successful Init is enough to let it save
    // again, as the last Init with a task decides.
    ASSERT_TRUE(config.Init(program.task.get()));
    EXPECT_TRUE(config.SaveOptions());
    EXPECT_NE(ReadFile(program.ConfigFile()), before);
}

TEST(KVRConfig, ProxyFromTheSystemSettings) {
    const char16_t* key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    const char* launcherProxy = "OnlineConfig { EnableProxy = 1; ProxyServer = proxy.lan; ProxyPort = 3128; }";
    // The server list is split at semicolons, and entries other than socks replace one another:
    // the later https entry makes "http=a:8080;https=b:8443" end as b:8443, and ftp does likewise.
    // A socks entry is used only when no such entry is present, wherever it stands. "http=a:;" has
    // a colon but no number and stays enabled with port 0, whereas "http=a" has no colon and turns
    // the proxy off.
    struct Case {
        const char* body;
        int enable;          // ProxyEnable, -1: no value
        const char* server;  // ProxyServer, null: no value
        std::string expected;  // enabled host:port socks
    } cases[] = {
        // The launcher's proxy keys are its own: the system's settings decide.
        {launcherProxy, 1, "http=a:8080", "1 a:8080 http"},
        {launcherProxy, -1, nullptr, "0 :0 http"},
        {launcherProxy, 0, "http=a:8080", "0 :0 http"},
        // The system's settings.
        {"", -1, nullptr, "0 :0 http"},
        {"", 0, "http=a:8080", "0 :0 http"},
        {"", 1, "http=a:8080;https=b:8443", "1 b:8443 http"},
        {"", 1, "socks=c:1080;http=a:8080", "1 a:8080 http"},
        {"", 1, "http=a:8080;socks=c:1080", "1 a:8080 http"},
        {"", 1, "socks=c:1080", "1 c:1080 socks"},
        {"", 1, "\"http=a:8080\";ftp=f:21", "1 f:21 http"},
        {"", 1, "http=a:;", "1 a:0 http"},
        // One proxy for every protocol.
        {"", 1, "a:8080", "1 a:8080 http"},
        {"", 1, "proxy.corp.example:3128", "1 proxy.corp.example:3128 http"},
        // Unreadable values disable the proxy.
        {"", 1, "http=a", "0 :0 http"},
        {"", 1, "a", "0 :0 http"},
    };
    for (const Case& c : cases) {
        Program program;
        auto store = RegistryStore::Default();
        ASSERT_TRUE(store);
        if (c.enable >= 0) store->SetDword(RegistryRoot::CurrentUser, key, u"ProxyEnable", uint32_t(c.enable));
        if (c.server) store->SetString(RegistryRoot::CurrentUser, key, u"ProxyServer", Pyx::W(c.server));
        program.WriteConfig(std::string("ApplicationConfig {\n") + c.body + "\n}\n");
        KVRConfig config;
        ASSERT_TRUE(config.Init(program.task.get()));
        // The first proxy getter triggers the one registry read, so the store has to be filled
        // before this line.
        std::string got = S(int(config.GetEnableProxy())) + " " + std::string(config.GetProxyServer().View()) + ":" +
                          S(config.GetProxyPort()) + " " + (config.GetSocksProxy() ? "socks" : "http");
        EXPECT_EQ(got, c.expected) << c.body << " | " << (c.server ? c.server : "-");
        // Read once per object: later changes of the system's settings do not show.
        store->SetDword(RegistryRoot::CurrentUser, key, u"ProxyEnable", c.enable == 1 ? 0 : 1);
        store->SetString(RegistryRoot::CurrentUser, key, u"ProxyServer", u"z:1");
        // The flag was flipped and the server replaced just above, so in the rows with a working
        // proxy a second read would give a different text.
        EXPECT_EQ(S(int(config.GetEnableProxy())) + " " + std::string(config.GetProxyServer().View()) + ":" +
                      S(config.GetProxyPort()) + " " + (config.GetSocksProxy() ? "socks" : "http"),
                  c.expected);
    }
}

}  // namespace
