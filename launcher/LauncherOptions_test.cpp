#include "launcher/LauncherOptions.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherDocument.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherOptionsProxy.h"
#include "launcher/UpdateWorker.h"
#include "platform/Internet.h"
#include "testing/LoopbackHttp.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

using Page = OptionsInternetPage;
using Maint = OptionsMaintenancePage;

// Actions that record what ran and answer from a table.
struct RecordingActions {
    std::vector<std::string> calls;
    int database = 1, assets = 1, temp = 1, cache = 1;
    std::vector<std::pair<int, std::u16string>> tests;

    OptionsActions Make() {
        OptionsActions a;
        a.resetDatabase = [this] { return calls.push_back("database"), database; };
        a.deleteAssets = [this] { return calls.push_back("assets"), assets; };
        a.deleteTempFiles = [this] { return calls.push_back("temp"), temp; };
        a.deleteUiCache = [this] { return calls.push_back("cache"), cache; };
        a.sendErrorLogs = [this] { calls.push_back("logs"); };
        a.runInternetTest = [this](int choice, const std::u16string& proxy) { tests.emplace_back(choice, proxy); };
        return a;
    }
};

std::string Ascii(const std::string& utf16) {
    std::string out;
    for (char ch : utf16)
        if (ch) out += ch;
    return out;
}

const std::vector<std::u16string> kModes = {u"1024x768", u"1280x1024", u"1600x1200", u"1280x1024"};

struct Dialog {
    RecordingActions recorded;
    OptionsDialog dialog;
    explicit Dialog(const OptionsValues& values, std::u16string systemProxy = {}, platform::WindowBus* bus = nullptr)
        : dialog(9, recorded.Make(), std::move(systemProxy)) {
        dialog.values = values;
        dialog.displayModes = kModes;
        dialog.Open(bus);
    }
};

TEST(OptionsDialog, OpeningShowsTheValues) {
    struct Case {
        OptionsValues values;
        int selection;          // the combo's entry, -1 none
        std::vector<std::u16string> modes;  // the combo's entries
        bool directX, openGL;   // radio buttons
        int choice;             // 0 Default, 1 Direct, 2 Use proxy
        bool proxyEnabled;
    };
    const Case cases[] = {
        {{1, u"", u"1024x768", 0, true, true}, 0, kModes, true, false, 1, false},
        {{3, u"proxy:8080", u"1280x1024", 1, false, false}, 3, kModes, false, true, 2, true},  // the last equal entry
        // A saved size the display does not list is not offered, and nothing is chosen.
        {{0, u"", u"800x600", 0, false, false}, -1, kModes, true, false, 0, false},
        {{7, u"", u"1600X1200", 5, false, false}, -1, kModes, false, false, 0, false},  // case counts
        {{1, u"", u"", 0, false, false}, -1, kModes, true, false, 1, false},  // none saved: none chosen
    };
    for (const Case& c : cases) {
        Dialog d(c.values);
        OptionsDialog& dlg = d.dialog;
        SCOPED_TRACE(Pyx::N(c.values.resolution));
        EXPECT_EQ(dlg.caption(), u"OPTIONS");
        EXPECT_EQ(dlg.tabControlText(), u"velmoraLauncherOptionsTabsControl");
        EXPECT_EQ(dlg.controls()[1].text, u"Cancel");
        EXPECT_EQ(dlg.tabs(), (std::array<std::u16string, 3>{u"Display settings", u"Internet settings", u"Maintenance"}));
        EXPECT_EQ(dlg.currentTab(), 0);
        EXPECT_TRUE(dlg.display()->visible());
        EXPECT_FALSE(dlg.internet()->visible());
        EXPECT_FALSE(dlg.maintenance()->visible());

        EXPECT_EQ(dlg.display()->modes(), c.modes);
        EXPECT_EQ(dlg.display()->selection(), c.selection);
        EXPECT_EQ(dlg.display()->control(1022).checked, c.directX);
        EXPECT_EQ(dlg.display()->control(1023).checked, c.openGL);
        EXPECT_EQ(dlg.display()->control(1027).checked, c.values.sound);
        EXPECT_EQ(dlg.display()->control(1007).text, u"Display resolution");
        EXPECT_EQ(dlg.display()->control(1022).text, u"DirectX9");

        EXPECT_EQ(dlg.internet()->windowText(), u"velmoraLauncherInternetSettingsTab");
        EXPECT_EQ(dlg.internet()->choice(), c.choice);
        EXPECT_EQ(dlg.internet()->proxyName(), c.values.proxyName);
        EXPECT_EQ(dlg.internet()->control(Page::kProxyName).enabled, c.proxyEnabled);
        EXPECT_EQ(dlg.internet()->control(Page::kTest).text, u"Test internet connection");

        EXPECT_EQ(dlg.maintenance()->coreDumps(), c.values.coreDumps);
        for (int label : {1053, 1054, 1055, 1056}) EXPECT_FALSE(dlg.maintenance()->control(label).visible);
        EXPECT_EQ(dlg.maintenance()->control(Maint::kSendErrorLogs).text, u"Send error logs");
    }
}

TEST(OptionsDialog, TabsShowExactlyOnePage) {
    Dialog d({});
    for (int tab : {2, 1, 1, 0, 7, 2}) {
        d.dialog.SelectTab(tab);
        int expected = tab == 7 ? 0 : tab;
        EXPECT_EQ(d.dialog.currentTab(), expected);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.dialog.page(i)->visible(), i == expected) << tab;
    }
}

// OK takes the pages' values; Default saves the system proxy or a direct connection.
TEST(OptionsDialog, OkTakesThePagesValues) {
    struct Case {
        const char* name;
        std::u16string systemProxy;
        std::function<void(OptionsDialog&)> edit;
        OptionsValues expected;
    };
    const OptionsValues start{1, u"old:1", u"1024x768", 0, false, false};
    const Case cases[] = {
        {"unchanged direct", u"", [](OptionsDialog&) {}, {1, u"old:1", u"1024x768", 0, false, false}},
        {"display page",
         u"",
         [](OptionsDialog& d) {
             d.display()->SelectResolution(1);
             d.display()->Click(1023);
             d.display()->Click(1027);
             d.maintenance()->Click(Maint::kCoreDumps);
         },
         {1, u"old:1", u"1280x1024", 1, true, true}},
        {"use proxy",
         u"sys:3128",
         [](OptionsDialog& d) {
             d.internet()->SetEditText(Page::kProxyName, u"ignored while disabled");
             d.internet()->Click(Page::kUseProxy);
             d.internet()->SetEditText(Page::kProxyName, u"proxy.example:8080");
         },
         {3, u"proxy.example:8080", u"1024x768", 0, false, false}},
        {"default with a system proxy", u"sys:3128", [](OptionsDialog& d) { d.internet()->Click(Page::kDefault); },
         {3, u"sys:3128", u"1024x768", 0, false, false}},
        {"default without one", u"", [](OptionsDialog& d) { d.internet()->Click(Page::kDefault); },
         {1, u"old:1", u"1024x768", 0, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog d(start, c.systemProxy);
        c.edit(d.dialog);
        ASSERT_TRUE(d.dialog.Ok());
        EXPECT_EQ(d.dialog.outcome(), OptionsDialog::Outcome::Ok);
        EXPECT_EQ(d.dialog.values, c.expected);
    }
}

// OK needs one of the display's modes: with none saved, or a saved size the display does
// not list, it is refused with the improper-argument text until a listed mode is chosen.
TEST(OptionsDialog, OkNeedsAListedResolution) {
    for (const char16_t* saved : {u"", u"800x600"}) {
        SCOPED_TRACE(Pyx::N(saved));
        Dialog d({1, u"", saved, 0, false, false});
        EXPECT_FALSE(d.dialog.Ok());
        EXPECT_EQ(d.dialog.refusal(), u"Encountered an improper argument.");
        EXPECT_EQ(d.dialog.outcome(), OptionsDialog::Outcome::Open);
        EXPECT_TRUE(d.dialog.isOpen());
        EXPECT_EQ(d.dialog.values.resolution, saved) << "nothing taken while refused";
        d.dialog.display()->SelectResolution(9);  // not an entry: still none
        EXPECT_FALSE(d.dialog.Ok());
        d.dialog.display()->SelectResolution(2);
        EXPECT_TRUE(d.dialog.Ok());
        EXPECT_EQ(d.dialog.refusal(), u"");
        EXPECT_EQ(d.dialog.values.resolution, u"1600x1200");
    }
}

TEST(OptionsDialog, MaintenanceApplyShowsEachResult) {
    struct Case {
        std::vector<int> ticks;
        int assetsAnswer;  // 1, 0, or -1 when the user says No
        std::vector<std::string> calls;
        std::u16string database, assets, temp, cache;
    };
    const Case cases[] = {
        {{}, 1, {}, u"Not selected", u"Not selected", u"Not selected", u"Not selected"},
        {{1049, 1050, 1051, 1052},
         1,
         {"database", "cache", "temp", "assets"},
         u"Success",
         u"Success",
         u"Success",
         u"Success"},
        {{1050, 1051}, 0, {"temp", "assets"}, u"Not selected", u"Failure", u"Failure", u"Not selected"},
        {{1050}, -1, {"assets"}, u"Not selected", u"Not selected", u"Not selected", u"Not selected"},
    };
    for (const Case& c : cases) {
        Dialog d({1, u"", u"1024x768", 0, false, false});
        d.recorded.temp = c.assetsAnswer == 1 ? 1 : 0;
        d.recorded.assets = c.assetsAnswer;
        Maint& page = *d.dialog.maintenance();
        for (int tick : c.ticks) page.Click(tick);
        page.Click(Maint::kApply);
        EXPECT_EQ(d.recorded.calls, c.calls);
        EXPECT_EQ(page.control(Maint::kDatabaseResult).text, c.database);
        EXPECT_EQ(page.control(Maint::kAssetsResult).text, c.assets);
        EXPECT_EQ(page.control(Maint::kTempFilesResult).text, c.temp);
        EXPECT_EQ(page.control(Maint::kUiCacheResult).text, c.cache);
        for (int label : {1053, 1054, 1055, 1056}) EXPECT_TRUE(page.control(label).visible);

        // Cancel afterwards undoes nothing and keeps the values.
        d.dialog.Cancel();
        EXPECT_EQ(d.dialog.outcome(), OptionsDialog::Outcome::Cancel);
        EXPECT_EQ(d.dialog.values.resolution, u"1024x768");
        EXPECT_EQ(d.recorded.calls, c.calls);
    }
}

TEST(OptionsDialog, SendErrorLogsToolTipsAndTheConnectionTest) {
    Dialog d({3, u"p:1", u"1024x768", 0, false, false});
    // Sending the logs needs no tick and no Apply.
    d.dialog.maintenance()->Click(Maint::kSendErrorLogs);
    EXPECT_EQ(d.recorded.calls, std::vector<std::string>{"logs"});

    const std::pair<int, std::u16string> tips[] = {
        {1049, u"Resets your products database to an empty one, product entries will be downloaded again when you load "
               u"homes or place products."},
        {1051, u"Delete temporary files used to build homes."},
        {1047, u"Press Apply to perform selected actions."},
        {1064, u"Send Velmora error logs to technical support."},
        {1063, u""},
    };
    for (const auto& [control, text] : tips) {
        EXPECT_EQ(d.dialog.maintenance()->NeedToolTip(control), text);
        EXPECT_EQ(d.dialog.maintenance()->toolTip(), text);
    }

    d.dialog.internet()->Click(Page::kTest);
    d.dialog.internet()->Click(Page::kDirect);
    EXPECT_FALSE(d.dialog.internet()->control(Page::kProxyName).enabled);
    d.dialog.internet()->Click(Page::kTest);
    EXPECT_EQ(d.recorded.tests, (std::vector<std::pair<int, std::u16string>>{{2, u"p:1"}, {1, u"p:1"}}));
}

TEST(OptionsDialog, UnwiredActionsLogAndReportFailure) {
    velmora::testing::ScopedFolders folders;
    LauncherLog log(folders.root() / "log.txt");
    log.Init();
    OptionsDialog dialog(9, UnwiredOptionsActions(&log), u"");
    dialog.displayModes = kModes;
    dialog.values.resolution = u"1024x768";
    dialog.Open();
    dialog.maintenance()->Click(Maint::kResetDatabase);
    dialog.maintenance()->Click(Maint::kApply);
    EXPECT_EQ(dialog.maintenance()->control(Maint::kDatabaseResult).text, u"Failure");
    dialog.internet()->Click(Page::kTest);
    std::string wide = Ascii(velmora::testing::ReadFile(folders.root() / "log.txt"));
    EXPECT_NE(wide.find("database reset is not available"), std::string::npos) << wide;
    EXPECT_NE(wide.find("internet connection test is not available"), std::string::npos);
}

// The internet test's proxy advice (0x50A) over the window bus.
TEST(OptionsDialog, ProxyAdviceReachesTheInternetPage) {
    velmora::testing::ScopedFolders folders;
    platform::WindowBus bus;
    EXPECT_EQ(FindInternetSettingsPage(bus, 9), 0u);
    EXPECT_FALSE(PostProxyFound(bus, 9, u"nobody:1"));  // no dialog open: nothing posted

    auto dialog = std::make_unique<Dialog>(OptionsValues{1, u"", u"1024x768", 0, false, false}, u"", &bus);
    OptionsDialog& dlg = dialog->dialog;
    ASSERT_NE(dlg.internetWindow(), 0u);
    EXPECT_EQ(FindInternetSettingsPage(bus, 9), dlg.internetWindow());
    EXPECT_EQ(bus.FindWindow(nullptr, u"OPTIONS"), dlg.dialogWindow());

    struct Case {
        uint64_t wParam;
        bool carriesText;  // its own copy of the text, else only a number in lParam
        std::u16string text;
        int choice;
        std::u16string proxy;
    };
    const Case cases[] = {
        {0, true, u"ignored:1", 1, u""},          // wParam 0: nothing
        {1, false, u"", 1, u""},                  // an address in lParam: nothing read
        {1, true, u"found.example:3128", 2, u"found.example:3128"},
    };
    for (const Case& c : cases) {
        platform::WindowMessage m = msg::ProxyAdviceMessage(dlg.internetWindow(), c.text);
        m.wParam = c.wParam;
        if (!c.carriesText) {
            m.copyData.clear();
            m.lParam = 0x7ffd12345678;
        }
        ASSERT_TRUE(bus.Post(m));
        EXPECT_EQ(bus.Pump(), 1u);
        EXPECT_EQ(dlg.internet()->choice(), c.choice);
        EXPECT_EQ(dlg.internet()->proxyName(), c.proxy);
        EXPECT_EQ(dlg.internet()->control(Page::kProxyName).enabled, c.choice == 2);
    }
    // The test's own way: found by the titles, posted while its page is hidden.
    ASSERT_TRUE(PostProxyFound(bus, 9, u"second.example:8080"));
    bus.Pump();
    EXPECT_EQ(dlg.internet()->proxyName(), u"second.example:8080");
    ASSERT_TRUE(dlg.Ok());
    EXPECT_EQ(dlg.values.connectionType, 3);
    EXPECT_EQ(dlg.values.proxyName, u"second.example:8080");

    // A late delivery: the dialog has gone before the message runs.
    dialog = std::make_unique<Dialog>(OptionsValues{1, u"", u"1024x768", 0, false, false}, u"", &bus);
    ASSERT_TRUE(PostProxyFound(bus, 9, u"late:1"));
    dialog.reset();
    EXPECT_EQ(bus.Pump(), 0u);
    EXPECT_EQ(FindInternetSettingsPage(bus, 9), 0u);
    EXPECT_EQ(bus.FindWindow(nullptr, u"OPTIONS"), 0u);
}

// The test button's command posted to the internet page: run by the view's runLater (after the
// pump that delivered it), with the page's choice and proxy; other controls' ids do nothing.
TEST(OptionsDialog, TestButtonCommandPostedToTheInternetPage) {
    velmora::testing::ScopedFolders folders;
    platform::WindowBus bus;
    Dialog d({3, u"p:1", u"1024x768", 0, false, false}, u"", &bus);
    std::vector<std::function<void()>> later;
    d.dialog.runLater = [&](std::function<void()> command) { later.push_back(std::move(command)); };
    const std::pair<uint64_t, size_t> posts[] = {
        {Page::kTest, 1},    // the button: deferred
        {Page::kDirect, 0},  // a radio button: not a button's command
        {Page::kProxyName, 0},
        {4242, 0},
    };
    for (const auto& [wParam, deferred] : posts) {
        later.clear();
        ASSERT_TRUE(bus.PostMessage(d.dialog.internetWindow(), platform::WM_COMMAND, wParam, 0));
        EXPECT_EQ(bus.Pump(), 1u);
        EXPECT_TRUE(d.recorded.tests.empty()) << wParam;  // nothing ran inside the pump
        ASSERT_EQ(later.size(), deferred) << wParam;
        EXPECT_EQ(d.dialog.internet()->choice(), 2) << wParam;
        for (auto& command : later) command();
        if (deferred) {
            EXPECT_EQ(d.recorded.tests, (std::vector<std::pair<int, std::u16string>>{{2, u"p:1"}}));
        }
        d.recorded.tests.clear();
    }

    // Without a view the command runs at once; a click deferred past the dialog's end does nothing.
    d.dialog.runLater = nullptr;
    d.dialog.internet()->Click(Page::kDirect);
    ASSERT_TRUE(bus.PostMessage(d.dialog.internetWindow(), platform::WM_COMMAND, Page::kTest, 0));
    bus.Pump();
    EXPECT_EQ(d.recorded.tests, (std::vector<std::pair<int, std::u16string>>{{1, u"p:1"}}));
    d.dialog.runLater = [&](std::function<void()> command) { later.push_back(std::move(command)); };
    later.clear();
    ASSERT_TRUE(bus.PostMessage(d.dialog.internetWindow(), platform::WM_COMMAND, Page::kTest, 0));
    bus.Pump();
    d.dialog.Close();
    ASSERT_EQ(later.size(), 1u);
    later[0]();
    EXPECT_EQ(d.recorded.tests.size(), 1u);
}

TEST(OptionsDialog, CommandsPostedToTheDialogEndIt) {
    velmora::testing::ScopedFolders folders;
    platform::WindowBus bus;
    const std::pair<uint32_t, uint64_t> posts[] = {{platform::WM_CLOSE, 0}, {platform::WM_COMMAND, 2}, {platform::WM_COMMAND, 1}};
    const OptionsDialog::Outcome outcomes[] = {OptionsDialog::Outcome::Cancel, OptionsDialog::Outcome::Cancel,
                                               OptionsDialog::Outcome::Ok};
    for (size_t i = 0; i < 3; ++i) {
        Dialog d({1, u"", u"1024x768", 0, false, false}, u"", &bus);
        bus.PostMessage(d.dialog.dialogWindow(), posts[i].first, posts[i].second, 0);
        bus.Pump();
        EXPECT_EQ(d.dialog.outcome(), outcomes[i]) << i;
    }
}

// The OPTIONS button with a real "config.txt" in a temporary tree.
struct RunFixture : ::testing::Test {
    velmora::testing::ScopedFolders folders;
    platform::RegistryStore registry = *platform::RegistryStore::Default();
    platform::WindowBus bus;
    LauncherLog log{folders.root() / "velmoraLauncher.txt"};
    std::vector<std::pair<platform::WindowHandle, uint32_t>> received;
    std::unique_ptr<LauncherDocument> doc;
    platform::WindowHandle frame = 0, form = 0, view = 0;
    RecordingActions recorded;

    std::filesystem::path Config() const { return folders.appData() / "Velmora" / "Config" / "config.txt"; }

    void SetUp() override {
        auto recorder = [this](const platform::WindowMessage& m) -> int64_t {
            received.emplace_back(m.window, m.message);
            return 1;
        };
        frame = *bus.CreateWindow(u"Frame", u"Velmora Launcher", recorder);
        form = *bus.CreateWindow(u"Form", u"", recorder);
        view = *bus.CreateWindow(u"View", u"", recorder);
        Open(Services());
        log.Init();
        std::filesystem::create_directories(Config().parent_path());
        velmora::testing::WriteFile(
            Config(),
            "version 1.00\nApplicationConfig {\n OnlineConfig { KVRLauncherURL = \"http://127.0.0.1:9/s.html\";"
            " EnableProxy = 0; LoginName = \"keep me\"; }\n RenderConfig { RenderAPI = \"DirectX9,OpenGL\";"
            " WindowSize = 1024, 768; }\n GeneralConfig { SoundVolume = 0.0; CoreDumpsUploadNew = 0; }\n}\n");
        ASSERT_TRUE(doc->Start({9, false, u"", u"", u""}));
    }
    void Open(LauncherDocument::Services services) {
        doc = std::make_unique<LauncherDocument>(std::move(services));
        doc->SetWindows(frame, form, view);
    }
    LauncherDocument::Services Services() {
        LauncherDocument::Services services;
        services.settings = {registry, folders.app(), [] { return std::u16string(u"5.0.0.5038"); }, [](uint32_t) {}};
        services.bus = &bus;
        services.log = &log;
        services.displayModes = [](std::vector<DisplayMode>& out) {
            out = {{1024, 768}, {1280, 1024}, {1600, 1200}};
            return true;
        };
        services.freeDiskSpace = [] { return uint64_t(1) << 40; };
        services.sleep = [](std::chrono::milliseconds) {};
        services.showMessage = [](const std::u16string&) {};
        return services;
    }
    // OK applied a proxy: back to the user's Internet settings for the tests after this one.
    void TearDown() override { platform::SetDefaultProxy({platform::kInternetAccessDefault, "", ""}); }

    LauncherSettings Reloaded() {
        LauncherSettings s;
        EXPECT_TRUE(LoadSettings(s, doc->services().settings));
        return s;
    }
};

TEST_F(RunFixture, OkSavesAppliesAndReloadsTheStartPage) {
    std::u16string systemProxy;
    std::vector<std::u16string> shownProxyNames;
    OptionsRun run{recorded.Make(), &systemProxy, view, [&](OptionsDialog& d) {
                       // What the dialog opened with: the file's values.
                       EXPECT_EQ(d.display()->selection(), 0);
                       EXPECT_EQ(d.internet()->choice(), 0);
                       EXPECT_EQ(FindInternetSettingsPage(bus, 9), d.internetWindow());
                       d.display()->SelectResolution(2);
                       d.display()->Click(OptionsDisplayPage::kOpenGL);
                       d.display()->Click(OptionsDisplayPage::kSound);
                       d.internet()->Click(Page::kUseProxy);
                       d.internet()->SetEditText(Page::kProxyName, u"proxy.example:8080");
                       d.maintenance()->Click(Maint::kCoreDumps);
                       ASSERT_TRUE(d.Ok());
                   }};
    ASSERT_TRUE(RunOptions(*doc, run));
    EXPECT_EQ(FindInternetSettingsPage(bus, 9), 0u);  // off the bus once closed

    LauncherSettings s = Reloaded();
    EXPECT_EQ(s.connectionType, 3);
    EXPECT_EQ(s.proxyName, u"proxy.example:8080");
    EXPECT_EQ(s.resolution, u"1600x1200");
    EXPECT_EQ(s.renderType, 1);
    EXPECT_TRUE(s.sound);
    EXPECT_TRUE(s.coreDumps);
    // The main program's key stays (the file is UTF-16LE: its ASCII without the zero bytes).
    EXPECT_NE(Ascii(velmora::testing::ReadFile(Config())).find("LoginName = \"keep me\""), std::string::npos);

    // Applied: the process's proxy; the update run started (no worker: ready at once); the page reloads.
    std::u16string proxy;
    ASSERT_TRUE(GetBrowserProxy(proxy));
    EXPECT_EQ(proxy, u"proxy.example:8080");
    EXPECT_TRUE(doc->ready());
    bus.Pump();
    EXPECT_NE(std::find(received.begin(), received.end(), std::pair{view, msg::Navigate}), received.end());
    EXPECT_NE(std::find(received.begin(), received.end(), std::pair{form, msg::EnableStart}), received.end());
}

TEST_F(RunFixture, CancelAndRefusalLeaveTheFileAsItWas) {
    std::string before = velmora::testing::ReadFile(Config());
    std::u16string systemProxy = u"sys:3128";
    const std::function<void(OptionsDialog&)> endings[] = {
        [](OptionsDialog& d) {
            d.display()->SelectResolution(1);
            d.maintenance()->Click(Maint::kDeleteTempFiles);
            d.maintenance()->Click(Maint::kApply);
            d.Cancel();
        },
        [](OptionsDialog& d) {
            d.display()->SelectResolution(-1);
            EXPECT_FALSE(d.Ok());
        },  // closed while refused: not accepted
    };
    for (const auto& ending : endings) {
        OptionsRun run{recorded.Make(), &systemProxy, view, ending};
        EXPECT_FALSE(RunOptions(*doc, run));
    }
    EXPECT_EQ(recorded.calls, std::vector<std::string>{"temp"});  // Apply took effect at once
    EXPECT_EQ(velmora::testing::ReadFile(Config()), before);
    EXPECT_FALSE(doc->ready());
    bus.Pump();
    EXPECT_TRUE(received.empty());
}

// A size in "config.txt" that the display lacks is not offered: OK is refused and the file
// is left as it was until the user chooses one of the display's modes, which OK then saves.
TEST_F(RunFixture, AStoredSizeTheDisplayLacksIsNotSavedBack) {
    std::string text = velmora::testing::ReadFile(Config());
    text.replace(text.find("WindowSize = 1024, 768;"), 23, "WindowSize = 800, 600;");
    velmora::testing::WriteFile(Config(), text);
    ASSERT_TRUE(doc->Start({9, false, u"", u"", u""}));
    std::u16string systemProxy;
    OptionsRun run{recorded.Make(), &systemProxy, view, [&](OptionsDialog& d) {
                       EXPECT_EQ(d.display()->modes(),
                                 (std::vector<std::u16string>{u"1024x768", u"1280x1024", u"1600x1200"}));
                       EXPECT_EQ(d.display()->selection(), -1);
                       EXPECT_FALSE(d.Ok());
                       EXPECT_EQ(d.refusal(), u"Encountered an improper argument.");
                       EXPECT_EQ(velmora::testing::ReadFile(Config()), text) << "nothing saved while refused";
                       d.display()->SelectResolution(1);
                       ASSERT_TRUE(d.Ok());
                   }};
    ASSERT_TRUE(RunOptions(*doc, run));
    EXPECT_EQ(Reloaded().resolution, u"1280x1024");
}

// A display that lists its own size alone (a virtual one, as under Xvfb) still offers the
// window sizes that fit on it: a first start's settings (no size stored: 1024x768) select
// one, so choosing DirectX 9 and OK without opening the list of resolutions is taken.
TEST_F(RunFixture, OnADisplayListingItsOwnSizeAloneTheDefaultSizeIsSelectedAndOkTaken) {
    std::string text = velmora::testing::ReadFile(Config());
    text.replace(text.find(" WindowSize = 1024, 768;"), 24, "");
    text.replace(text.find("RenderAPI = \"DirectX9,OpenGL\";"), 30, "RenderAPI = \"OpenGL\";");
    velmora::testing::WriteFile(Config(), text);
    LauncherDocument::Services services = Services();
    services.displayModes = [](std::vector<DisplayMode>& out) {
        out = WithWindowSizes({{1280, 1024}});
        return true;
    };
    Open(std::move(services));
    ASSERT_TRUE(doc->Start({9, false, u"", u"", u""}));
    std::u16string systemProxy;
    OptionsRun run{recorded.Make(), &systemProxy, view, [&](OptionsDialog& d) {
                       EXPECT_EQ(d.display()->modes(),
                                 (std::vector<std::u16string>{u"1024x768", u"1280x800", u"1280x1024"}));
                       EXPECT_EQ(d.display()->selection(), 0);
                       EXPECT_EQ(d.display()->renderType(), 1);
                       d.display()->Click(OptionsDisplayPage::kDirectX);
                       EXPECT_TRUE(d.Ok()) << Pyx::N(d.refusal());
                   }};
    ASSERT_TRUE(RunOptions(*doc, run));
    const LauncherSettings s = Reloaded();
    EXPECT_EQ(s.resolution, u"1024x768");
    EXPECT_EQ(s.renderType, 0);
}

// The modes offered: the display's own, and the window sizes that fit on its largest mode
// and it does not list, smallest first; nothing is added to a display smaller than them all.
TEST(WithWindowSizes, AddsTheWindowSizesThatFitOnTheDisplay) {
    struct Case {
        const char* name;
        std::vector<DisplayMode> listed;
        std::vector<std::u16string> offered;
    } cases[] = {
        {"its own size alone", {{1280, 1024}}, {u"1024x768", u"1280x800", u"1280x1024"}},
        {"a full list", {{1600, 1200}, {1024, 768}, {1280, 1024}},
         {u"1024x768", u"1280x800", u"1280x1024", u"1600x900", u"1600x1200"}},
        {"a wide display", {{1920, 1080}}, {u"1024x768", u"1280x800", u"1600x900", u"1920x1080"}},
        {"smaller than every size", {{800, 600}}, {}},
        {"no modes", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsableDisplayModes(WithWindowSizes(c.listed)), c.offered);
    }
}

// Choosing the display's own size (the largest mode) brings a stored window place that
// would leave the display onto it, as the main program will open it there.
TEST_F(RunFixture, ANewSizeBringsTheStoredPlaceOntoTheDisplay) {
    std::string text = velmora::testing::ReadFile(Config());
    text.replace(text.find("WindowSize = 1024, 768;"), 23, "WindowSize = 1024, 768; WindowPosition = 0, 128, 1024, 768;");
    velmora::testing::WriteFile(Config(), text);
    ASSERT_TRUE(doc->Start({9, false, u"", u"", u""}));
    std::u16string systemProxy;
    OptionsRun run{recorded.Make(), &systemProxy, view, [&](OptionsDialog& d) {
                       d.display()->SelectResolution(2);
                       ASSERT_TRUE(d.Ok());
                   }};
    ASSERT_TRUE(RunOptions(*doc, run));
    const std::string saved = Ascii(velmora::testing::ReadFile(Config()));
    EXPECT_NE(saved.find("WindowPosition = 0,0,1600,1200;"), std::string::npos) << saved;
}

// OK runs the updates again while the document is not ready and no run is going: after the
// first run ended with START disabled, and after each such run, but not during a run or once ready.
TEST_F(RunFixture, OkRunsTheUpdatesAgainAfterARunThatLeftStartDisabled) {
    int runs = 0;
    bool running = false;
    LauncherDocument::Services services = Services();
    services.updateWorker = [&](LauncherDocument&) {
        ++runs;
        running = true;
    };
    services.updateRunning = [&] { return running; };
    Open(std::move(services));
    ASSERT_TRUE(doc->Start({9, false, u"", u"", u""}));
    doc->StartUpdateWorker();  // the form's 0x50E
    ASSERT_EQ(runs, 1);

    std::u16string systemProxy;
    auto ok = [&] {
        OptionsRun run{recorded.Make(), &systemProxy, view, [](OptionsDialog& d) { ASSERT_TRUE(d.Ok()); }};
        ASSERT_TRUE(RunOptions(*doc, run));
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        int runsAfterOk;
    };
    const Step steps[] = {
        {"during the run: no second run", [] {}, 1},
        {"the run ended with START disabled: OK retries", [&] { running = false; }, 2},
        {"and again after the retry ended the same way", [&] { running = false; }, 3},
        {"a run that enabled START: the document is ready, nothing runs",
         [&] {
             running = false;
             doc->EnableStart();
         },
         3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        ok();
        EXPECT_EQ(runs, step.runsAfterOk);
    }
}

// The real update run: a main patch that cannot be downloaded leaves START disabled; OK retries,
// and the retry (the server now has nothing to offer) enables START.
TEST_F(RunFixture, OkRetriesARealRunWhosePatchDidNotDownload) {
    std::atomic<bool> offerPatch{true};
    velmora::testing::LoopbackHttp service([&](httplib::Server& s) {
        s.Get("/updates/KVRLauncher_5.0.0.5038.xml", [&](const httplib::Request&, httplib::Response& res) {
            if (!offerPatch) {
                res.status = 404;
                return;
            }
            res.set_content("<?xml version=\"1.0\"?>\n<KVRLauncher><KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\""
                            " oldversion=\"5.0.0.5038\" crc32=\"1234ABCD\"/></KVRPatch></KVRLauncher>\n",
                            "text/xml");
        });
        s.Get("/updates/main.rtp", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    });
    velmora::testing::WriteFile(Config(), "version 1.00\nApplicationConfig { OnlineConfig { KVRLauncherPatch = \"" +
                                              service.url("/updates/") +
                                              "\"; EnableProxy = 0; } RenderConfig { WindowSize = 1024, 768; } }\n");
    std::unique_ptr<UpdateWorker> worker;
    LauncherDocument::Services services = Services();
    services.updateWorker = [&](LauncherDocument&) { worker->Start(); };
    services.updateRunning = [&] { return worker && worker->running(); };
    Open(std::move(services));
    ASSERT_TRUE(doc->Start({9, false, u"", u"", u""}));
    UpdateWorker::Services workerServices;
    workerServices.launcherVersion = u"5.0.0.5038";
    worker = std::make_unique<UpdateWorker>(*doc, workerServices);
    auto runToItsEnd = [&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (worker->running() && std::chrono::steady_clock::now() < until) {
            bus.WaitMessage(std::chrono::milliseconds(20));
            bus.Pump();
        }
        ASSERT_FALSE(worker->running());
        bus.Pump();
    };

    doc->StartUpdateWorker();  // the form's 0x50E
    runToItsEnd();
    EXPECT_FALSE(doc->ready());
    EXPECT_EQ(std::count(received.begin(), received.end(), std::pair{form, msg::EnableStart}), 0);

    offerPatch = false;
    std::u16string systemProxy;
    OptionsRun run{recorded.Make(), &systemProxy, view, [](OptionsDialog& d) { ASSERT_TRUE(d.Ok()); }};
    ASSERT_TRUE(RunOptions(*doc, run));
    runToItsEnd();
    EXPECT_TRUE(doc->ready());
    EXPECT_EQ(std::count(received.begin(), received.end(), std::pair{form, msg::EnableStart}), 1);
    worker.reset();
}

// Default with a system proxy saves it as a named proxy, and the next opening shows "Use proxy";
// without one it saves a direct connection, and the next opening shows "Direct connection".
TEST_F(RunFixture, DefaultIsNeverSavedAsDefault) {
    for (std::u16string systemProxy : {u"sys.example:3128", u""}) {
        // (Applying the proxy fills an empty system proxy from the process's.)
        const bool withSystem = !systemProxy.empty();
        OptionsRun run{recorded.Make(), &systemProxy, view, [](OptionsDialog& d) {
                           d.internet()->Click(Page::kDefault);
                           ASSERT_TRUE(d.Ok());
                       }};
        ASSERT_TRUE(RunOptions(*doc, run));
        LauncherSettings s = Reloaded();
        EXPECT_EQ(s.connectionType, withSystem ? 3 : 1);
        if (withSystem) {
            EXPECT_EQ(s.proxyName, u"sys.example:3128");
        }
        int shown = -1;
        OptionsRun again{recorded.Make(), &systemProxy, view, [&](OptionsDialog& d) { shown = d.internet()->choice(); }};
        EXPECT_FALSE(RunOptions(*doc, again));
        EXPECT_EQ(shown, withSystem ? 2 : 1);
    }
}

}  // namespace
}  // namespace velmora::launcher
