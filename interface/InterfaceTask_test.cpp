/*
 * Plays the user interface task against a rigged program and checks what it reports, what it saves
 * and how its sessions end. The InterfaceTest fixture rebuilds the program for a test or table
 * row. Start hands the task a reporter, marks the main task initialised and sends the start event;
 * Play then runs frames in a fixed order: interface, fake downloads, event queue. FakeDownloads
 * answers queued crates after a set number of frames, since no web service takes part. Checks read
 * the reported lines, the session's state and failure text, the quit request and homes loaded back
 * from disk.
 */
#include "interface/InterfaceTask.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRStdInputHandler.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxWindow_testing.h"
#include "platform/MessageBox.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "KVR/commands/KVRCommands_testing.h"
#include "KVR/online/KVRDownloadManager.h"
#include "KVR/online/KVRHomeManager.h"
#include "KVR/online/KVRHomeManagerHost.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "standins/KVRCore/KVRObject.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "testing/TempDir.h"

namespace velmora::ui {
namespace {

using Pyx::PString;

// Plays the web service's part for the download manager: every queued crate's component
// "arrives" after `frames` frames (its record is installed), the manager replaces the
// crate and ComponentDownloadCompleted is sent for it (schedule 2).
class FakeDownloads {
public:
    // Listens from construction to destruction, so it must be made before the session queues a
    // crate. The tests also declare it before the interface task, which is therefore destroyed
    // first.
    FakeDownloads(kvr_testing::CommandsRig& rig, int frames) : rig_(rig), frames_(frames) {
        Pyx::EventSystem::GetSingleton()->ExpressInterest(KVRMsg::AddAssetToDownloadQueue, Cb(), true);
    }
    // Cb builds a new callback object for this call; it is made of the same name, instance and
    // method as the one registered. Without the withdrawal the event system would keep a callback
    // into a destroyed object.
    ~FakeDownloads() { Pyx::EventSystem::GetSingleton()->RevokeInterest(KVRMsg::AddAssetToDownloadQueue, Cb()); }
    // The cast relies on this callback being registered for AddAssetToDownloadQueue alone. The
    // crate's object id is kept with the asset id because the replacement and the completion event
    // both need the pair.
    void OnQueue(const PString&, Pyx::EventMsgBase* payload) {
        auto* add = static_cast<KVRMsgAddAssetToDownloadQueue*>(payload);
        pending_.push_back({add->localUniqueId, add->assetId, frames_});
    }
    // Called once a frame by Play, after the interface's update and before the event queue is
    // processed, so a completion sent here reaches the interface ahead of its next update.
    void Frame() {
        for (auto& p : pending_) {
            // The test reads the counter before lowering it: with frames 1 the first call sees 1
            // and skips, and the second sees 0 and delivers. The counter is then -1 and goes on
            // falling, so a delivered entry stays in the list without arriving twice.
            if (p.left-- != 0) continue;
            // The record goes in before ReplaceCrate, which is to turn the crate into a component
            // that until now had no record in the rig.
            rig_.Install(p.asset, ", ComponentClassificationID", ", 1");
            EXPECT_TRUE(manager_.ReplaceCrate(p.id, p.asset));
            KVRAppMsgComponentDownloadCompleted done(p.id, p.asset);
            static const Pyx::SendInfo info(__FILE__, __LINE__);
            // Deferred, so the handlers run from ProcessQueue and not inside this loop; a crate
            // queued by a handler then cannot grow pending_ while the loop walks it.
            Pyx::EventSystem::GetSingleton()->SendEvent(done, Pyx::EventScheduleDeferred, &info, nullptr, nullptr);
            ++completed;
        }
    }
    int completed = 0;

private:
    // The same three parts go into the callback on each call, which lets the constructor and the
    // destructor name the same registration without storing it.
    Pyx::EventCallBackExternal Cb() {
        return Pyx::EventCallBackExternal(
            new Pyx::EventCallCppP<FakeDownloads>(PString(u"FakeDownloads"), this, &FakeDownloads::OnQueue));
    }
    struct Pending {
        PString id;
        int32_t asset;
        // Frames still to pass before the component arrives; negative once it has arrived.
        int left;
    };
    kvr_testing::CommandsRig& rig_;
    KVRDownloadManager manager_;
    std::vector<Pending> pending_;
    int frames_;
};

// Tests with a table of cases call Make again before each row after the first, because SetUp has
// already prepared the program for the first row. Each row thus starts with an empty report and a
// rebuilt rig.
class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { Make(); }
    // The old home manager goes before the rig is rebuilt, and the new one is handed to the new
    // task afterwards, since Task() refers to the program that rig.Make sets up.
    void Make() {
        report.clear();
        homes.reset();
        rig.Make();
        homes = std::make_unique<KVRHomeManager>(&host);
        Task().homeManager = homes.get();
        // Component 7 is present from the start, so inserting it needs no download. Component 12
        // is left out on purpose: inserting it places a crate, for which 3328 must be installed.
        rig.Install(7, ", ComponentClassificationID", ", 1");
        rig.Install(3328);
        std::filesystem::create_directories(HomesFolder());  // part of an internal run's tree
    }
    // The task's pointer is cleared before the manager it points to is destroyed, and the rig ends
    // last because Task() reaches into it.
    void TearDown() override {
        Task().homeManager = nullptr;
        homes.reset();
        rig.End();
    }
    kvr_testing::TestTask& Task() { return *rig.program->task; }

    // A text that does not parse marks the test as failed but does not stop it; the task then has
    // no session and stays Waiting.
    std::unique_ptr<InterfaceTask> Start(const std::string& sessionText) {
        auto read = ParseSession(sessionText);
        EXPECT_TRUE(read.session) << read.error.message;
        return Start(std::make_unique<InterfaceTask>(std::move(read.session)));
    }
    // The reporter is set before the event, or the first line, "user interface loaded", would be
    // lost. The event is immediate, so the task is loaded on return, and with the main task
    // already marked initialised the next Update can begin the session.
    std::unique_ptr<InterfaceTask> Start(std::unique_ptr<InterfaceTask> ui) {
        ui->SetReporter([this](const std::string& line) { report.push_back(line); });
        Task().initState = KVRTask::kInitStateInitialised;
        static const Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventSystem::GetSingleton()->SendEvent(KVRAppMsg::StartUserInterfaceInit, Pyx::EventScheduleImmediate,
                                                    &info, nullptr, nullptr);
        return ui;
    }
    // Runs frames (the interface, the downloads, then the event queue) until the session
    // ends (bounded).
    void Play(InterfaceTask& ui, FakeDownloads* downloads, int maxFrames = 400) {
        // Only Succeeded and Failed stop the loop early; a task that is Waiting or Interrupted
        // uses up all its frames. At a quarter of a second a frame, the default 400 frames amount
        // to 100 seconds, so a session that hangs ends in a failed check and not in an endless
        // test.
        for (int frame = 0; frame < maxFrames && ui.GetState() != InterfaceTask::State::Succeeded &&
                            ui.GetState() != InterfaceTask::State::Failed;
             ++frame) {
            ui.Update(1.0f / 4.0f);
            if (downloads) downloads->Frame();
            Pyx::EventSystem::GetSingleton()->ProcessQueue();
        }
    }
    std::filesystem::path HomesFolder() const { return rig.program->folders.app() / "Homes"; }
    // The objects of a saved home file.
    std::vector<KVRHomeObject> Saved(const char* name) const {
        // Reads the file into a fresh home, so the checks see what was written to disk and not
        // what the running program still holds.
        KVRHome reread;
        EXPECT_EQ(reread.LoadHome(PString(std::u16string_view((HomesFolder() / name).u16string())), false, true,
                                  PString(u"")),
                  KVRHomeLoad::Loaded);
        return reread.GetObjects();
    }

    // The order of these fields matters: members are destroyed in reverse, so the home manager
    // goes before the host whose address it was given, and the rig goes last.
    kvr_testing::CommandsRig rig;
    KVRHomeManagerTaskHost host;
    std::unique_ptr<KVRHomeManager> homes;
    // Lines in the order they were told since the last Make.
    std::vector<std::string> report;
};

// Built without Start, which would open both gates at once. Here they open one by one: before the
// start event the task is not loaded, after it the task is loaded but still Waiting, and once the
// main task is initialised a single update plays "quit" and returns UpdateDone.
TEST_F(InterfaceTest, ReportsItselfLoadedOnceTheUserInterfaceIsStarted) {
    auto read = ParseSession("quit\n");
    auto ui = std::make_unique<InterfaceTask>(std::move(read.session));
    EXPECT_EQ(ui->GetName(), PString(u"Interface"));
    ui->Update(0.1f);
    EXPECT_FALSE(ui->IsLoaded());
    EXPECT_FALSE(Task().userInterfaceLoaded);
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(KVRAppMsg::StartUserInterfaceInit, Pyx::EventScheduleImmediate, &info,
                                                nullptr, nullptr);
    EXPECT_TRUE(ui->IsLoaded());
    EXPECT_TRUE(Task().userInterfaceLoaded);
    ui->Update(0.1f);
    EXPECT_EQ(ui->GetState(), InterfaceTask::State::Waiting) << "the main task is not initialised yet";
    Task().initState = KVRTask::kInitStateInitialised;
    EXPECT_EQ(ui->Update(0.1f), Pyx::Task::UpdateDone);
    EXPECT_EQ(ui->GetState(), InterfaceTask::State::Succeeded);
    EXPECT_TRUE(Task().quitRequested);
}

// The demo session of the repository played to the end: the chair's record is missing,
// so a crate is placed and its download awaited; the crate becomes the chair, and the
// saved home holds the chair where the session put it.
TEST_F(InterfaceTest, TheDemoSessionPlaysToTheEnd) {
    Pyx::Options options;
    options.Init(u"Tarnwick", Pyx::Utf8ToUtf16(std::string("-Session=") + VELMORA_DEMO_SESSION));
    std::string error;
    auto made = InterfaceTask::FromOptions(options, error);
    ASSERT_TRUE(made) << error;
    // The component arrives on the 31st call of Frame after it was queued, about 7.5 seconds at
    // Play's quarter second a frame. That is long enough for the wait to report progress and well
    // inside Play's limit of 400 frames.
    FakeDownloads downloads(rig, 30);
    auto ui = Start(std::move(made));
    Play(*ui, &downloads);
    ASSERT_EQ(ui->GetState(), InterfaceTask::State::Succeeded) << ui->GetFailure();
    EXPECT_EQ(downloads.completed, 1);
    EXPECT_TRUE(Task().quitRequested);
    const auto objects = Saved("Demo.home");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].assetId, 12);
    EXPECT_FLOAT_EQ(objects[0].position[0], 1.5f);
    EXPECT_FLOAT_EQ(objects[0].position[2], 2.0f);
    ASSERT_GE(report.size(), 5u);
    EXPECT_EQ(report.front(), "user interface loaded");
    bool progress = false;
    // rfind with position 0 can match only at the start of the line, so this is a "starts with"
    // test; the same form is used in the tests below.
    for (const std::string& line : report) progress = progress || line.rfind("waiting for the download", 0) == 0;
    EXPECT_TRUE(progress) << "a wait of several seconds reports its progress";
}

TEST_F(InterfaceTest, FailingStepsEndTheSessionAndQuit) {
    // The downloads flag decides whether FakeDownloads' frames are run; without them a queued
    // crate stays a crate and the waiting step reaches its limit.
    struct Case {
        const char* name;
        std::string session;
        bool downloads;
        std::string failure;  // the start of the failure text
    };
    // The failure texts count lines of the session from 1, so adding a step before the failing one
    // changes the expected number. Those that stop at "save to ", "merge " or "(obj-" do so
    // because a path or an object id follows, which differs from run to run.
    const Case cases[] = {
        {"insert refused", "insert 99999 type 0\nquit\n", true,
         "line 1: insert 99999 refused: The component could not be added: not even a placeholder for it is available."},
        {"download never completes", "insert 12\nwait-download 1\nquit\n", false,
         "line 2: no download of component 12 within 1 s"},
        {"save refused", "save \"x.home\"\nquit\n", true, "line 1: save to "},
        {"room outside the plan views", "new\nmerge room.home\nquit\n", true,
         "line 2: merge of room 5 refused: Rooms can be placed only in the plan views."},
        {"no room file", "merge none.home\nquit\n", true, "line 1: merge "},
        // A step naming an object the home no longer holds says so, and does nothing.
        {"select of a deleted object", "insert 7 at 0 0 1\nselect last\ndelete\nselect last\nquit\n", true,
         "line 4: select last: the object inserted last (obj-"},
        {"set-slot of a deleted object", "insert 7 at 0 0 1\nselect last\ndelete\nset-slot last Lamp 12\nquit\n", true,
         "line 4: set-slot: the object inserted last (obj-"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) Make();
        first = false;
        if (c.failure.find("insert") != std::string::npos)
            rig.Remove(3328);  // no crate can stand in for component 99999
        velmora::testing::WriteFile(HomesFolder() / "room.home", "version 1.00\nRoom\n{\n  RoomID = 5;\n}\n");
        // Removed after room.home is written into it, so that the folder is really gone when the
        // save step runs.
        if (c.failure == "line 1: save to ") std::filesystem::remove_all(HomesFolder());
        FakeDownloads downloads(rig, 1);
        auto ui = Start(c.session);
        Play(*ui, c.downloads ? &downloads : nullptr);
        EXPECT_EQ(ui->GetState(), InterfaceTask::State::Failed);
        // Compares only as many characters as the expected text has; whatever follows, such as the
        // cause, is free to vary.
        EXPECT_EQ(ui->GetFailure().substr(0, c.failure.size()), c.failure);
        if (std::string(c.name).find("deleted") != std::string::npos)
            EXPECT_NE(ui->GetFailure().find(") is no longer in the home"), std::string::npos) << ui->GetFailure();
        EXPECT_EQ(ui->GetFailure().find("APP_"), std::string::npos) << "the user reads no key: " << ui->GetFailure();
        EXPECT_TRUE(Task().quitRequested);
    }
}

// The program told to end while a step waits or before the next one runs: the session says
// where it was interrupted instead of running the step into the shutdown, and the program's
// end is no failure.
TEST_F(InterfaceTest, AStepTheProgramsEndInterruptsSaysSo) {
    struct Case {
        const char* session;
        int framesBeforeTheEnd;
        const char* failure;
    } cases[] = {
        {"wait 600\nquit\n", 3, "interrupted at line 1: the program was told to end before that step finished"},
        {"new\n\nprint view\nquit\n", 1, "interrupted at line 3: the program was told to end before that step finished"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        if (!first) Make();
        first = false;
        auto ui = Start(c.session);
        for (int frame = 0; frame < c.framesBeforeTheEnd; ++frame) ui->Update(0.25f);
        ASSERT_EQ(ui->GetState(), InterfaceTask::State::Playing);
        Task().Quit();
        // Limited to 5 frames because Interrupted does not stop Play's loop, which would otherwise
        // run its full 400.
        Play(*ui, nullptr, 5);
        EXPECT_EQ(ui->GetState(), InterfaceTask::State::Interrupted);
        EXPECT_FALSE(ui->Failed()) << "the program ends as it was told";
        EXPECT_EQ(ui->GetFailure(), c.failure);
        EXPECT_EQ(report.back(), std::string("session ") + c.failure);
        // A line about printing would show that the step had been run although the program was
        // already ending.
        for (const std::string& line : report) EXPECT_EQ(line.find("printing"), std::string::npos) << line;
    }
}

// No FakeDownloads is passed, so the wait for downloads can succeed only because component 7 is
// installed and nothing was queued.
TEST_F(InterfaceTest, PresentComponentsNeedNoDownloadAndAnUnreadableSessionIsAnError) {
    auto ui = Start("insert 7 at 0 0 1\nwait-download 1\nsave \"t.home\"\nquit\n");
    Play(*ui, nullptr);
    EXPECT_EQ(ui->GetState(), InterfaceTask::State::Succeeded) << ui->GetFailure();
    const auto objects = Saved("t.home");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].assetId, 7);

    Pyx::Options options;
    options.Init(u"Tarnwick", u"-Session=/nonexistent/demo.session");
    std::string error;
    EXPECT_FALSE(InterfaceTask::FromOptions(options, error));
    EXPECT_NE(error.find("/nonexistent/demo.session"), std::string::npos);
    // Without "-Session" the result is still a task, one with no session; null is kept for a
    // session file that cannot be read.
    Pyx::Options none;
    none.Init(u"Tarnwick", u"-windowed");
    EXPECT_TRUE(InterfaceTask::FromOptions(none, error));
}

// Lines a tester found false, each played now: what the line must say, and the false
// words it said before.
TEST_F(InterfaceTest, EveryLineTellsWhatHappened) {
    // Run after Start and before Play, so the task exists to receive the request and has it before
    // the first step asks about a restart.
    const auto restartAsked = [] {
        static const Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventSystem::GetSingleton()->SendEvent(KVRAppMsg::RequestRestartApplicationSettingsChanged,
                                                    Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
    };
    // The mode is added to the display's list before it is chosen. An ASSERT inside this lambda
    // leaves only the lambda; the case itself would play on, already marked as failed.
    const auto fullScreen = [this] {
        Pyx::Display* display = rig.program->kernel.GetDisplay();
        display->SetVideoModes({{1024, 768, 32, 60}});
        ASSERT_TRUE(display->SetFullscreenMode({1024, 768, 32, 60}));
        display->GetWindow()->SetActive(true, true);
    };
    // `untrue` must not be empty: an empty string is found in every line, so the case would fail.
    // An empty `said` would match any line and prove nothing.
    struct Case {
        const char* name;
        std::string session;
        std::string said;    // a line that starts so
        std::string untrue;  // words no line may hold
        std::function<void()> before = nullptr;
    };
    const Case cases[] = {
        {"delete with nothing selected", "select none\ndelete\n", "delete: nothing is selected, so nothing was deleted",
         "delete: 0 selected"},
        {"delete of the selection", "insert 7 at 0 0 1\nselect last\ndelete\n",
         "delete: deleted 1 object; the home holds 0 objects", "deleted the selection"},
        {"flip with nothing selected", "select none\nflip\n", "flip: nothing is selected, so nothing was flipped",
         "flipped the selection"},
        {"group without a group", "insert 7 at 0 0 1\nselect last\ngroup\n", "group: the selection belongs to no group",
         "selected the group"},
        {"levels count from 1", "level up\n", "level up: working on level 1 of 1", "level is 0"},
        {"levels as the plan numbers them", "add-level\nlevel down\n", "level down: working on level 1 of 2",
         "level is 0"},
        {"a restart the program asked for", "ask restart\n",
         "restart: yes: the program asked to be restarted; nobody has agreed to it yet", "restart: no", restartAsked},
        {"a restart agreed to", "accept-restart\nask restart\n",
         "restart: yes, and it is agreed to: the program starts again when it ends", "restart: no", restartAsked},
        {"no restart asked for", "ask restart\n", "restart: no", "restart: yes"},
        {"the login keeps the password for the run only", "login 1001 demo pw\n",
         "the program keeps the account 1001 (demo) and its password for this run; the settings record only the "
         "name, as the last user",
         "its password in the settings"},
        // Exclusive full screen with the focus: what it lacks here is the device.
        {"the dialog-box mode names what it lacks", "dialog-mode on\n",
         "dialog-box mode is off (it cannot be switched on: the display draws with OpenGL, and the mode needs a "
         "Direct3D 9 device)",
         "not exclusive full screen", fullScreen},
        {"one object", "insert 7 at 0 0 1\nsave one.home\n", "saved the home to ", "1 objects"},
        {"one step of a session", "", "playing a session of 1 step", "1 steps"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) Make();
        first = false;
        // "quit" is added to each session so that it ends by itself. The row with an empty session
        // therefore plays exactly one step, which is what its "1 step" counts.
        auto ui = Start(c.session + "quit\n");
        if (c.before) c.before();
        Play(*ui, nullptr);
        EXPECT_EQ(ui->GetState(), InterfaceTask::State::Succeeded) << ui->GetFailure();
        bool found = false;
        std::string all;
        for (const std::string& line : report) {
            found = found || line.rfind(c.said, 0) == 0;
            EXPECT_EQ(line.find(c.untrue), std::string::npos) << line;
            all += line + "\n";
        }
        EXPECT_TRUE(found) << c.said << "\n" << all;
    }
    KVRTask::SetRestartOnExit(false);  // accept-restart agreed for the whole process
}

// The window's close after an edit, on a display (a person is there to answer): the user's
// answer decides. Save writes the home (never saved: Untitled.home in the homes folder); a
// save that fails keeps the program running and says why, with the cause the log names.
TEST_F(InterfaceTest, AnsweringTheCloseQuestion) {
    using namespace velmora::platform;
    // With homesFolder false the folder is removed before the close, so the answer "Save" leads to
    // a save that cannot succeed.
    struct Case {
        const char* name;
        int answer;
        bool homesFolder;
        std::string said;  // <home>: where Untitled.home is
        bool quits;
    };
    const Case cases[] = {
        {"cancel", IDCANCEL, true, "closing cancelled: the program keeps running", false},
        {"don't save", IDNO, true, "the changes were not saved; the program closes", true},
        {"save", IDYES, true, "saved the home to <home> (1 object); the program closes", true},
        {"a save that fails", IDYES, false,
         "the home could not be saved to <home>: The home could not be saved where it was asked to go. Cause: <home> "
         "lies in a folder that does not exist (<folder>). The program keeps running.",
         false},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) Make();
        first = false;
        const std::string untitled = (HomesFolder() / "Untitled.home").string();
        std::string said = c.said;
        // Loops because the text of the failing save names the home twice, while the folder occurs
        // once and needs a single replacement. The real paths are known only at run time, as they
        // lie in the rig's own folder.
        for (std::size_t at; (at = said.find("<home>")) != std::string::npos;) said.replace(at, 6, untitled);
        if (const std::size_t at = said.find("<folder>"); at != std::string::npos)
            said.replace(at, 8, std::filesystem::path(untitled).parent_path().string());
        Pyx::testing::QuietNativeWindow shown;
        rig.program->core.SetOS(&rig.program->os);
        rig.program->os.GetWindow()->SetNative(&shown);
        // The wait keeps the session playing: the 8 frames below come to 2 seconds of its 100, so
        // a step is still waiting when the close arrives.
        auto ui = Start("insert 7 at 0 0 1\nwait 100\n");
        for (int frame = 0; frame < 8; ++frame) ui->Update(0.25f);  // inserted; the input is the user interface's
        // Marks the home as changed; the close is expected to ask because of it.
        rig.undo.RecordChange();
        if (!c.homesFolder) std::filesystem::remove_all(HomesFolder());
        ScriptedMessageBoxes boxes;
        // The answer is set before the close is sent, because the question is asked and answered
        // within the single Update that follows.
        boxes.Answer(c.answer);
        KVRStdInputHandler::KeymapIndexCache close(PString(u"ID_Exit"));
        ASSERT_TRUE(rig.input->GetStdInputHandler()->SimulateKeymapEvent(close, KVRInputCombination::Released,
                                                                          KVRMouseState(), 0.1f));
        ui->Update(0.25f);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, u"Do you want to save the changes to Untitled.home before Velmora closes?");
        EXPECT_EQ(boxes.Shown()[0].labels, (std::vector<std::u16string>{u"Save", u"Don't save", u"Cancel"}));
        // The answer follows the question; a close that ends the program then interrupts the
        // session's waiting step, which says so after it.
        const auto asked = std::find(report.begin(), report.end(),
                                     "the window's close: the home has changes that are not saved; asking whether to "
                                     "save them to Untitled.home");
        // Checked before use, as is the line after it: reading past the end of the report would be
        // undefined.
        ASSERT_NE(asked, report.end());
        ASSERT_NE(asked + 1, report.end());
        EXPECT_EQ(*(asked + 1), said);
        // Three lines when the program closes: the question, the outcome and the interrupted
        // session. Two when it keeps running, since the session then simply goes on waiting.
        EXPECT_EQ(report.end() - asked, c.quits ? 3 : 2);
        EXPECT_EQ(Task().quitRequested, c.quits);
        // The file exists only when the answer was Save and there was a folder to hold it; both
        // refusals and the failed save must leave none behind.
        EXPECT_EQ(std::filesystem::exists(untitled), c.answer == IDYES && c.homesFolder);
        // The window is detached while `shown` still exists, because the rig's window holds its
        // address and outlives this row.
        rig.program->os.GetWindow()->SetNative(nullptr);
        ui.reset();
    }
}

// An opened link file reaches the user interface, which acts on it and says so.
TEST_F(InterfaceTest, OpenedLinksAreActedOn) {
    // The task has no session, so it stays Waiting; links are acted on all the same.
    auto ui = Start(std::make_unique<InterfaceTask>());
    ui->Update(0.1f);
    // Sent immediately, so the task has acted and reported by the time this returns, and the
    // checks can read the last line at once.
    auto open = [](const Pyx::ConfigData& link) {
        KVRAppMsgKVRLinkOpened message(link);
        static const Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventSystem::GetSingleton()->SendEvent(message, Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
    };
    Pyx::ConfigData product;
    product.New(PString(u"ProductShareAssetClass")) << PString(u"C");
    product.New(PString(u"ProductShareAssetID")) << 7;
    open(product);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back().rfind("link opened: inserted component 7 as ", 0), 0u) << report.back();
    // What follows the fixed words of the line is the new object's local id; looking it up shows
    // that the id told to the user belongs to an object that exists.
    KVRObject* placed = KVRObject::GetObjectByLocalUniqueID(PString(std::u16string_view(
        Pyx::Utf8ToUtf16(report.back().substr(std::string("link opened: inserted component 7 as ").size())))));
    EXPECT_NE(placed, nullptr) << "the component stands in the home";

    Pyx::ConfigData home;
    home.New(PString(u"HomeShareCode")) << PString(u"ABCD2345");
    open(home);
    EXPECT_EQ(report.back(),
              "link opened: the shared home ABCD2345 is not kept on this machine (share-fetch fetches it)");
    open(Pyx::ConfigData());
    EXPECT_EQ(report.back(), "link opened: it names no home or product");
}

// Sessions the program refuses before it starts: the message names the file and, for
// a line it cannot read, the line.
TEST_F(InterfaceTest, MalformedSessionFilesAreRefusedWithFileAndLine) {
    // The directory "a folder" is itself used as a session path in the last row.
    const std::filesystem::path folder = rig.program->folders.root() / "sessions";
    std::filesystem::create_directories(folder / "a folder");
    // The binary text is built with a length of 11, which ends just before the \x00. Its literal
    // is split after \x7F because the E that follows is a hex digit and would be read as part of
    // the escape. In the arguments row the bad line comes after "quit", so the whole file is read
    // before any step is played.
    struct Case {
        const char* file;
        std::string text;
        std::string error;  // after "<path>"
    } cases[] = {
        {"empty.session", "", ": the session has no steps"},
        {"comments.session", "# nothing\n", ": the session has no steps"},
        {"binary.session", std::string("quit\n\x7F" "ELF\x02\x01\x00", 11), ":2: a byte that is not text (\\x7F)"},
        {"oversized.session", std::string(kMaxSessionBytes + 10, '#'), ": session file larger than 64 KiB"},
        {"unknown.session", "new\nfly away\n", ":2: unknown step 'fly'"},
        {"arguments.session", "new\nquit\ntool Hammer\n", ":3: bad argument 'Hammer' (usage: tool Move|Rotate|"},
        {"a folder", "", " is not a file (a folder?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = folder / c.file;
        // The last row's path is already a directory, so nothing is written there.
        if (!std::filesystem::is_directory(path)) velmora::testing::WriteFile(path, c.text);
        Pyx::Options options;
        options.Init(u"Tarnwick", u"-Session=" + path.u16string());
        std::string error;
        EXPECT_FALSE(InterfaceTask::FromOptions(options, error));
        // The message must begin with the path; the next check compares what comes directly after
        // it, as far as the expected text goes, so a longer usage text may follow.
        EXPECT_EQ(error.substr(0, path.string().size()), path.string()) << error;
        EXPECT_EQ(error.substr(path.string().size(), c.error.size()), c.error) << error;
    }
}

}  // namespace
}  // namespace velmora::ui
