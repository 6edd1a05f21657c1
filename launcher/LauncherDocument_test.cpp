/*
 * Drives a LauncherDocument through its public calls, with its surroundings replaced by services
 * that the fixture controls: temporary folders, an in-process window bus, a fake clock, a settable
 * disk size and a dialog callback. Tests that need settings write the configuration file and
 * registry values first, then call Start, then act on the document. Results are read back from
 * what the document left behind: window messages, shown texts, log bytes, registry values, saved
 * configuration and the record of a started child process. Network cases run against a loopback
 * HTTP server inside the test. Some members are filled by lambdas during pumping or on the wait
 * thread, so the order of pumping, clearing and joining matters.
 */
#include "launcher/LauncherDocument.h"

#include <gtest/gtest.h>

#include <thread>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherWindows.h"
#include "launcher/PatchDownload.h"
#include "launcher/testdata/TestSigner.h"
#include "platform/FileVersion.h"
#include "platform/MessageBox.h"
#include "testing/LoopbackHttp.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

using platform::RegistryRoot;
using platform::WindowMessage;

// State shared by the service lambdas and the test bodies. The lambdas capture this and read the
// members at call time, so a test can change freeSpace, modes or modesOk between two calls of
// Start and the document sees the new value.
struct DocumentFixture : ::testing::Test {
    velmora::testing::ScopedFolders folders;
    platform::RegistryStore registry = *platform::RegistryStore::Default();
    platform::WindowBus bus;
    std::vector<std::u16string> shown;
    // Filled by the window procedures and emptied only by Pumped.
    std::vector<std::pair<platform::WindowHandle, uint32_t>> received;  // (window, message)
    std::vector<std::chrono::milliseconds> sleeps;
    // Not emptied by Pumped; a test that compares positions per download has to clear it itself.
    std::vector<uint64_t> positions;  // of the progress messages
    // Exactly the limit: this many bytes leave crash reports as configured, and one byte less
    // switches them on. The value is 1440 MiB.
    uint64_t freeSpace = 0x5A000000ull;
    // Chosen around the filter: 800x600 and 1600x767 are too low, and 1024x768 comes twice. Two
    // entries, 1024x768 and 1280x1024, are expected to remain.
    std::vector<DisplayMode> modes = {{800, 600}, {1024, 768}, {1280, 1024}, {1024, 768}, {1600, 767}};
    bool modesOk = true;
    std::function<void(LauncherDocument&)> dialogRunner;
    // Built from folders, so it has to stay declared after that member; log in turn needs logFile.
    std::filesystem::path logFile = folders.root() / "velmoraLauncher.txt";
    LauncherLog log{logFile};
    // Declared after the bus and the log it points to. Members are destroyed in reverse order, so
    // the document goes first and still finds both alive.
    std::unique_ptr<LauncherDocument> doc;
    platform::WindowHandle frame = 0, form = 0, view = 0;

    void SetUp() override {
        // One recorder serves all three windows; the handle in each message tells them apart.
        // wParam is kept for progress positions only, since the pairs in received carry no
        // parameters.
        auto recorder = [this](const WindowMessage& m) -> int64_t {
            received.emplace_back(m.window, m.message);
            if (m.message == msg::ProgressPos) positions.push_back(m.wParam);
            return 1;
        };
        frame = *bus.CreateWindow(u"Frame", u"Velmora Launcher", recorder);
        form = *bus.CreateWindow(u"Form", u"", recorder);
        view = *bus.CreateWindow(u"View", u"", recorder);
        LauncherDocument::Services services;
        // The version text is fixed here and turns up again in the manifest's file name and in the
        // oldversion of the patch entry. Messages given by string id are recorded as "string 30"
        // and so on, which keeps the tests independent of the resource texts.
        services.settings = {registry, folders.app(), [] { return std::u16string(u"5.0.0.5038"); },
                             [this](uint32_t id) { shown.push_back(u"string " + Pyx::W(std::to_string(id))); }};
        services.bus = &bus;
        services.log = &log;
        // The list is filled even when modesOk is false, so a failure has to be recognised from
        // the return value, not from an empty list.
        services.displayModes = [this](std::vector<DisplayMode>& out) {
            out = modes;
            return modesOk;
        };
        services.freeDiskSpace = [this] { return freeSpace; };
        // Records the requested time but waits only 20 ms, so a retry loop that asks for 1000 ms
        // runs about fifty times faster. It is called from the document's wait thread as well, so
        // sleeps may be read only once that thread has ended.
        services.sleep = [this](std::chrono::milliseconds ms) {
            sleeps.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        services.showMessage = [this](const std::u16string& text) { shown.push_back(text); };
        // Looks dialogRunner up when called, which lets a test assign it after SetUp. Calling it
        // while it is still empty throws std::bad_function_call.
        services.runConnectingDialog = [this](LauncherDocument& d) { dialogRunner(d); };
        doc = std::make_unique<LauncherDocument>(std::move(services));
        doc->SetWindows(frame, form, view);
        log.Init();
    }

    // The argument is pasted into OnlineConfig as it is, so each setting needs its own closing
    // semicolon. Crash reports start switched off, which lets a test see when low disk space turns
    // them on. Call it before Start.
    void PutConfig(const std::string& online) {
        auto file = folders.appData() / "Velmora" / "Config" / "config.txt";
        std::filesystem::create_directories(file.parent_path());
        velmora::testing::WriteFile(file, "version 1.00\nApplicationConfig { OnlineConfig { " + online +
                                              " } GeneralConfig { CoreDumpsUploadNew = 0; } }\n");
    }
    // Delivers what is queued, then hands over everything received since the last call, including
    // messages that a dialog loop has already pumped. Calling it and dropping the result clears
    // the slate before the step under test.
    std::vector<std::pair<platform::WindowHandle, uint32_t>> Pumped() {
        bus.Pump();
        auto out = received;
        received.clear();
        return out;
    }
    // Puts the main program's stand-in where the launcher looks for "velmora.exe".
    std::filesystem::path InstallStandIn() {
        // Returns the path for the record but does not tell the program about it; the caller has
        // to put that path into VELMORA_STANDIN_RECORD before anything is started.
        std::filesystem::create_directories(folders.app());
        std::filesystem::copy_file(STANDIN_VELMORA, folders.app() / "velmora");
        return folders.root() / "standin-record.txt";
    }
    // What the stand-in recorded, once it has (bounded wait).
    std::vector<std::string> Recorded(const std::filesystem::path& record, size_t lines) {
        // Reads the file anew up to 500 times with 20 ms between, so it gives up after roughly ten
        // seconds and returns what it has. The caller's comparison then fails instead of the test
        // hanging.
        std::vector<std::string> out;
        for (int i = 0; i < 500; ++i) {
            out.clear();
            std::string text = velmora::testing::ReadFile(record);
            // Takes only lines that already end in a newline, so a line the child is still writing
            // is not counted.
            for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
                out.push_back(text.substr(start, end - start));
            if (out.size() >= lines) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return out;
    }
};

TEST_F(DocumentFixture, StartBuildsTheStartPageAndOpensTheSession) {
    PutConfig("KVRLauncherURL = \"http://start.example/s.html\";");
    ASSERT_TRUE(doc->Start({9, false, u"", u"", u""}));
    // No channel is stored in the registry yet, so the default name is used, with its blank
    // escaped as %20. Language 9 gives en and AU.
    EXPECT_EQ(doc->GetStartPageUrl(),
              u"http://start.example/s.html?channel_code=Velmora%20Australia&language=en&country=AU");
    // Sizes below 768 lines are dropped and the repeated 1024x768 is listed once.
    EXPECT_EQ(doc->displayModes(), (std::vector<std::u16string>{u"1024x768", u"1280x1024"}));
    EXPECT_NE(doc->session(), nullptr);
    EXPECT_FALSE(doc->settings().coreDumps);  // exactly 0x5A000000 bytes free
    EXPECT_EQ(doc->hardwareRecord(), Pyx::W((folders.commonAppData() / "Velmora/Data/KVRHardwareDiag.txt").string()));

    // The channel of the registry and the language's codes.
    registry.SetString(RegistryRoot::CurrentUser, kChannelKey, u"velmoraChannel", u"Shop 7");
    // One byte under the limit. The same document is started a second time, so this also shows
    // that Start rebuilds the address and settings instead of keeping the first ones.
    freeSpace = 0x5A000000ull - 1;
    ASSERT_TRUE(doc->Start({12, false, u"", u"", u""}));
    EXPECT_EQ(doc->GetStartPageUrl(), u"http://start.example/s.html?channel_code=Shop%207&language=fr&country=FR");
    EXPECT_TRUE(doc->settings().coreDumps);  // switched on and saved
    // The saved file is UTF-16 with the low byte first, so the search text spells out the zero
    // bytes. "CoreDumpsUploadNew = 1" has 22 characters, hence the explicit length 44; without it
    // the string would end at the first zero. In \0001 the escape takes three digits and the 1
    // stays a character.
    EXPECT_NE(velmora::testing::ReadFile(folders.appData() / "Velmora/Config/config.txt").find(
                  std::string("C\0o\0r\0e\0D\0u\0m\0p\0s\0U\0p\0l\0o\0a\0d\0N\0e\0w\0 \0=\0 \0001\0", 44)),
              std::string::npos);
}

// The opening keeps the newest crash dump for upload only when crash reports are on.
TEST_F(DocumentFixture, StartKeepsTheNewestCrashDump) {
    const auto logFolder = folders.appData() / "Velmora/Log";
    std::filesystem::create_directories(logFolder);
    // The first round leaves crash reports off and expects both dumps to be deleted; the second
    // turns them on and expects the newer one to survive.
    for (bool lowSpace : {false, true}) {
        SCOPED_TRACE(lowSpace);
        PutConfig("");
        freeSpace = lowSpace ? 0 : 0x5A000000ull;  // low space switches crash reports on
        velmora::testing::WriteFile(logFolder / "old.dmp", "old");
        velmora::testing::WriteFile(logFolder / "new.dmp", "new");
        // Two files written one after the other can carry the same time, so the older one is set
        // back an hour to make the order certain.
        std::filesystem::last_write_time(logFolder / "old.dmp",
                                         std::filesystem::last_write_time(logFolder / "new.dmp") - std::chrono::hours(1));
        ASSERT_TRUE(doc->Start({9, false, u"", u"", u""}));
        EXPECT_EQ(doc->crashDump().found, lowSpace);
        // Without a kept dump the path is empty, not a name of a deleted file.
        EXPECT_EQ(doc->crashDump().file, lowSpace ? logFolder / "new.dmp" : std::filesystem::path());
        EXPECT_FALSE(std::filesystem::exists(logFolder / "old.dmp"));
        EXPECT_EQ(std::filesystem::exists(logFolder / "new.dmp"), lowSpace);
    }
}

TEST_F(DocumentFixture, StartFailures) {
    // No display modes: the document does not open.
    PutConfig("");
    modesOk = false;
    EXPECT_FALSE(doc->Start({}));
    // No configuration file: string 30 and no document.
    modesOk = true;
    std::filesystem::remove(folders.appData() / "Velmora/Config/config.txt");
    EXPECT_FALSE(doc->Start({}));
    // Compares the whole list, so it also shows that the failed display mode query before it put
    // up no message.
    EXPECT_EQ(shown, std::vector<std::u16string>{u"string 30"});
    // A session that cannot be made: string 5 with the reason; the window still opens, not ready.
    shown.clear();
    PutConfig("");
    registry.SetDword(RegistryRoot::CurrentUser, kLauncherKey, u"UseProxy", 2);
    // Set beforehand so that the false checked below must come from Start and not from the initial
    // state.
    doc->SetReady(true);
    EXPECT_TRUE(doc->Start({}));
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 is a prefix test: it can match only at the start. The reason that
    // follows the fixed text is left open.
    EXPECT_EQ(shown[0].rfind(u"Error contacting to the internet. Please check your internet connection options.: ", 0), 0u);
    EXPECT_FALSE(doc->ready());
    EXPECT_EQ(doc->session(), nullptr);
}

TEST_F(DocumentFixture, ManifestAddresses) {
    PutConfig("KVRLauncherURL = \"http://start.example/s.html\"; KVRLauncherPatch = \"http://up.example/a/b/\";");
    ASSERT_TRUE(doc->Start({}));
    // An entry not named KVRLauncher is refused, and the view is not told to navigate.
    EXPECT_FALSE(doc->ApplyManifestUrls({u"Other", u"x", u"y"}));
    EXPECT_TRUE(Pumped().empty());

    ASSERT_TRUE(doc->ApplyManifestUrls({u"KVRLauncher", u"../page/p.html", u"/next/"}));
    // The page is resolved against the patch address: from /a/b/ the two dots lead up to /a/,
    // which gives /a/page/p.html.
    EXPECT_EQ(doc->settings().startPageBase, u"http://up.example/a/page/p.html");
    // A leading slash does not go back to the host's root, as it would in a browser; the address
    // is appended to the patch address, so /a/b/ and /next/ give /a/b/next/.
    EXPECT_EQ(doc->settings().patchBase, u"http://up.example/a/b/next/");
    EXPECT_EQ(doc->GetStartPageUrl(), u"http://up.example/a/page/p.html");  // the bare page
    EXPECT_EQ(Pumped(), (std::vector<std::pair<platform::WindowHandle, uint32_t>>{{view, msg::Navigate}}));
    std::u16string saved;
    // The new patch address is also written to the registry, not just held in memory.
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"KVRLauncherIni", saved);
    EXPECT_EQ(saved, u"http://up.example/a/b/next/");

    // Absolute addresses of any scheme are taken as they are.
    ASSERT_TRUE(doc->ApplyManifestUrls({u"KVRLauncher", u"https://secure.example/p.html", u""}));
    EXPECT_EQ(doc->GetStartPageUrl(), u"https://secure.example/p.html");
    doc->SetPatcherFinished();
    EXPECT_TRUE(doc->PatcherFinished());
}

// The command line of the main program, as the started stand-in records it.
TEST_F(DocumentFixture, StartsTheMainProgram) {
    std::filesystem::path record = InstallStandIn();
    // The started program inherits the environment, so the variable has to be in place before the
    // first start and stay until the last record is read.
    velmora::testing::ScopedEnv recordTo("VELMORA_STANDIN_RECORD", record.string());
    EXPECT_EQ(platform::FileVersionText(folders.app() / "velmora"), u"5.0.0.5038");  // names the update manifest
    PutConfig("");
    // The rows show how the command line is put together: a .kvrlink file becomes -KVRLinkFile
    // together with -SetCurrentDirectory=1, another file is passed as a plain argument, and extra
    // options such as " -A -B" are split at blanks. User name and password travel in environment
    // variables, so blanks and quotes in them need no escaping.
    struct Case {
        LauncherDocument::AppInfo app;
        std::u16string file;
        bool coreDumps;
        std::vector<std::string> recorded;  // after the current folder line
    } cases[] = {
        {{9, true, u"u", u"p", u""}, u"D:\\x.kvrlink", false,
         {"arg=-StartKVR", "arg=-SetCurrentDirectory=1", "arg=-KVRLinkFile=D:\\x.kvrlink",
          "env:VELMORA_LOGIN_USERNAME=u", "env:VELMORA_LOGIN_PASSWORD=p"}},
        {{9, false, u"", u"", u""}, u"D:\\y.home", true, {"arg=-StartKVR", "arg=-CoreDumps=1", "arg=D:\\y.home"}},
        {{9, false, u"", u"", u" -A -B"}, u"", false, {"arg=-StartKVR", "arg=-A", "arg=-B"}},
        {{9, true, u"name with blank", u"pa\"ss word", u" +Mode=2"}, u"", false,
         {"arg=-StartKVR", "arg=+Mode=2", "env:VELMORA_LOGIN_USERNAME=name with blank",
          "env:VELMORA_LOGIN_PASSWORD=pa\"ss word"}},
    };
    for (const auto& c : cases) {
        // Without this, Recorded could find the lines of the previous case and return before the
        // new process has written its own.
        std::filesystem::remove(record);
        ASSERT_TRUE(doc->Start(c.app));
        doc->SetFile(c.file);
        // Comes after Start, which loads the settings from the configuration file and would
        // replace the value.
        doc->UpdateSettings([&](LauncherSettings& s) { s.coreDumps = c.coreDumps; });
        doc->SetReady(false);
        doc->StartMainProgram();  // not ready: nothing starts
        // Also empties the list, so the close message expected below can only come from the second
        // call.
        EXPECT_TRUE(Pumped().empty());
        doc->SetReady(true);
        doc->StartMainProgram();
        // The child is expected to run in the launcher's own current folder, not in the folder of
        // the program file.
        std::vector<std::string> expected = {"cwd=" + std::filesystem::current_path().string()};
        expected.insert(expected.end(), c.recorded.begin(), c.recorded.end());
        EXPECT_EQ(Recorded(record, expected.size()), expected);
        // After a successful start the frame is asked to close, exactly once and with no other
        // message.
        EXPECT_EQ(Pumped(), (std::vector<std::pair<platform::WindowHandle, uint32_t>>{{frame, platform::WM_CLOSE}}));
    }
}

TEST_F(DocumentFixture, TemporaryFileNames) {
    ASSERT_TRUE(doc->MakeTempFileName());
    std::filesystem::path first = Pyx::N(doc->tempFile());
    EXPECT_EQ(first.parent_path(), folders.temp());
    EXPECT_EQ(first.filename().string().substr(0, 3), "KVR");
    EXPECT_EQ(first.extension(), ".tmp");
    EXPECT_TRUE(std::filesystem::is_regular_file(first));
    // The name is reserved by creating an empty file, so a second call finds it taken and has to
    // choose another.
    EXPECT_EQ(std::filesystem::file_size(first), 0u);
    ASSERT_TRUE(doc->MakeTempFileName());
    EXPECT_NE(Pyx::N(doc->tempFile()), first.string());
    // No temporary folder: false and the log says why.
    std::filesystem::remove_all(folders.temp());
    EXPECT_FALSE(doc->MakeTempFileName());
    std::string expected;
    // The log holds UTF-16 text, so a zero byte follows each ASCII character of the expected line
    // before the raw bytes are searched.
    for (char c : std::string("GetTempFileName failed, error code: 2\r\n")) expected += {c, '\0'};
    EXPECT_NE(velmora::testing::ReadFile(logFile).find(expected), std::string::npos);
}

TEST_F(DocumentFixture, MissingMainProgram) {
    PutConfig("");
    // InstallStandIn is deliberately not called, so the application folder holds no program to
    // start. Error code 2 in the log below means file not found.
    ASSERT_TRUE(doc->Start({}));
    doc->SetReady(true);
    doc->StartMainProgram();
    EXPECT_EQ(shown, std::vector<std::u16string>{
                         u"Unable to start Velmora.  If the problem persist, please contact technical support."});
    EXPECT_TRUE(Pumped().empty());  // the launcher stays open
    std::string text = velmora::testing::ReadFile(logFile);
    std::string expected;
    for (char c : std::string("Cannot start KVR, CreateProcess failed, error code: 2\r\n")) expected += {c, '\0'};
    EXPECT_NE(text.find(expected), std::string::npos);
}

// The connection wait against the loopback web service, then the automatic start.
TEST_F(DocumentFixture, ConnectionWaitThenStart) {
    velmora::testing::LoopbackHttp service([](httplib::Server& s) {
        s.Get("/patches/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    });
    std::filesystem::path record = InstallStandIn();
    velmora::testing::ScopedEnv recordTo("VELMORA_STANDIN_RECORD", record.string());
    PutConfig("KVRLauncherPatch = \"" + service.url("/patches/") + "\";");
    ASSERT_TRUE(doc->Start({9, true, u"u", u"p", u""}));

    ConnectingDialogModel model(9);
    // Plays the part of the modal dialog: it makes a window whose messages go to the model and
    // pumps the bus until the model reports that it is closed. The round limit keeps a lost
    // message from blocking the test for ever.
    dialogRunner = [&](LauncherDocument& d) {
        auto dialog = *bus.CreateWindow(u"#32770", model.title(), [&](const WindowMessage& m) -> int64_t {
            return model.OnMessage(m.message, m.wParam, m.lParam);
        });
        // Has to come before the loop, since the connection wait needs this handle to reach the
        // dialog.
        d.SetConnectDialog(dialog);
        for (int i = 0; i < 1000 && !model.closed(); ++i) {
            bus.WaitMessage(std::chrono::milliseconds(20));
            bus.Pump();
        }
        // The window procedure refers to the model, a local of the test, so the window is removed
        // before that goes out of scope.
        bus.DestroyWindow(dialog);
    };
    doc->StartUpdateWorker();
    EXPECT_TRUE(model.closed());
    EXPECT_TRUE(doc->ready());
    // The order counts: the form's start button is enabled first, then the automatic start closes
    // the frame.
    EXPECT_EQ(Pumped(), (std::vector<std::pair<platform::WindowHandle, uint32_t>>{{form, msg::EnableStart},
                                                                                  {frame, platform::WM_CLOSE}}));
    // Four lines are the current folder, the start argument, the user name and the password, in
    // that order.
    auto lines = Recorded(record, 4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "arg=-StartKVR");
    EXPECT_EQ(lines[2], "env:VELMORA_LOGIN_USERNAME=u");
}

TEST_F(DocumentFixture, ConnectionWaitCancelled) {
    int closedPort;
    {
        // The server lives only for this block. Its port was free a moment ago and has no listener
        // afterwards, so connection attempts are refused at once instead of running into a
        // timeout.
        velmora::testing::LoopbackHttp gone([](httplib::Server&) {});
        closedPort = gone.port();
    }
    PutConfig("KVRLauncherPatch = \"http://127.0.0.1:" + std::to_string(closedPort) + "/\";");
    ASSERT_TRUE(doc->Start({9, true, u"u", u"p", u""}));
    ConnectingDialogModel model(9);
    std::vector<int> progress;
    dialogRunner = [&](LauncherDocument& d) {
        auto dialog = *bus.CreateWindow(u"#32770", model.title(), [&](const WindowMessage& m) -> int64_t {
            // Notes the progress before passing the message on, so the model still behaves as in
            // the successful case.
            if (m.message == msg::ConnectProgress) progress.push_back(static_cast<int>(m.wParam));
            return model.OnMessage(m.message, m.wParam, m.lParam);
        });
        d.SetConnectDialog(dialog);
        // The user closes the dialog after three attempts.
        for (int i = 0; i < 1000 && progress.size() < 3; ++i) {
            bus.WaitMessage(std::chrono::milliseconds(20));
            bus.Pump();
        }
        // The window disappears while the model is still open, which the document has to take as a
        // cancel: the wait returns false.
        bus.DestroyWindow(dialog);
    };
    EXPECT_FALSE(doc->WaitForConnection());
    EXPECT_GE(progress.size(), 3u);
    for (int p : progress) EXPECT_EQ(p, 0);  // well under 1% of 600 s
    doc.reset();                             // joins the wait thread
    // Read only after the document is gone, because the wait thread appends to this vector without
    // a lock. Three attempts have at least two pauses between them.
    ASSERT_GE(sleeps.size(), 2u);
    for (auto s : sleeps) EXPECT_EQ(s, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace velmora::launcher

namespace velmora::launcher {
namespace {

// Puts a zero byte after each character, which is UTF-16 with the low byte first. Correct for
// ASCII input only.
std::string Utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}

TEST_F(DocumentFixture, LoadsTheManifest) {
    const std::string manifest =
        "<KVRLauncher><Page url=\"/page.html\"/><Config url=\"/next/\"/>"
        "<KVRFtpParameters><a servername=\"ftp.example\" password=\"Zq9-secret\" disabled=\"true\"/></KVRFtpParameters>"
        "<KVRPatch><p name=\"A.rtp\" version=\"5.1\" oldversion=\"5.0.0.5038\" crc32=\"1f\"/></KVRPatch>"
        "<KVRClearDB clearDB=\"t1\"/></KVRLauncher>";
    TestSigner signer, other;
    // The handlers hold this by reference, and it is declared before the server so that it
    // outlives it. It is changed only between loads, when no request is running.
    struct Served {
        int status = 200;
        std::string body, sig;
        bool hasSig = false;
    } served;
    velmora::testing::LoopbackHttp server([&](httplib::Server& s) {
        s.Get("/up/KVRLauncher_5.0.0.5038.xml", [&](const httplib::Request&, httplib::Response& r) {
            r.status = served.status;
            r.set_content(served.body, "text/xml");
        });
        // The signature is fetched from the manifest's own address with .sig added; a 404 here
        // stands for an unsigned manifest.
        s.Get("/up/KVRLauncher_5.0.0.5038.xml.sig", [&](const httplib::Request&, httplib::Response& r) {
            r.status = served.hasSig ? 200 : 404;
            r.set_content(served.sig, "application/octet-stream");
        });
    });
    PutConfig("KVRLauncherPatch = \"" + server.url("/up/") + "\";");

    using L = LauncherDocument::ManifestLoad;
    // None means that there is nothing to load: a 404 or an empty body. Failed covers a server
    // error, text that is not a manifest, and a missing or foreign signature when a key is set.
    // Without a key an unsigned manifest still loads, but is marked as unverified.
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::u16string key;
        bool hasSig;
        std::string sig;
        L result;
        bool trusted;
    } cases[] = {
        {"plain http", 200, manifest, u"", false, "", L::Loaded, false},
        {"no manifest", 404, "", u"", false, "", L::None, false},
        {"empty body", 200, "", u"", false, "", L::None, false},
        {"server error", 500, manifest, u"", false, "", L::Failed, false},
        {"broken XML", 200, "<KVRLauncher><KVRPatch>", u"", false, "", L::Failed, false},
        {"error page", 200, "<HTML><body>gone</body></HTML>", u"", false, "", L::Failed, false},
        {"signed", 200, manifest, Pyx::W(signer.Pem()), true, signer.SignManifest(manifest), L::Loaded, true},
        {"unsigned with a key", 200, manifest, Pyx::W(signer.Pem()), false, "", L::Failed, false},
        {"signed by another key", 200, manifest, Pyx::W(signer.Pem()), true, other.SignManifest(manifest), L::Failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for each case, also when empty, so that a key from the case before cannot remain
        // in force.
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"UpdatePublicKey", c.key);
        ASSERT_TRUE(doc->Start({}));
        served = {c.status, c.body, c.sig, c.hasSig};
        EXPECT_EQ(doc->LoadManifest(), c.result);
        // Holds for failures too: the downloaded copy is given up whatever the result.
        EXPECT_TRUE(doc->tempFile().empty());
        if (c.result == L::Loaded) {
            EXPECT_EQ(doc->manifestTrusted(), c.trusted);
            // The crc32 attribute is read as hexadecimal, so "1f" becomes 31.
            EXPECT_EQ(doc->manifest().FindMainPatch(u"5.0.0.5038", nullptr).crc32, 0x1Fu);
        }
        if (c.result != L::Loaded) {
            // A failed load leaves an empty manifest, not the one that an earlier case loaded.
            EXPECT_TRUE(doc->manifest().RootName().empty());
        }
    }
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folders.temp()))
        EXPECT_NE(entry.path().filename().string().rfind("KVR", 0), 0u) << entry.path();

    // Addresses of an unverified manifest are not taken; the crash-upload values are, and the
    // password is saved protected.
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"UpdatePublicKey", u"");
    ASSERT_TRUE(doc->Start({}));
    served = {200, manifest, "", false};
    ASSERT_EQ(doc->LoadManifest(), L::Loaded);
    // Taken before the addresses are applied, to show below that the /next/ address of the
    // manifest had no effect.
    std::u16string patchBase = doc->settings().patchBase;
    ASSERT_TRUE(doc->ApplyManifestUrls(doc->ManifestAddressesToApply()));
    EXPECT_EQ(doc->settings().patchBase, patchBase);
    EXPECT_EQ(doc->settings().crashServer, u"ftp.example");
    EXPECT_EQ(doc->settings().crashPassword, u"Zq9-secret");
    EXPECT_TRUE(doc->uploadDisabled());
    std::u16string crashServer, password;
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"CrashDumpsUploadServer", crashServer);
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"CrashDumpsUploadPassword", password);
    EXPECT_EQ(crashServer, u"ftp.example");
    // Something has to be stored, but not the readable text; an empty value would pass the second
    // check without proving anything.
    EXPECT_FALSE(password.empty());
    EXPECT_EQ(password.find(u"Zq9-secret"), std::u16string::npos);
    std::string config = velmora::testing::ReadFile(folders.appData() / "Velmora/Config/config.txt");
    // The configuration may hold UTF-16 or plain bytes, so the password is searched for in both
    // forms.
    EXPECT_EQ(config.find(Utf16("Zq9-secret")), std::string::npos);
    EXPECT_EQ(config.find("Zq9-secret"), std::string::npos);

    // A signed manifest's addresses are taken.
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"UpdatePublicKey", Pyx::W(signer.Pem()));
    ASSERT_TRUE(doc->Start({}));
    served = {200, manifest, signer.SignManifest(manifest), true};
    ASSERT_EQ(doc->LoadManifest(), L::Loaded);
    ASSERT_TRUE(doc->ApplyManifestUrls(doc->ManifestAddressesToApply()));
    // Now the relative /next/ is joined to the patch address, and /up/ becomes /up/next/.
    EXPECT_EQ(doc->settings().patchBase, Pyx::W(server.url("/up/next/")));

    // The reset token is reported once per new token.
    EXPECT_TRUE(doc->CheckClearDB());
    EXPECT_FALSE(doc->CheckClearDB());
    std::u16string stored;
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"KVRClearDBTimestamp", stored);
    EXPECT_EQ(stored, u"t1");
    // Puts a different token back behind the document's back. The next call reports true again, so
    // the comparison is made with the registry value and not with a copy in memory.
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"KVRClearDBTimestamp", u"t0");
    EXPECT_TRUE(doc->CheckClearDB());
}


TEST_F(DocumentFixture, DownloadsUpdateFiles) {
    std::string patch(25000, '\0');
    // A changing pattern, so that missing or shifted bytes show in the checksum and in the final
    // comparison. The values wrap at 256.
    for (size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<char>(i * 7 + 3);
    const uint32_t patchCrc = [&] {
        Crc32 c;
        c.Update(patch.data(), patch.size());
        return c.value();
    }();
    velmora::testing::LoopbackHttp server([&](httplib::Server& s) {
        s.Get("/up/(.*)", [&](const httplib::Request& q, httplib::Response& r) {
            std::string name = q.matches[1];
            if (name == "P.RTP" || name == "ab" || name == "x.e-e") r.set_content(patch, "application/octet-stream");
            else if (name == "short.rtp") r.set_content("12345", "application/octet-stream");
            else if (name == "page.exe") r.set_content("<HtMl><body>not found</body></html>", "text/html");
            else if (name == "error.rtp") {
                // The body is a complete, valid patch, so only the status can be the reason for
                // refusing it.
                r.status = 500;
                r.set_content(patch, "application/octet-stream");
            } else if (name == "chunked.rtp") {
                r.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
                    // Sends six pieces of 4096 bytes and a last one of 424, without announcing a
                    // total.
                    if (offset < patch.size()) sink.write(patch.data() + offset, std::min<size_t>(4096, patch.size() - offset));
                    else sink.done();
                    return true;
                });
            } else if (name == "cut.rtp") {
                r.set_content_provider(patch.size(), "application/octet-stream",
                                       [&](size_t offset, size_t, httplib::DataSink& sink) {
                                           // The first call sends 4096 of the 25000 announced
                                           // bytes; the next one arrives with a higher offset and
                                           // breaks the connection.
                                           if (offset > 0) {
                                               // The connection drops well after the first bytes came.
                                               std::this_thread::sleep_for(std::chrono::seconds(1));
                                               return false;
                                           }
                                           sink.write(patch.data(), 4096);
                                           return true;
                                       });
            } else if (name == "early.rtp") {
                // The connection closes before a byte of the body came.
                r.set_content_provider(patch.size(), "application/octet-stream",
                                       [](size_t, size_t, httplib::DataSink&) { return false; });
            } else if (name == "huge.rtp" || name == "over.rtp") {
                // An announced length over the 1 MiB ceiling: 1 TiB, or just past the ceiling.
                const size_t announced = name == "huge.rtp" ? size_t{1} << 40 : (size_t{1} << 20) + 1;
                r.set_content_provider(announced, "application/octet-stream",
                                       [&](size_t, size_t, httplib::DataSink& sink) {
                                           return sink.write(patch.data(), patch.size());
                                       });
            } else if (name == "endless.rtp") {
                // No length announced and no end (bounded here at 8 MiB).
                r.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
                    // The end at 8 MiB only keeps the test finite. The client should stop near its
                    // 1 MiB ceiling, after which the write fails and the provider gives up.
                    if (offset >= (8u << 20)) sink.done();
                    else if (!sink.write(patch.data(), 16384)) return false;
                    return true;
                });
            } else r.status = 404;
        });
    });
    PutConfig("KVRLauncherPatch = \"" + server.url("/up/") + "\";");
    // Sets the ceiling to 1 MiB, well above the 25000 bytes of the good patch and below the
    // oversized cases.
    registry.SetDword(RegistryRoot::CurrentUser, kLauncherKey, u"UpdateFileLimitMB", 1);
    ASSERT_TRUE(doc->Start({}));
    // Drops whatever Start has sent, so the first case sees only the messages of its own download.
    Pumped();

    // A checksum of 0 means that none is compared, while patchCrc ^ 1 differs in a single bit and
    // has to fail. Even with 0 the five-byte file and the HTML page are refused after the
    // transfer. The local ending comes from the requested name in lower case: P.RTP gives .rtp,
    // and ab without a dot gives .ab. x.e-e is refused although the server would deliver it.
    struct Case {
        std::u16string name;
        uint32_t crc;
        bool ok;
        const char* ending;  // of the local file name; null: no file is made
        bool progress;       // positions end at 1000
    } cases[] = {
        {u"P.RTP", patchCrc, true, ".tmp.rtp", true},
        {u"P.RTP", 0, true, ".tmp.rtp", true},
        {u"P.RTP", patchCrc ^ 1, false, ".tmp.rtp", true},
        {u"ab", 0, true, ".tmp.ab", true},
        {u"chunked.rtp", patchCrc, true, ".tmp.rtp", false},
        {u"short.rtp", 0, false, ".tmp.rtp", true},
        {u"page.exe", 0, false, ".tmp.exe", true},
        {u"cut.rtp", 0, false, ".tmp.rtp", false},
        {u"endless.rtp", 0, false, ".tmp.rtp", false},
        {u"huge.rtp", 0, false, nullptr, false},  // refused before a byte is written
        {u"over.rtp", 0, false, nullptr, false},
        {u"early.rtp", 0, false, nullptr, false},
        {u"missing.rtp", 0, false, nullptr, false},
        {u"error.rtp", 0, false, nullptr, false},
        {u"x.e-e", 0, false, nullptr, false},
        {u"", 0, false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Pyx::N(c.name));
        // Pumped does not touch the positions, so those of the previous case are removed here.
        positions.clear();
        std::u16string path;
        EXPECT_EQ(doc->DownloadPatch({c.name, {}, {}, {}, c.crc, {}}, path, c.crc), c.ok);
        auto messages = Pumped();
        // Only a broken transfer shows the internet error.
        const bool broken = c.name == u"cut.rtp" || c.name == u"early.rtp";
        // Refused sizes, HTTP errors and wrong checksums return false without a message to the
        // user.
        EXPECT_EQ(shown.size(), broken ? 1u : 0u);
        if (!shown.empty()) {
            EXPECT_EQ(shown[0].rfind(u"Error contacting to the internet. Please check your internet connection options.: ", 0), 0u)
                << Pyx::N(shown[0]);
        }
        shown.clear();
        if (!c.ending) {
            EXPECT_TRUE(path.empty());
            EXPECT_TRUE(messages.empty());
            continue;
        }
        std::string local = Pyx::N(path);
        EXPECT_EQ(std::filesystem::path(local).parent_path(), folders.temp());
        EXPECT_EQ(std::filesystem::path(local).filename().string().rfind("KVRT", 0), 0u);
        // The length check comes first because the subtraction is unsigned and would wrap for a
        // name shorter than the ending.
        EXPECT_TRUE(local.size() > strlen(c.ending) && local.compare(local.size() - strlen(c.ending), std::string::npos, c.ending) == 0) << local;
        ASSERT_FALSE(messages.empty());
        // The range has to reach the form before the first position does.
        EXPECT_EQ(messages.front(), std::make_pair(form, msg::ProgressRange));
        ASSERT_FALSE(positions.empty());
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        if (c.progress) {
            EXPECT_EQ(positions.back(), 1000u);
        }
        if (c.name == u"chunked.rtp") {
            EXPECT_EQ(positions.back(), 0u);  // no length, no progress
        }
        if (c.ok) {
            EXPECT_EQ(velmora::testing::ReadFile(local), patch);
            std::filesystem::remove(local);
        } else {
            // The path is still filled in at this point, so it may name a file that has already
            // been deleted; callers have to go by the return value.
            EXPECT_FALSE(std::filesystem::exists(local));  // a failed download leaves nothing behind
        }
    }
}

// A file announced larger than the temporary folder's free space (with a
// ceiling above it) is refused before a byte is written, and the user is told
// why.
TEST_F(DocumentFixture, AnUpdateFileThatCannotFitIsRefusedWithTheReason) {
    velmora::testing::LoopbackHttp server([&](httplib::Server& s) {
        s.Get("/up/big.rtp", [&](const httplib::Request&, httplib::Response& r) {
            // Announces 2^50 bytes, far more than a test machine has free, while sending a single
            // byte at a time.
            r.set_content_provider(size_t{1} << 50, "application/octet-stream",
                                   [](size_t, size_t, httplib::DataSink& sink) { return sink.write("x", 1); });
        });
    });
    PutConfig("KVRLauncherPatch = \"" + server.url("/up/") + "\";");
    // The ceiling becomes about 4 PiB, above the announced 1 PiB, so only the check of free space
    // can refuse the file.
    registry.SetDword(RegistryRoot::CurrentUser, kLauncherKey, u"UpdateFileLimitMB", 0xFFFFFFFFu);
    ASSERT_TRUE(doc->Start({}));
    Pumped();
    std::u16string path;
    EXPECT_FALSE(doc->DownloadPatch({u"big.rtp", {}, {}, {}, 0, {}}, path, 0));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(Pumped().empty());  // no progress: nothing was begun
    // Exactly one message: the internet error is not shown as well.
    ASSERT_EQ(shown.size(), 1u);
    // 2^50 bytes divided by 2^20 are the 1073741824 MB in the text. Only the beginning is
    // compared, so whatever follows the needed size is left open.
    EXPECT_EQ(shown[0].rfind(u"There is not enough free space in " + Pyx::W(folders.temp().string()) + u" for the update file big.rtp: 1073741824 MB are needed", 0), 0u)
        << Pyx::N(shown[0]);
}

}  // namespace
}  // namespace velmora::launcher
