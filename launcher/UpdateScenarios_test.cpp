// The update run end to end: the document and its update worker against the
// update server (the web service stand-in program on loopback) with the real
// Fixwright, Kickstand and cacls stand-ins in the launcher's folder.
#include "launcher/UpdateWorker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include <zlib.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStartup.h"
#include "launcher/LauncherStrings.h"
#include "launcher/testdata/TestSigner.h"
#include "platform/FileVersion.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "standins/PATCHW32/FailingPatchFiles.h"
#include "standins/PATCHW32/PatchFormat.h"
#include "standins/PATCHW32/PatchJournal.h"
#include "standins/PATCHW32/PatchLibrary.h"
#include "testing/ScopedFolders.h"
#include "testing/WebServiceProgram.h"

namespace velmora::launcher {
namespace {

using platform::RegistryRoot;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const std::filesystem::path& root) {
    Tree tree;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        tree[e.path().lexically_relative(root).string()] =
            e.is_directory() ? "/" : e.is_regular_file() ? ReadFile(e.path()) : "<other>";
    return tree;
}

std::string Bytes(size_t n, uint32_t x) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return s;
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

struct UpdateScenario : ::testing::Test {
    velmora::testing::ScopedFolders folders;
    platform::RegistryStore registry = *platform::RegistryStore::Default();
    platform::WindowBus bus;
    std::filesystem::path updates = folders.root() / "server/updates";
    std::filesystem::path record = folders.root() / "standins.txt";
    velmora::testing::ScopedEnv recordEnv{"VELMORA_STANDIN_RECORD", record.string()};
    std::unique_ptr<velmora::testing::WebServiceProgram> server;
    LauncherLog log{folders.root() / "velmoraLauncher.txt"};
    platform::ScriptedMessageBoxes boxes;
    std::unique_ptr<LauncherDocument> doc;
    std::unique_ptr<UpdateWorker> worker;
    UpdateWorker::Services workerServices;
    std::vector<std::tuple<uint32_t, uint64_t, int64_t>> form;  // what the status form got
    bool hearFinished = true;  // the form passes 0x50B on to the document
    bool quit = false;
    int resets = 0;
    std::function<void(uint32_t)> onMessage;
    std::vector<std::u16string> shown;  // the document's messages to the user
    // The Fixwright the worker started last: its id and start time name it for good.
    std::atomic<pid_t> fixwrightPid{-1};
    std::atomic<uint64_t> fixwrightStart{0};

    void SetUp() override {
        auto app = folders.app();
        std::filesystem::create_directories(app);
        for (auto [from, name] : {std::pair{STANDIN_VELMORA, "velmora"}, {FIXWRIGHT, "Fixwright"},
                                  {STANDIN_KICKSTAND, "Kickstand"}, {STANDIN_CACLS, "cacls"}})
            std::filesystem::copy_file(from, app / name);
        std::filesystem::create_directories(updates);
        server = std::make_unique<velmora::testing::WebServiceProgram>(WEBSERVICE_PROGRAM, updates.parent_path());
        ASSERT_GT(server->port, 0);
        auto config = folders.appData() / "Velmora/Config/config.txt";
        WriteFile(config, "version 1.00\nApplicationConfig { OnlineConfig { KVRLauncherPatch = \"" + server->Url("updates/") +
                              "\"; } GeneralConfig { CoreDumpsUploadNew = 0; } }\n");
        log.Init();
        workerServices.launcherVersion = u"5.0.0.5038";
        workerServices.quit = [this] { quit = true; };
        workerServices.resetDatabase = [this] { ++resets; };
        workerServices.patcherStarted = [this](const platform::Process& p) {
            fixwrightStart = platform::ProcessStartTime(p.id()).value_or(0);
            fixwrightPid = p.id();
        };
    }

    // Kills the Fixwright the worker started when it still runs.
    bool KillFixwright() {
        pid_t pid = fixwrightPid;
        if (pid <= 0 || platform::ProcessStartTime(pid) != fixwrightStart.load()) return false;
        return ::kill(pid, SIGKILL) == 0;
    }

    void TearDown() override {
        // A Fixwright left waiting (a failed run) does not outlive the test.
        KillFixwright();
    }

    void Open(bool credentials = false) {
        worker.reset();
        LauncherDocument::Services services;
        services.settings = {registry, folders.app(),
                             [this] { return platform::FileVersionText(folders.app() / "velmora"); }, [](uint32_t) {}};
        services.bus = &bus;
        services.log = &log;
        services.displayModes = [](std::vector<DisplayMode>& out) {
            out = {{1280, 1024}};
            return true;
        };
        services.freeDiskSpace = [] { return uint64_t{1} << 40; };
        services.showMessage = [this](const std::u16string& text) { shown.push_back(text); };
        doc = std::make_unique<LauncherDocument>(std::move(services));
        auto frame = *bus.CreateWindow(u"Frame", u"", [](const platform::WindowMessage&) -> int64_t { return 0; });
        auto formWindow = *bus.CreateWindow(u"Form", u"", [this](const platform::WindowMessage& m) -> int64_t {
            form.emplace_back(m.message, m.wParam, m.lParam);
            if (m.message == msg::PatcherFinished && hearFinished) doc->SetPatcherFinished();
            if (onMessage) onMessage(m.message);
            return 0;
        });
        doc->SetWindows(frame, formWindow, 0);
        ASSERT_TRUE(doc->Start({9, credentials, credentials ? u"ann" : u"", credentials ? u"pass word" : u"",
                                credentials ? u" -Windowed" : u""}));
        worker = std::make_unique<UpdateWorker>(*doc, workerServices);
    }

    // One update run to its end, the form's messages pumped meanwhile.
    void Run(const std::function<void()>& whileRunning = nullptr) {
        form.clear();
        ASSERT_TRUE(worker->Start());
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (worker->running() && std::chrono::steady_clock::now() < until) {
            bus.WaitMessage(std::chrono::milliseconds(20));
            bus.Pump();
            if (whileRunning) whileRunning();
        }
        ASSERT_FALSE(worker->running());
        worker->Join();
        bus.Pump();
    }
    std::vector<uint32_t> Statuses() const {
        std::vector<uint32_t> out;
        for (auto [m, w, l] : form)
            if (m == msg::Status) out.push_back(static_cast<uint32_t>(w));
        return out;
    }
    bool StartEnabled() const {
        for (auto [m, w, l] : form)
            if (m == msg::EnableStart && w == 1) return true;
        return false;
    }
    bool Got(uint32_t message, uint64_t w, int64_t l) const {
        return std::find(form.begin(), form.end(), std::make_tuple(message, w, l)) != form.end();
    }
    void Serve(const std::string& name, const std::string& bytes) { WriteFile(updates / name, bytes); }
    std::string Manifest(const std::string& body) { return "<?xml version=\"1.0\"?>\n<KVRLauncher>" + body + "</KVRLauncher>\n"; }
    // A patch of the installation (velmora and data/ files) served as `name`; its manifest entry.
    std::string ServePatch(const std::string& name, const std::vector<std::pair<std::string, std::string>>& now) {
        std::vector<std::pair<std::string, std::string>> old;
        for (auto& [file, bytes] : now)
            if (std::filesystem::exists(folders.app() / file)) old.emplace_back(file, ReadFile(folders.app() / file));
        std::string patch = patchlib::MakePatch(old, now, 1);
        Serve(name, patch);
        return Hex(patchlib::Crc32(patch));
    }
    size_t TempPatches() const {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(folders.temp()))
            if (e.path().filename().string().starts_with("KVRT")) ++n;
        return n;
    }
    std::string Recorded(const std::string& expect) const {
        std::string text;
        for (int i = 0; i < 250 && (text = ReadFile(record)).find(expect) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return text;
    }
};

// A manifest the server does not have (or sends empty) tells nothing about updates: the
// user is told that the check could not be made, never that the program is up to date,
// and START is still offered; the log line and the error report stay.
TEST_F(UpdateScenario, NoManifestSaysTheCheckCouldNotBeMade) {
    int reports = 0;
    workerServices.sendErrorReport = [&reports] { ++reports; };
    struct Case {
        const char* what;
        bool served;
    } cases[] = {{"no manifest on the server", false}, {"an empty manifest", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(updates / "KVRLauncher_5.0.0.5038.xml");
        if (c.served) Serve("KVRLauncher_5.0.0.5038.xml", "");
        reports = 0;
        Open();
        Run();
        EXPECT_EQ(Statuses(), (std::vector<uint32_t>{str::UpdateInfoMissing}));
        EXPECT_TRUE(StartEnabled());
        EXPECT_TRUE(doc->ready());
        EXPECT_EQ(reports, 1);
        const std::u16string shown = LoadLangString(9, str::UpdateInfoMissing);
        EXPECT_NE(shown.find(u"could not check for updates"), std::u16string::npos);
        EXPECT_EQ(shown.find(u"up to date"), std::u16string::npos);
        std::string bytes = ReadFile(log.path());
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        EXPECT_NE(text.find(u"XML file not found"), std::u16string::npos);
    }
}

TEST_F(UpdateScenario, MainPatchWithAVersionChangeThenTheNextManifest) {
    std::string crc = ServePatch("main.rtp", {{"velmora", ReadFile(STANDIN_VELMORA_NEXT)}, {"data/new.txt", "new"}});
    Serve("KVRLauncher_5.0.0.5038.xml",
          Manifest("<KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\" crc32=\"" + crc +
                   "\"/></KVRPatch><KVRClearDB clearDB=\"t1\"/>"));
    Open();
    Run();
    using namespace str;
    EXPECT_EQ(Statuses(), (std::vector<uint32_t>{CheckingLauncherUpdates, CheckingRunOnce, CheckingUpdates, DownloadingUpdate,
                                                 ApplyingUpdate, CheckingUpdates, AllUpdatesApplied,
                                                 UpdateInfoMissing}));
    EXPECT_TRUE(StartEnabled());
    EXPECT_EQ(platform::FileVersionText(folders.app() / "velmora"), u"5.0.0.5039");
    EXPECT_EQ(ReadFile(folders.app() / "data/new.txt"), "new");
    EXPECT_TRUE(Got(msg::ProgressRange, 0, 100));  // Fixwright's own progress reached the form
    EXPECT_TRUE(Got(msg::ProgressRange, 0, 200));
    EXPECT_TRUE(Got(msg::PatcherFinished, 0, 0));
    EXPECT_EQ(TempPatches(), 0u);
    EXPECT_EQ(resets, 2);  // after the patch, and for the new reset token
    std::string bytes = ReadFile(log.path());
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    EXPECT_NE(text.find(u"ThreadFunction:XML file url is: " + Pyx::W(server->Url("updates/velmoraLauncher_5.0.0.5039.xml"))),
              std::u16string::npos);
}

// A journal in the launcher's folder that cannot be used (damaged, or not a file)
// no longer stops every later update: the run sets it aside, tells the user to
// check the installation, and applies the patch.
TEST_F(UpdateScenario, AnUnusableJournalIsSetAsideAndThePatchRuns) {
    std::string crc = ServePatch("main.rtp", {{"velmora", ReadFile(STANDIN_VELMORA_NEXT)}});
    Serve("KVRLauncher_5.0.0.5038.xml",
          Manifest("<KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\" crc32=\"" + crc +
                   "\"/></KVRPatch>"));
    const auto journal = folders.app() / patchlib::kJournalName;
    WriteFile(journal, "VLJOURNAL1\npatch 1 2\nd 0 7 velm");  // cut short
    Open();
    Run();
    EXPECT_EQ(platform::FileVersionText(folders.app() / "velmora"), u"5.0.0.5039");
    EXPECT_TRUE(StartEnabled());
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(ReadFile(folders.app() / patchlib::kSetAsideName), "VLJOURNAL1\npatch 1 2\nd 0 7 velm");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], patchlib::kSetAsideNotice);
}

TEST_F(UpdateScenario, APatchWithoutEffectStopsTheRun) {
    std::string crc = ServePatch("data.rtp", {{"data/readme.txt", "changed"}});
    Serve("KVRLauncher_5.0.0.5038.xml",
          Manifest("<KVRPatch><p name=\"data.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\" crc32=\"" + crc + "\"/></KVRPatch>"));
    Open();
    Run();
    using namespace str;
    EXPECT_EQ(Statuses(), (std::vector<uint32_t>{CheckingLauncherUpdates, CheckingRunOnce, CheckingUpdates, DownloadingUpdate,
                                                 ApplyingUpdate, CannotUpdate}));
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(ReadFile(folders.app() / "data/readme.txt"), "changed");
    EXPECT_EQ(TempPatches(), 0u);
}

TEST_F(UpdateScenario, LauncherPatchHandsOverAndQuits) {
    std::string crc = ServePatch("launcher.rtp", {{"velmoraLauncher", "new launcher"}});
    Serve("KVRLauncher_5.0.0.5038.xml",
          Manifest("<KVRLauncherPatch><l name=\"launcher.rtp\" version=\"5.0.0.6000\" crc32=\"" + crc +
                   "\"/></KVRLauncherPatch><KVRPatch><p name=\"x.rtp\" oldversion=\"5.0.0.5038\" version=\"9\"/></KVRPatch>"));
    Open(/*credentials=*/true);
    Run();
    EXPECT_EQ(Statuses(), (std::vector<uint32_t>{str::CheckingLauncherUpdates}));
    EXPECT_TRUE(quit);
    EXPECT_FALSE(StartEnabled());
    std::u16string local, openFile, commandLine;
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"DeleteFile", local);
    ASSERT_FALSE(local.empty());
    std::string kick = Recorded("program=Kickstand");
    EXPECT_NE(kick.find("program=Kickstand\ncwd=" + folders.app().string() + "\narg=" + Pyx::N(local) +
                        "\narg=velmoraLauncher.exe\n"), std::string::npos) << kick;
    // The hand-over keeps the password protected and the next start gets it back.
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"OpenFile", openFile);
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"CommandLine", commandLine);
    EXPECT_TRUE(openFile.starts_with(u"  Username=ann Password=aesgcm1:")) << Pyx::N(openFile);
    EXPECT_EQ(commandLine, u" -Windowed");
    LauncherDocument::Services none;
    LauncherDocument next(std::move(none));
    ReplayRegistryHandOver(registry, &next);
    EXPECT_TRUE(next.hasCredentials());
    EXPECT_EQ(next.passThrough(), u" -Windowed");
    EXPECT_TRUE(boxes.Shown().empty());  // credentials given: no question
}

TEST_F(UpdateScenario, RunOnceProgramRunsOnce) {
    std::string program = ReadFile(STANDIN_KICKSTAND);
    Serve("setup.exe", program);
    Serve("KVRLauncher_5.0.0.5038.xml",
          Manifest("<KVRArbitraryExe><e name=\"setup.exe\" crc32=\"" + Hex(patchlib::Crc32(program)) + "\"/></KVRArbitraryExe>"));
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"RunnedArbitraryExe0", u"mysetup.exe");
    Open();
    Run();
    using namespace str;
    EXPECT_EQ(Statuses(), (std::vector<uint32_t>{CheckingLauncherUpdates, CheckingRunOnce, DownloadingRunOnce, RunningRunOnce,
                                                 CheckingUpdates, UpToDate}));
    EXPECT_TRUE(StartEnabled());
    std::string ran = ReadFile(record);
    EXPECT_NE(ran.find("program=Kickstand\n"), std::string::npos);
    EXPECT_EQ(ran.find("arg="), std::string::npos);  // its path alone
    std::u16string recorded;
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"RunnedArbitraryExe0", recorded);
    EXPECT_EQ(recorded, u"mysetup.exe;setup.exe");
    EXPECT_EQ(TempPatches(), 0u);

    std::filesystem::remove(record);
    Run();
    EXPECT_EQ(Statuses(), (std::vector<uint32_t>{CheckingLauncherUpdates, CheckingRunOnce, CheckingUpdates, UpToDate}));
    EXPECT_EQ(ReadFile(record).find("program=Kickstand"), std::string::npos);
}

TEST_F(UpdateScenario, BrokenManifestShowsTheFailureAndEnablesStart) {
    for (std::string body : {std::string("<KVRLauncher><KVRPatch>"), std::string("<html><body>Not here</body></html>")}) {
        Serve("KVRLauncher_5.0.0.5038.xml", body);
        Open();
        Run();
        EXPECT_EQ(form.front(), std::make_tuple(msg::Status, uint64_t{str::ManifestError}, int64_t{str::CheckConnection}));
        EXPECT_EQ(Statuses().size(), 1u);
        EXPECT_TRUE(StartEnabled());
    }
}

TEST_F(UpdateScenario, StopDuringTheWaitLeavesThePatchFile) {
    std::string crc = ServePatch("main.rtp", {{"velmora", ReadFile(STANDIN_VELMORA_NEXT)}});
    Serve("KVRLauncher_5.0.0.5038.xml",
          Manifest("<KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\" crc32=\"" + crc + "\"/></KVRPatch>"));
    workerServices.patcherGrace = std::chrono::minutes(10);
    hearFinished = false;  // the form never reports Fixwright's end
    Open();
    bool asked = false;
    Run([&] {
        if (!asked && Got(msg::PatcherFinished, 0, 0)) {
            worker->RequestStop();
            asked = true;
        }
    });
    EXPECT_TRUE(asked);
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(Statuses().back(), str::ApplyingUpdate);
    EXPECT_EQ(TempPatches(), 1u);
}

TEST_F(UpdateScenario, FixwrightKilledMidPatchLeavesTheInstallationAndEnablesStart) {
    std::vector<std::pair<std::string, std::string>> now = {{"velmora", ReadFile(STANDIN_VELMORA_NEXT)}};
    for (int i = 0; i < 4; ++i) {
        WriteFile(folders.app() / ("data/f" + std::to_string(i)), Bytes(64 << 10, i));
        now.emplace_back("data/f" + std::to_string(i), Bytes(64 << 10, i + 100));
    }
    WriteFile(folders.app() / "data/zz", "old tail");
    now.emplace_back("data/zz", "new tail");
    std::string crc = ServePatch("main.rtp", now);
    // The patch's last file becomes a pipe without a writer: Fixwright, reading
    // it, is held in the middle of the patch (every other file staged) until it
    // is killed.
    std::filesystem::remove(folders.app() / "data/zz");
    ASSERT_EQ(::mkfifo((folders.app() / "data/zz").c_str(), 0644), 0);
    Serve("KVRLauncher_5.0.0.5038.xml",
          Manifest("<KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\" crc32=\"" + crc + "\"/></KVRPatch>"));
    Open();
    Tree before = Snapshot(folders.app());
    bool killed = false;
    int positions = 0;
    onMessage = [&](uint32_t message) {
        if (message == msg::ProgressPos) ++positions;
    };
    auto killWhenHeld = [&] {
        // Fixwright has announced the patch's files; it stages them and then
        // waits on the pipe for good, so whenever it is killed now it is in
        // the middle of the patch.
        if (killed || positions == 0 || !Got(msg::ProgressRange, 0, 600)) return;
        killed = KillFixwright();
    };
    Run(killWhenHeld);
    ASSERT_TRUE(killed);
    EXPECT_FALSE(Got(msg::PatcherFinished, 0, 0));
    EXPECT_EQ(Statuses().back(), str::CannotUpdate);
    EXPECT_TRUE(StartEnabled());
    EXPECT_TRUE(Snapshot(folders.app()) == before);
}

// A patch that Fixwright left half done (killed in the folder phase: its
// journal lies in the launcher's folder) is finished by the next update run.
TEST_F(UpdateScenario, TheNextRunFinishesAnInterruptedPatch) {
    const auto app = folders.app();
    WriteFile(folders.root() / "p.rtp", patchlib::MakePatch({{"data/a.txt", "old a"}, {"data/old.txt", "old"}},
                                                            {{"data/a.txt", "new a"}, {"data/new.txt", "new"}}, 1));
    const std::string line = "\"" + (folders.root() / "p.rtp").string() + "\"";
    // The library's own names: the journal, its temporary and the stages.
    auto leftovers = [&] {
        std::vector<std::filesystem::path> found;
        for (auto& e : std::filesystem::directory_iterator(app))
            if (e.path().filename().string().starts_with("vlpatch.")) found.push_back(e.path());
        return found;
    };
    auto reset = [&] {
        std::filesystem::remove_all(app / "data");
        for (const auto& path : leftovers()) std::filesystem::remove_all(path);
        WriteFile(app / "data/a.txt", "old a");
        WriteFile(app / "data/old.txt", "old");
    };
    // The library stopped at each operation in turn until one leaves a mixed folder with its journal.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(app);
    bool mixed = false;
    for (int n = 1; n < 200 && !mixed; ++n) {
        reset();
        patchlib::FailingPatchFiles halted(n, /*halt=*/true);
        patchlib::ApplyPatch(line.c_str(), nullptr, patchlib::kModeSilent, halted);
        mixed = std::filesystem::exists(app / "vlpatch.journal") && ReadFile(app / "data/a.txt") == "new a" &&
                !std::filesystem::exists(app / "data/new.txt");
    }
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(mixed);
    Open();
    Run();
    EXPECT_EQ(ReadFile(app / "data/a.txt"), "new a");
    EXPECT_EQ(ReadFile(app / "data/new.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(app / "data/old.txt"));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(Statuses(), (std::vector<uint32_t>{str::UpdateInfoMissing}));
    std::string bytes = ReadFile(log.path());
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    EXPECT_NE(text.find(u"ThreadFunction:An interrupted patch was found and finished"), std::u16string::npos);
}

// `bytes` followed by the four bytes that give the whole the CRC-32 `target`:
// the CRC of the result is affine in those 32 bits, solved over GF(2).
std::string WithCrc(const std::string& bytes, uint32_t target) {
    const uLong prefix = ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    auto crcWith = [&](uint32_t x) {
        unsigned char tail[4] = {static_cast<unsigned char>(x), static_cast<unsigned char>(x >> 8),
                                 static_cast<unsigned char>(x >> 16), static_cast<unsigned char>(x >> 24)};
        return static_cast<uint32_t>(::crc32(prefix, tail, 4));
    };
    const uint32_t base = crcWith(0), want = target ^ base;
    uint64_t rows[32];  // output bit r: which input bits flip it, and (bit 32) the wanted value
    for (int r = 0; r < 32; ++r) {
        rows[r] = static_cast<uint64_t>((want >> r) & 1) << 32;
        for (int i = 0; i < 32; ++i)
            if (((crcWith(1u << i) ^ base) >> r) & 1) rows[r] |= uint64_t{1} << i;
    }
    for (int c = 0; c < 32; ++c) {
        int pivot = c;
        while (pivot < 32 && !((rows[pivot] >> c) & 1)) ++pivot;
        if (pivot == 32) continue;
        std::swap(rows[c], rows[pivot]);
        for (int r = 0; r < 32; ++r)
            if (r != c && ((rows[r] >> c) & 1)) rows[r] ^= rows[c];
    }
    uint32_t x = 0;
    for (int c = 0; c < 32; ++c) x |= static_cast<uint32_t>((rows[c] >> 32) & 1) << c;
    std::string out = bytes;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(x >> (8 * i)));
    return out;
}

// With an update key, every downloaded file needs a signature of its own: a
// program made to match the signed manifest's checksum by appending four bytes
// is refused and never runs; without a key the checksum decides, as before.
TEST_F(UpdateScenario, SignedManifestsNeedSignedFiles) {
    const std::string program = ReadFile(STANDIN_KICKSTAND);
    const uint32_t crc = patchlib::Crc32(program);
    const std::string forged = WithCrc(program + "appended by someone else", crc);
    ASSERT_EQ(patchlib::Crc32(forged), crc);
    TestSigner signer;
    const std::string manifest = Manifest("<KVRArbitraryExe><e name=\"setup.exe\" crc32=\"" + Hex(crc) + "\" sha256=\"" +
                                          Sha256::Of(program) + "\"/></KVRArbitraryExe>");
    Serve("KVRLauncher_5.0.0.5038.xml", manifest);
    Serve("KVRLauncher_5.0.0.5038.xml.sig", signer.SignManifest(manifest));
    struct Case {
        const char* what;
        std::string served, signature;  // no signature: no ".sig" file
        bool keySet, runs;
    } cases[] = {
        {"signed program", program, signer.SignFile(u"setup.exe", program), true, true},
        {"program with four bytes appended to match its checksum", forged, signer.SignFile(u"setup.exe", program), true, false},
        {"program without a signature", program, "", true, false},
        {"the same forgery without a key", forged, "", false, true},
    };
    for (const Case& c : cases) {
        Serve("setup.exe", c.served);
        std::filesystem::remove(updates / "setup.exe.sig");
        if (!c.signature.empty()) Serve("setup.exe.sig", c.signature);
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"UpdatePublicKey", c.keySet ? Pyx::W(signer.Pem()) : u"");
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"RunnedArbitraryExe0", u"");
        std::filesystem::remove(record);
        Open();
        Run();
        EXPECT_EQ(ReadFile(record).find("program=Kickstand") != std::string::npos, c.runs) << c.what;
        EXPECT_EQ(Statuses().back(), str::UpToDate) << c.what;
        EXPECT_TRUE(StartEnabled()) << c.what;
        EXPECT_EQ(TempPatches(), 0u) << c.what;
    }
}

// With an update key, a file that the key signed for an older release, served
// in place of the one a newer manifest entry names (an entry without crc32, as
// a patch that is not run may have), runs nothing and changes nothing: the
// signed manifest binds each entry to its file's SHA-256, and a file's own
// signature names the file it was made for. (Without a key the checksum
// decides, as before: SignedManifestsNeedSignedFiles.)
TEST_F(UpdateScenario, AnOlderSignedFileReplayedUnderANewerEntryRunsNothing) {
    TestSigner signer;
    ServePatch("main.rtp", {{"velmora", ReadFile(STANDIN_VELMORA_NEXT)}});
    const std::string genuine = ReadFile(updates / "main.rtp");
    // The older release's patch, signed in its time (it made 5.0.0.5037 of 5.0.0.5036).
    const std::string older = patchlib::MakePatch({{"velmora", "the program of 5.0.0.5036"}},
                                                  {{"velmora", "the program of 5.0.0.5037"}}, 1);
    const std::string entry = "<KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\"";
    const std::string bound = Manifest(entry + " sha256=\"" + Sha256::Of(genuine) + "\"/></KVRPatch>");
    const std::string unbound = Manifest(entry + "/></KVRPatch>");
    const std::vector<uint32_t> refused = {str::CheckingLauncherUpdates, str::CheckingRunOnce, str::CheckingUpdates,
                                           str::DownloadingUpdate, str::PatchDownloadError};
    struct Case {
        const char* what;
        std::string manifest, served, signature;
        bool patched;
    } cases[] = {
        {"the older patch with its signature for its own name", bound, older, signer.SignFile(u"main_5037.rtp", older), false},
        {"the older patch signed under the same name", bound, older, signer.SignFile(u"main.rtp", older), false},
        {"an entry that gives no sha256", unbound, genuine, signer.SignFile(u"main.rtp", genuine), false},
        {"the newer patch itself", bound, genuine, signer.SignFile(u"main.rtp", genuine), true},  // last: it patches
    };
    // What a patch changes: the program, and the names in the installation.
    auto installation = [&] {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::recursive_directory_iterator(folders.app())) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return std::make_pair(names, ReadFile(folders.app() / "velmora"));
    };
    const auto before = installation();
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"UpdatePublicKey", Pyx::W(signer.Pem()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Serve("KVRLauncher_5.0.0.5038.xml", c.manifest);
        Serve("KVRLauncher_5.0.0.5038.xml.sig", signer.SignManifest(c.manifest));
        Serve("main.rtp", c.served);
        Serve("main.rtp.sig", c.signature);
        std::filesystem::remove(record);
        Open();
        Run();
        EXPECT_EQ(TempPatches(), 0u);
        if (c.patched) {
            EXPECT_EQ(ReadFile(folders.app() / "velmora"), ReadFile(STANDIN_VELMORA_NEXT));
            continue;
        }
        EXPECT_TRUE(installation() == before);
        EXPECT_EQ(Statuses(), refused);
        EXPECT_EQ(ReadFile(record).find("program="), std::string::npos);  // Fixwright never started
    }
}

// Forged updates run nothing and leave the installation as it was.
TEST_F(UpdateScenario, ForgedManifestOrPatchRunsNothing) {
    std::string program = ReadFile(STANDIN_KICKSTAND);
    std::string patchCrc = ServePatch("main.rtp", {{"velmora", ReadFile(STANDIN_VELMORA_NEXT)}});
    Serve("setup.exe", program);
    Serve("main.exe", program);
    TestSigner signer, other;
    struct Case {
        const char* what;
        std::string manifest;
        std::string signature;  // served as the manifest's ".sig" when a key is set
        bool keySet;
        std::vector<uint32_t> statuses;
    } cases[] = {
        {"patch with a wrong checksum",
         Manifest("<KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\" crc32=\"1234abcd\"/></KVRPatch>"),
         "", false,
         {str::CheckingLauncherUpdates, str::CheckingRunOnce, str::CheckingUpdates, str::DownloadingUpdate, str::PatchDownloadError}},
        {"programs without checksums",
         Manifest("<KVRArbitraryExe><e name=\"setup.exe\"/></KVRArbitraryExe>"
                  "<KVRPatch><p name=\"main.exe\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\"/></KVRPatch>"),
         "", false, {str::CheckingLauncherUpdates, str::CheckingRunOnce, str::CheckingUpdates, str::CannotUpdate}},
        {"manifest signed with another key",
         Manifest("<KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\" crc32=\"" + patchCrc +
                  "\"/></KVRPatch>"),
         "other", true, {str::ManifestError}},
        {"unsigned manifest with a key set",
         Manifest("<KVRPatch><p name=\"main.rtp\" version=\"5.0.0.5039\" oldversion=\"5.0.0.5038\" crc32=\"" + patchCrc +
                  "\"/></KVRPatch>"),
         "", true, {str::ManifestError}},
    };
    Tree before = Snapshot(folders.app());
    for (const Case& c : cases) {
        Serve("KVRLauncher_5.0.0.5038.xml", c.manifest);
        std::filesystem::remove(updates / "KVRLauncher_5.0.0.5038.xml.sig");
        if (!c.signature.empty()) Serve("KVRLauncher_5.0.0.5038.xml.sig", other.SignManifest(c.manifest));
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"UpdatePublicKey", c.keySet ? Pyx::W(signer.Pem()) : u"");
        std::filesystem::remove(record);
        Open();
        Run();
        EXPECT_EQ(Statuses(), c.statuses) << c.what;
        EXPECT_EQ(ReadFile(record).find("program="), std::string::npos) << c.what;  // neither Fixwright's grant nor a program
        EXPECT_TRUE(Snapshot(folders.app()) == before) << c.what;
        EXPECT_EQ(TempPatches(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace velmora::launcher
