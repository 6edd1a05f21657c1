#include "KVR/services/KVRAppMessageHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRProgram_testing.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "KVR/online/KVRHomeManager_testing.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/PyxCore/PyxEventCallBack.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

using Pyx::PString;

PString P(const std::string& text) { return PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }
// A null string becomes "<null>" while an empty one stays empty, so an expectation can tell the
// two apart.
std::string U8(const PString& text) { return text.IsNull() ? "<null>" : Pyx::Utf16ToUtf8(text.View()); }

// The download manager's side of the queue: every request it was handed.
struct RecordingQueue : KVRAssetDownloadQueue {
    void AddAssetToQueue(const PString& object, int32_t asset, AssetClass cls, const PString& slot,
                         const PString& text) override {
        // The fields are joined by single spaces, so an empty last field leaves a trailing space:
        // object Obj-9, asset 812, class 0, slot Seat and an empty text give "add Obj-9 812 0 Seat
        // ".
        calls.push_back("add " + U8(object) + " " + std::to_string(asset) + " " + std::to_string(cls) + " " + U8(slot) +
                        " " + U8(text));
    }
    void RemoveAssetFromQueue(const PString& object, int32_t asset, AssetClass cls, const PString& slot) override {
        calls.push_back("remove " + U8(object) + " " + std::to_string(asset) + " " + std::to_string(cls) + " " +
                        U8(slot));
    }
    std::vector<std::string> calls;
};

// Writes to a vector that belongs to the fixture and not to this object. The handler owns the
// upload and destroys it, and the "done" entry has to be readable after that.
struct RecordingVideo : KVRVideoUpload {
    explicit RecordingVideo(std::vector<std::string>* log) : log(log) {}
    bool UploadVideo(const PString& path, const PString& user, const Pyx::String& password, const PString& title,
                     const PString& keywords, const PString& description) override {
        log->push_back(U8(path) + "|" + U8(user) + "|" + Pyx::Utf16ToUtf8(password.View()) + "|" + U8(title) + "|" +
                       U8(keywords) + "|" + U8(description));
        return true;
    }
    void Done() override { log->push_back("done"); }
    std::vector<std::string>* log;
};

// Level notifications as they reach the user interface.
struct LevelListener {
    // Subscribes to both forms of the level notification with a pointer to this object, so it must
    // be created after the event system is up and must stay at one address while messages are
    // delivered.
    LevelListener() {
        for (const PString* name : {&KVRAppMsg::ChangeLevelNotification, &KVRAppMsg::ChangeLevelNotificationWithMaximum})
            Pyx::EventSystem::GetSingleton()->ExpressInterest(
                *name, Pyx::EventCallBackExternal(new Pyx::EventCallCppP<LevelListener>(P("LevelListener::On"), this, &LevelListener::On)),
                true);
    }
    // The name decides the cast, and static_cast does not check it, so a third subscription would
    // need its own branch here. The plain form records two fields, as in "1 ORDINAL_1"; the form
    // with a maximum adds the count key, as in "7 ORDINAL_7 NUMBER_7".
    void On(const PString& name, Pyx::EventMsgBase* payload) {
        if (name == KVRAppMsg::ChangeLevelNotification) {
            auto* n = static_cast<KVRAppMsgChangeLevelNotification*>(payload);
            seen.push_back(std::to_string(n->level) + " " + U8(n->ordinalKey));
        } else {
            auto* n = static_cast<KVRAppMsgChangeLevelNotificationWithMaximum*>(payload);
            seen.push_back(std::to_string(n->level) + " " + U8(n->ordinalKey) + " " + U8(n->countKey));
        }
    }
    // Runs the queue first, because notifications still waiting there would otherwise be missed.
    // Moving the vector out leaves it empty, so the next call returns just what arrived since this
    // one.
    std::vector<std::string> Take() {
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        return std::move(seen);
    }
    std::vector<std::string> seen;
};

// Sends a message with its payload on the immediate schedule: the handler has run by the time this
// returns, and the tests count on that when they check an effect without processing the queue. The
// send info is static because the event system is given its address.
void Send(Pyx::EventMsgBase& payload) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

// Sends a name without a payload. That is the normal form for the start and end messages, and the
// "missing payload" case for those that need data.
void SendBare(const PString& name) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(name, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

class AppMessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The event system comes up before everything that sends or listens, and the settings text
        // is written before config.Init so that the settings start from a known file.
        Pyx::EventSystem::StaticInit();
        program.WriteConfig("ApplicationConfig { GeneralConfig { AutoSavePeriod = 300; } }\n");
        program.task->config = &config;
        ASSERT_TRUE(config.Init(program.task.get()));
        ASSERT_TRUE(input.Init(&program.os));
        input.SetWaitCursor(false);  // the start-up is over
        program.task->input = &input;
        program.task->databaseSystem = &database;
        program.core.SetUndoManager(&undo);
        program.core.SetVisibilityAndEditingLockManager(&locks);
        // The queue and the upload factory are static on the handler class, so they are set before
        // the handler is built and must be cleared again in TearDown, or they would point into a
        // destroyed fixture.
        KVRAppMessageHandler::SetDownloadQueue(&queue);
        KVRAppMessageHandler::SetVideoUploadFactory([this] { return std::make_unique<RecordingVideo>(&video); });
        handler = std::make_unique<KVRAppMessageHandler>();
        // Installed last, so lines logged during the set-up do not end up in the vector whose
        // length the payload test checks.
        Pyx::Log::SetDebugOutput([this](std::u16string_view line) { log.push_back(Pyx::Utf16ToUtf8(line)); });
    }
    // Undoes the set-up in an order that keeps users ahead of what they use: the log callback goes
    // first because it captures the fixture, then the handler, then the pointers the task holds to
    // fixture members. The event system is shut down last.
    void TearDown() override {
        Pyx::Log::SetDebugOutput(nullptr);
        handler.reset();
        KVRAppMessageHandler::SetDownloadQueue(nullptr);
        KVRAppMessageHandler::SetVideoUploadFactory({});
        program.task->input = nullptr;
        program.task->databaseSystem = nullptr;
        program.task->config = nullptr;
        input.Done();
        Pyx::EventSystem::StaticShutdown();
    }
    // Returns the live settings by reference, so a test sees the handler's writes without fetching
    // them again.
    KVROptions& O() { return config.GetOptions(); }
    void ShowCursor(int32_t cursor) {
        input.SetCursor(cursor, true);
        input.UpdateCursor();
    }
    KVRHome* Home() { return program.world.GetHome(); }
    std::string HomePath(const std::string& name) { return (program.folders.app() / name).string(); }
    // Joins the five recent-home slots, newest first, with "-" for a slot that is null or empty.
    // One saved home "a" reads "a;-;-;-;-;".
    std::string Recent() {
        std::string out;
        for (const PString* p : {&O().RecentHome1, &O().RecentHome2, &O().RecentHome3, &O().RecentHome4, &O().RecentHome5})
            out += (p->IsNull() || p->Length() == 0 ? std::string("-") : U8(*p)) + ";";
        return out;
    }

    // Declared first because input's initializer already uses program.task. Members are destroyed
    // in reverse order, so program also outlives the others.
    kvr_testing::Program program;
    KVRConfig config;
    KVRInput input{program.task.get()};
    KVRDatabaseSystem database;
    KVRUndoManager undo;
    KVRVisibilityAndEditingLockManager locks;
    RecordingQueue queue;
    std::vector<std::string> video;
    std::vector<std::string> log;
    std::unique_ptr<KVRAppMessageHandler> handler;
};

// Each message the handler listens to, sent as the home model sends it, and its effect
// read back from the settings, the cursor, the database system, the queue or the upload.
TEST_F(AppMessageHandlerTest, EachMessageHasItsEffect) {
    struct Case {
        const char* what;
        std::function<void()> send;
        std::function<std::string()> effect;
        std::string expected;
    };
    // Cursor 3 is the value to come back to. The cases expect 15 or 16 while work is going on and
    // 3 after it. The floor plan pair goes further: the cursor is changed to 7 in between, and the
    // end message must still bring back the 3 found at the start.
    ShowCursor(3);
    const std::string home = HomePath("first.home");
    const Case cases[] = {
        {"save started shows the wait cursor", [&] { SendBare(KVRMsg::SaveHomeStarted); },
         [&] { return std::to_string(input.GetCursor()); }, "15"},
        {"save completed restores it and records the home",
         [&] {
             // A value other than zero, so that the reset to "0.000000" in the expected text
             // proves the handler touched the timer.
             program.task->timeSinceLastSave = 99.0f;
             KVRMsgSaveHomeCompleted done(P(home), true);
             Send(done);
         },
         [&] {
             return std::to_string(input.GetCursor()) + " " + std::to_string(program.task->timeSinceLastSave) + " " +
                    Recent() + " " + U8(O().LastSavedHome);
         },
         "3 0.000000 " + home + ";-;-;-;-; " + home},
        {"floor plan start keeps the cursor", [&] { SendBare(KVRMsg::FloorPlanInitStarted); ShowCursor(7); },
         [&] { return std::to_string(input.GetCursor()); }, "7"},
        {"floor plan end restores the cursor it found", [&] { SendBare(KVRMsg::FloorPlanInitCompleted); },
         [&] { return std::to_string(input.GetCursor()); }, "3"},
        {"terrain save start", [&] { SendBare(KVRMsg::TerrainSaveStarted); },
         [&] { return std::to_string(input.GetCursor()); }, "15"},
        {"terrain save end", [&] { SendBare(KVRMsg::TerrainSaveCompleted); },
         [&] { return std::to_string(input.GetCursor()); }, "3"},
        {"component build start", [&] { SendBare(KVRMsg::BuildComponentStarted); },
         [&] { return std::to_string(input.GetCursor()); }, "16"},
        {"component build end", [&] { SendBare(KVRMsg::BuildComponentCompleted); },
         [&] { return std::to_string(input.GetCursor()); }, "3"},
        {"new home changes nothing", [&] { SendBare(KVRMsg::NewHomeCompleted); },
         [&] { return std::to_string(input.GetCursor()) + " " + Recent(); }, "3 " + home + ";-;-;-;-;"},
        {"locks copied, measurements from their own toggle",
         [&] {
             // No message is sent by hand here; the case depends on the lock manager's setters
             // announcing their changes. The expected "32011110" reads wall 3, furniture 2,
             // terrain grid 0, then four untouched settings at 1, and measurements 0.
             locks.SetWallVisibilityState(3, false);
             locks.SetFurnitureVisibilityState(2, false);
             locks.SetVisibilityDualStateToggle(KVRVisibilityAndEditingLockManager::ToggleTerrainGrid, false, false);
             locks.SetVisibilityDualStateToggle(KVRVisibilityAndEditingLockManager::ToggleMeasurements, false, true);
         },
         [&] {
             return std::to_string(O().WallVisibility) + std::to_string(O().FurnitureVisibility) +
                    std::to_string(O().TerrainGridVisible) + std::to_string(O().FloorTextureVisible) +
                    std::to_string(O().FloorPlanVisible) + std::to_string(O().RoomLabelsVisible) +
                    std::to_string(O().ObjectLabelsVisible) + std::to_string(O().MeasurementsVisible);
         },
         "32011110"},
        {"database error", [&] { KVRMsgDatabaseError e(P("disk I/O error")); Send(e); },
         [&] { return Pyx::Utf16ToUtf8(database.GetErrorText()); }, "disk I/O error"},
        {"download queued",
         [&] {
             // AssetClassMaterial shows up as 0 in the recorded line, and the empty text as the
             // trailing space.
             KVRMsgAddAssetToDownloadQueue add(P("Obj-9"), 812, AssetClassMaterial, P("Seat"), P(""));
             Send(add);
         },
         [&] { return queue.calls.back(); }, "add Obj-9 812 0 Seat "},
        {"download withdrawn",
         [&] {
             KVRMsgRemoveAssetFromDownloadQueue remove(P("Obj-9"), 812, AssetClassMaterial, P("Seat"));
             Send(remove);
         },
         [&] { return queue.calls.back(); }, "remove Obj-9 812 0 Seat"},
        {"video upload",
         [&] {
             // The six values are all different, so two fields swapped on the way to the upload
             // would show in the joined text.
             KVRAppMsgUploadVideoRequest r(P("/v/tour.avi"), P("ann"), Pyx::String(u"s3cret"), P("Tour"), P("a b"), P("Our house"));
             Send(r);
         },
         [&] { return video.back(); }, "/v/tour.avi|ann|s3cret|Tour|a b|Our house"},
    };
    // The effect is a function and not a value, because it has to be evaluated after the send.
    // EXPECT lets the remaining cases run when one fails, and the trace names the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        EXPECT_EQ(c.effect(), c.expected);
    }
    // The save landed in the real settings file.
    EXPECT_NE(program.ReadConfigText().find("first.home"), std::string::npos);
}

// Checks the order of the recent list with real saves and loads instead of hand-made messages.
// File names count from 1 and indexes from 0, so files[5] is h6.home.
TEST_F(AppMessageHandlerTest, RealHomeFilesFillTheRecentListWithoutRepeats) {
    Home()->AddObjects(3);
    // The homes have a basement and are saved on the level above it.
    Home()->SetNumLevels(2);
    Home()->SetBasementLevel(0);
    // The level is stored with the home. Saving on level 1, above basement level 0, is what later
    // makes the load of files[0] qualify for the walk-through hint.
    Home()->SetCurrentLevel(1, false, false);
    std::vector<std::string> files;
    for (int i = 1; i <= 6; ++i)
        files.push_back(HomePath("h" + std::to_string(i) + ".home"));
    for (const std::string& f : files)
        ASSERT_EQ(Home()->SaveHome(P(f)), KVRHomeSaveResult::Saved);
    // Six different homes: the oldest dropped out.
    EXPECT_EQ(Recent(), files[5] + ";" + files[4] + ";" + files[3] + ";" + files[2] + ";" + files[1] + ";");
    // Saving one again moves it to the front; the others keep their order.
    ASSERT_EQ(Home()->SaveHome(P(files[3])), KVRHomeSaveResult::Saved);
    // The list was h6, h5, h4, h3, h2. Saving h4 again takes it out of the middle and puts it in
    // front, giving h4, h6, h5, h3, h2, with nothing dropped because the number of entries stays
    // at five.
    EXPECT_EQ(Recent(), files[3] + ";" + files[5] + ";" + files[4] + ";" + files[2] + ";" + files[1] + ";");
    // Saving the home that is already in front must leave the list as it is, without a second
    // entry for it.
    ASSERT_EQ(Home()->SaveHome(P(files[3])), KVRHomeSaveResult::Saved);
    EXPECT_EQ(Recent(), files[3] + ";" + files[5] + ";" + files[4] + ";" + files[2] + ";" + files[1] + ";");
    EXPECT_EQ(U8(O().LastSavedHome), files[3]);

    // Loading puts the loaded home first; the walk-through hint only in walk-through mode
    // off the basement.
    program.world.GetCamera().SetCameraMode(4);
    ASSERT_EQ(Home()->LoadHome(P(files[0]), false, false, P("")), KVRHomeLoad::Loaded);
    // files[0] had dropped out of the list earlier, so loading it counts as a new entry: it goes
    // in front and files[1], the oldest, falls off the end.
    EXPECT_EQ(Recent(), files[0] + ";" + files[3] + ";" + files[5] + ";" + files[4] + ";" + files[2] + ";");
    // An ASSERT, because the next lines index element 0 and would read past the end of an empty
    // list.
    ASSERT_EQ(program.core.GetNotifications().size(), 1u);
    EXPECT_EQ(Pyx::Utf16ToUtf8(program.core.GetNotifications()[0].key), "APP_NOTIF_WALLS_WALK_THROUGH_MESSAGE");
    EXPECT_EQ(program.core.GetNotifications()[0].seconds, 10.0f);
    // The same home is saved on the basement level and loaded again with the camera mode
    // unchanged, so the level is the one condition that differs from the load above.
    Home()->SetCurrentLevel(0, false, false);
    ASSERT_EQ(Home()->SaveHome(P(files[0])), KVRHomeSaveResult::Saved);
    ASSERT_EQ(Home()->LoadHome(P(files[0]), false, false, P("")), KVRHomeLoad::Loaded);
    // Confirms that the load really ended on the basement level; without that, the unchanged count
    // of one notification would prove nothing.
    EXPECT_EQ(Home()->GetCurrentLevelInt(), 0);
    EXPECT_EQ(program.core.GetNotifications().size(), 1u);
}

// Saves and loads through the home manager: its temporary file is renamed over the home,
// and the home, not the temporary file, becomes recent and last saved.
TEST_F(AppMessageHandlerTest, HomeManagerSavesAndLoadsReachTheSettings) {
    kvr::online::testing::RecordingHost host(program.folders.app());
    KVRHomeManager homes(&host);
    ShowCursor(3);
    Home()->AddObjects(2);
    const std::string file = HomePath("managed.home");
    // Non-zero before the save, so that the zero expected below shows a reset. The same value is
    // set again before the autosave for the same reason.
    program.task->timeSinceLastSave = 12.0f;
    ASSERT_EQ(homes.SaveHome(P(file), false), KVRHomeSaveResult::Saved);
    EXPECT_EQ(Recent(), file + ";-;-;-;-;");
    EXPECT_EQ(U8(O().LastSavedHome), file);
    EXPECT_EQ(program.task->timeSinceLastSave, 0.0f);
    EXPECT_NE(program.ReadConfigText().find("managed.home"), std::string::npos);
    EXPECT_EQ(input.GetCursor(), 3);  // the wait cursor of the save is gone again

    const std::string other = HomePath("other.home");
    ASSERT_EQ(homes.SaveHome(P(other), false), KVRHomeSaveResult::Saved);
    ASSERT_EQ(homes.LoadHome(P(file), false, P("")), KVRHomeLoad::Loaded);
    // Loading moves file to the front of the recent list, but the last saved home stays the other
    // one: a load changes the first setting and not the second.
    EXPECT_EQ(Recent(), file + ";" + other + ";-;-;-;");
    EXPECT_EQ(U8(O().LastSavedHome), other);

    // The copies (autosave, quick save) are no homes of the user's: neither recent nor last saved.
    program.task->timeSinceLastSave = 12.0f;
    ASSERT_EQ(homes.AutoSaveHome(), KVRHomeSaveResult::Saved);
    ASSERT_EQ(homes.QuickSaveHome(), KVRHomeSaveResult::Saved);
    EXPECT_EQ(Recent(), file + ";" + other + ";-;-;-;");
    EXPECT_EQ(U8(O().LastSavedHome), other);
    // The copies do reset the autosave timer, although they leave the recent list and the last
    // saved home alone.
    EXPECT_EQ(program.task->timeSinceLastSave, 0.0f);
    // Nor does opening one make it one (the autosave a start after a crash offers).
    ASSERT_TRUE(homes.GetLastAutoSave().landed);
    ASSERT_EQ(homes.LoadHome(Pyx::PString(std::u16string_view(homes.GetLastAutoSave().file)), false, P("")),
              KVRHomeLoad::Loaded);
    ASSERT_EQ(homes.QuickLoadHome(), KVRHomeLoad::Loaded);
    EXPECT_EQ(Recent(), file + ";" + other + ";-;-;-;");
}

TEST_F(AppMessageHandlerTest, SaveTimerAndFailedSaves) {
    // A save that completes while the undo manager checkpoints leaves the autosave timer.
    program.task->timeSinceLastSave = 42.0f;
    undo.BeginCheckPoint();
    // The flag in the message says whether the save succeeded. During a checkpoint the timer must
    // stay at 42, yet the home is still recorded as recent, so the checkpoint holds back the timer
    // reset alone.
    KVRMsgSaveHomeCompleted during(P(HomePath("a.home")), true);
    Send(during);
    undo.EndCheckPoint();
    EXPECT_EQ(program.task->timeSinceLastSave, 42.0f);
    EXPECT_EQ(U8(O().RecentHome1), HomePath("a.home"));
    // A save that failed is not offered as a recent or last saved home.
    KVRMsgSaveHomeCompleted failed(P(HomePath("b.home")), false);
    Send(failed);
    EXPECT_EQ(U8(O().RecentHome1), HomePath("a.home"));
    EXPECT_EQ(U8(O().LastSavedHome), HomePath("a.home"));
}

// Builds level messages for homes of several sizes and checks the notification that comes out.
// Levels count from 0 in the home and from 1 in the notification: level 6 of 7 becomes "7
// ORDINAL_7 NUMBER_7". A home with a single level gets the plain form without a count. Nothing
// comes out when the message is not to be announced or its home is gone.
TEST_F(AppMessageHandlerTest, LevelChangesBecomeNotifications) {
    LevelListener listener;
    struct Case {
        uint32_t levels;
        int32_t current;
        bool announce;
        bool stale;
        const char* expected;  // "" for nothing
    };
    const Case cases[] = {
        {1, 0, true, false, "1 ORDINAL_1"},
        {7, 6, true, false, "7 ORDINAL_7 NUMBER_7"},
        {16, 1, true, false, "2 ORDINAL_2 NUMBER_16"},
        {16, 8, true, false, "9 ORDINAL_9 NUMBER_16"},
        {3, 1, true, false, "2 ORDINAL_2 NUMBER_3"},
        {2, 0, false, false, ""},
        {2, 1, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto home = std::make_unique<KVRHome>();
        home->SetNumLevels(c.levels);
        // With both flags false the change itself sends the listener nothing, so whatever arrives
        // stems from the message built next. The last check of the test passes true for both and
        // counts on the opposite.
        ASSERT_TRUE(home->SetCurrentLevel(c.current, false, false));
        KVRMsgLevelChanged message(c.announce, home.get());
        // The message is built while the home exists and sent after the home is destroyed, so the
        // handler has to notice that the home is gone instead of using it.
        if (c.stale)
            home.reset();
        Send(message);
        std::vector<std::string> seen = listener.Take();
        if (*c.expected == 0)
            EXPECT_TRUE(seen.empty());
        else
            EXPECT_EQ(seen, std::vector<std::string>{c.expected});
    }
    // The home model's own change of level arrives the same way.
    Home()->SetNumLevels(2);
    ASSERT_TRUE(Home()->SetCurrentLevel(1, true, true));
    EXPECT_EQ(listener.Take(), std::vector<std::string>{"2 ORDINAL_2 NUMBER_2"});
}

// Missing, wrong-kind and oversized payloads change nothing and leave a log line.
TEST_F(AppMessageHandlerTest, BadPayloadsAreIgnoredWithALogLine) {
    LevelListener listener;
    ShowCursor(3);
    // One character over the limit, the shortest text that has to be refused.
    const PString huge(std::u16string_view(std::u16string(KVRAppMessageHandler::kMaxPayloadText + 1, u'x')));
    // A genuine message of another type. It is passed straight to the handler's methods, because
    // Send takes the name from the payload and could not pair it with a different message name.
    KVRMsgDatabaseError wrongKind(P("not a level"));
    struct Case {
        const char* what;
        std::function<void()> send;
    };
    const Case cases[] = {
        {"level, missing", [] { SendBare(KVRMsg::LevelChanged); }},
        {"level, wrong kind", [&] { handler->OnLevelChanged(KVRMsg::LevelChanged, &wrongKind); }},
        {"load, missing", [] { SendBare(KVRMsg::LoadHomeCompleted); }},
        {"load, wrong kind", [&] { handler->OnLoadHomeCompleted(KVRMsg::LoadHomeCompleted, &wrongKind); }},
        {"load, oversized", [&] { KVRMsgLoadHomeCompleted m(huge); Send(m); }},
        {"save, missing", [] { SendBare(KVRMsg::SaveHomeCompleted); }},
        {"save, wrong kind", [&] { handler->OnSaveHomeCompleted(KVRMsg::SaveHomeCompleted, &wrongKind); }},
        {"save, oversized", [&] { KVRMsgSaveHomeCompleted m(huge, true); Send(m); }},
        {"locks, missing", [] { SendBare(KVRMsg::VisibilityAndEditingLocksUpdated); }},
        {"locks, wrong kind",
         [&] { handler->OnVisibilityAndEditingLocksUpdated(KVRMsg::VisibilityAndEditingLocksUpdated, &wrongKind); }},
        {"database, missing", [] { SendBare(KVRMsg::DatabaseError); }},
        {"database, wrong kind",
         [&] {
             // The database case needs its own wrong payload, since a KVRMsgDatabaseError is the
             // right kind for this method.
             KVRMsgLoadHomeCompleted other(P("x"));
             handler->OnDatabaseError(KVRMsg::DatabaseError, &other);
         }},
        {"database, oversized", [&] { KVRMsgDatabaseError m(huge); Send(m); }},
        {"queue add, missing", [] { SendBare(KVRMsg::AddAssetToDownloadQueue); }},
        {"queue add, wrong kind", [&] { handler->OnAddAssetToDownloadQueue(KVRMsg::AddAssetToDownloadQueue, &wrongKind); }},
        {"queue add, oversized",
         [&] { KVRMsgAddAssetToDownloadQueue m(huge, 1, AssetClassComponent, P("s"), P("")); Send(m); }},
        {"queue remove, missing", [] { SendBare(KVRMsg::RemoveAssetFromDownloadQueue); }},
        {"queue remove, wrong kind",
         [&] { handler->OnRemoveAssetFromDownloadQueue(KVRMsg::RemoveAssetFromDownloadQueue, &wrongKind); }},
        {"queue remove, oversized",
         [&] { KVRMsgRemoveAssetFromDownloadQueue m(P("o"), 1, AssetClassComponent, huge); Send(m); }},
        {"video, missing", [] { SendBare(KVRAppMsg::UploadVideoRequest); }},
        {"video, wrong kind", [&] { handler->OnUploadVideoRequest(KVRAppMsg::UploadVideoRequest, &wrongKind); }},
        {"video, oversized",
         [&] {
             // The oversized field is the password here, and the slot in the queue removal above,
             // so the length check is tried on more than the first field of a message. The view is
             // copied into a u16string to get terminated text for the constructor.
             KVRAppMsgUploadVideoRequest m(P("v"), P("u"), Pyx::String(std::u16string(huge.View()).c_str()), P("t"), P("k"), P("d"));
             Send(m);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the count of one below belongs to this send alone.
        log.clear();
        c.send();
        EXPECT_EQ(Recent(), "-;-;-;-;-;");
        EXPECT_TRUE(O().LastSavedHome.IsNull() || O().LastSavedHome.Length() == 0);
        EXPECT_EQ(input.GetCursor(), 3);
        EXPECT_TRUE(database.GetErrorText().empty());
        EXPECT_TRUE(queue.calls.empty());
        EXPECT_TRUE(video.empty());
        EXPECT_TRUE(listener.Take().empty());
        // Exactly one line per bad payload: silence would hide the problem, and a second line
        // would mean it was reported twice. The ASSERT also guards the access to log[0].
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("ignored"), std::string::npos) << log[0];
    }
}

TEST_F(AppMessageHandlerTest, EndingReleasesTheUploadAndStopsListening) {
    // No upload was requested, yet "done" is expected: the handler has its upload without waiting
    // for a request and finishes it when it is destroyed. The reset in TearDown then finds a null
    // pointer and does nothing.
    handler.reset();
    EXPECT_EQ(video, std::vector<std::string>{"done"});
    KVRMsgSaveHomeCompleted done(P(HomePath("late.home")), true);
    // Sent with no handler left. A subscription that outlived the handler would be called on a
    // destroyed object or put late.home into the recent list.
    Send(done);
    EXPECT_EQ(Recent(), "-;-;-;-;-;");
}

}  // namespace
