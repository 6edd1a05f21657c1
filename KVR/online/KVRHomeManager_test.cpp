/*
 * Drives the home manager against real files in a temporary folder and checks what it leaves on
 * disk, in the home model, in the recording host and in the notifications. A test typically fills
 * the model from a seed, saves it, empties or changes the model, loads the file and compares the
 * result with objects made again from the same seed. Failures are produced by file permissions, by
 * a replaced Pyx::FileSystem, or by killing a saving process. Notifications and events gather over
 * a whole test, so they are read and cleared between steps where a check concerns one step alone.
 */
#include "KVR/online/KVRHomeManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/online/KVRHomeFileName.h"
#include "KVR/online/KVRHomeManager_testing.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSite.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvr::online::testing::FailingFileSystem;
using kvr::online::testing::FillHome;
using kvr::online::testing::HomeModel;
using kvr::online::testing::P;
using kvr::online::testing::RecordingHost;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

// The manager with its guards open to tests.
class TestManager : public KVRHomeManager {
public:
    using KVRHomeManager::KVRHomeManager;
    using KVRHomeManager::homeShareDownloadInProgress_;
    using KVRHomeManager::homeShareUploadInProgress_;
    using KVRHomeManager::loadInProgress_;
    using KVRHomeManager::missingAssetsDownloadInProgress_;
    using KVRHomeManager::resetHomeCode_;
    using KVRHomeManager::saveInProgress_;
};

// Records the progress and download-request events.
class EventLog {
public:
    // Subscribes this object by raw pointer, so the destructor has to withdraw the same two names
    // before the log goes away; a name added here must be added there too.
    EventLog() {
        Listen(KVRAppMsg::HomeLoadSaveObjectProcessed);
        Listen(KVRAppMsg::RequestDownloadMissingAssetsLoadHome);
    }
    ~EventLog() {
        for (const Pyx::PString* name : {&KVRAppMsg::HomeLoadSaveObjectProcessed, &KVRAppMsg::RequestDownloadMissingAssetsLoadHome})
            Pyx::EventSystem::GetSingleton()->RevokeInterest(*name, Handle());
    }
    // The payload type follows from the event name. The else branch takes for granted that the
    // other subscribed name is the only one left, so listening to a third event needs a branch of
    // its own, or its payload would be cast to the wrong type.
    void On(const Pyx::PString& name, Pyx::EventMsgBase* payload) {
        if (name == KVRAppMsg::HomeLoadSaveObjectProcessed) {
            auto* p = static_cast<KVRAppMsgHomeLoadSaveObjectProcessed*>(payload);
            progress.push_back({p->objectCount, p->processed});
        } else {
            auto* p = static_cast<KVRAppMsgRequestDownloadMissingAssetsLoadHome*>(payload);
            // The texts are copied into strings of the log's own, because the checks read them
            // after the event has been handled.
            requests.push_back({std::u16string(p->homePath.View()), std::u16string(p->loadResult.View())});
        }
    }
    std::vector<std::pair<int32_t, int32_t>> progress;
    std::vector<std::pair<std::u16string, std::u16string>> requests;

private:
    // Builds a new callback object per call. What ties the one used for revoking to the one used
    // for subscribing is their equal content: the same name, object and method.
    Pyx::EventCallBackExternal Handle() {
        return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<EventLog>(Pyx::PString(u"EventLog::On"), this, &EventLog::On));
    }
    void Listen(const Pyx::PString& name) { Pyx::EventSystem::GetSingleton()->ExpressInterest(name, Handle(), true); }
};

class HomeManagerTest : public ::testing::Test {
protected:
    // The host is given the folder's path first and the folder is made in the body, before a test
    // can save into it. The path can be used in the initialiser list because dir is declared ahead
    // of host.
    HomeManagerTest() : host(dir.path() / "homes"), manager(&host) { fs::create_directories(dir.path() / "homes"); }

    fs::path Path(const std::string& name) const { return dir.path() / name; }
    // Takes the notifications out as well as returning them, so two calls in a row give the second
    // one just what happened in between. An expectation on the whole list therefore also proves
    // that nothing else was reported.
    std::vector<std::u16string> Keys() {
        std::vector<std::u16string> keys;
        for (const auto& n : model.core.GetNotifications())
            keys.push_back(n.key);
        model.core.ClearNotifications();
        return keys;
    }
    // Saves a home of `count` objects made from `seed` to `file` and forgets the notifications.
    void SaveVersion(const fs::path& file, int seed, int count = 3) {
        // The model keeps this version after the save, so a test that loads the file back should
        // empty or refill the home first, or compare against something the load alone can produce.
        // A failed assertion here leaves this helper, not the calling test.
        FillHome(model.home(), count, 40, seed);
        ASSERT_EQ(manager.SaveHome(P(file), true), KVRHomeSaveResult::Saved);
        Keys();
    }
    // The objects and data a home of `seed` holds, to compare a load with.
    static std::vector<KVRHomeObject> Objects(int seed, int count = 3, std::size_t dataBytes = 40) {
        // Made in a separate home, so the manager's model is not touched. The comparison holds
        // only when seed, count and data size are those of the saved home: the defaults match
        // SaveVersion, while a home filled with 300 bytes an object needs 300 passed here.
        KVRHome home;
        FillHome(home, count, dataBytes, seed);
        return home.GetObjects();
    }

    // The order of these members matters: host is built from the path of dir, and manager from the
    // address of host. Destruction runs the other way, so the manager goes before the host it
    // points to and the folder goes last.
    TempDir dir;
    HomeModel model;
    RecordingHost host;
    EventLog events;
    TestManager manager;
};

// A lightmapped name loses both endings in one go, whatever the case of its letters. The same
// texts inside a folder name or before a further ending stay. The last two rows are shorter than
// ".home", where a length subtraction without a check would wrap around.
TEST(HomeFileNameTest, BaseIsCutOnlyAtATrailingHomeEnding) {
    const struct {
        std::u16string file, base;
    } cases[] = {
        {u"/h/Villa.home", u"/h/Villa"},
        {u"/h/Villa.lightmapped.home", u"/h/Villa"},
        {u"/h/VILLA.LightMapped.HOME", u"/h/VILLA"},
        {u"/h/My.homes/Villa.home", u"/h/My.homes/Villa"},
        {u"/h/My.homes/Villa", u"/h/My.homes/Villa"},
        {u"/h/x.lightmapped/Villa.home", u"/h/x.lightmapped/Villa"},
        {u"/h/x.lightmapped/Villa", u"/h/x.lightmapped/Villa"},
        {u"Villa.home.bak", u"Villa.home.bak"},
        {u".home", u""},
        {u"ome", u"ome"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvr::online::HomeBaseName(c.file), c.base) << Pyx::N(c.file);
}

// The title is what follows the last separator, and both kinds of slash count as one. The long
// name checks that nothing is cut at a fixed length.
TEST(HomeFileNameTest, TitlesShowTheWholeFileName) {
    const std::u16string longName = u"A home with a name longer than thirty-two characters.home";
    const struct {
        std::u16string path, title;
    } cases[] = {
        {u"/home/ann/Velmora/Before.home", u"Before.home"},
        {u"/tmp/app\\Homes\\Before.home", u"Before.home"},  // a Windows path text
        {u"/h/" + longName, longName},
        {u"Villa.home", u"Villa.home"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(kvr::online::TitleName(c.path), c.title) << Pyx::N(c.path);
}

TEST_F(HomeManagerTest, SaveAndLoadRoundTripRealFiles) {
    fs::path villa = Path("Villa.home");
    // Leftovers of an earlier save under the same base name. This home has no terrain of its own,
    // and a terrain file left here would be read as its terrain by the next load, so the save has
    // to remove both files.
    WriteFile(Path("Villa.terrain"), "stale");
    WriteFile(Path("Villa.lightmapped.home"), "stale");
    // Without a recorded change the later check that nothing has changed since the save would pass
    // even if the save marked nothing.
    model.undo.RecordChange();
    FillHome(model.home(), 5, 300, 7);
    // A copy, since NewHome and the load replace the home's own data before it is compared.
    const KVRHomeData info = model.home().GetHomeInfo();

    ASSERT_EQ(manager.SaveHome(P(villa), true), KVRHomeSaveResult::Saved);
    EXPECT_TRUE(fs::exists(villa));
    EXPECT_FALSE(fs::exists(Path("Villa.~tmp")));
    EXPECT_FALSE(fs::exists(Path("Villa.terrain")));
    EXPECT_FALSE(fs::exists(Path("Villa.lightmapped.home")));
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_NOTIF_HOME_SAVED"});
    EXPECT_FALSE(model.undo.HasChangedSinceSave());
    EXPECT_EQ(manager.GetHomeFilename().View(), P(villa).View());
    EXPECT_EQ(host.title, u"Velmora - Villa.home");
    EXPECT_EQ(host.inputResets, 1);

    // Empties the model between save and load, so the objects compared below can only have come
    // from the file.
    ASSERT_TRUE(manager.NewHome());
    EXPECT_EQ(model.home().GetObjectCount(), 0u);
    EXPECT_EQ(manager.GetHomeFilename().View(), u"");

    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
    EXPECT_EQ(model.home().GetObjects(), Objects(7, 5, 300));
    for (int i = 0; i < KVRHomeData::kTextCount; ++i)
        EXPECT_EQ(model.home().GetHomeInfo().texts[i].View(), info.texts[i].View()) << i;
    EXPECT_EQ(model.home().GetHomeInfo().bytes[5], 255);
    EXPECT_EQ(model.home().GetCameraSnapshots(), std::vector<std::u16string>{u"Front door"});
    // Masked, because the other flags of the home are not what is tested and may be set or not.
    EXPECT_EQ(model.home().GetSaveFlags() & KVRHome::SaveFlagSaved, KVRHome::SaveFlagSaved);
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_NOTIF_HOME_LOADED"});
    // The record covers the whole test, and these two entries are the load's: 15 while it works
    // and 0 when it is done. The save and NewHome before it added none.
    EXPECT_EQ(host.cursors, (std::vector<int32_t>{15, 0}));
    EXPECT_EQ(manager.GetHomeSaveFilename().View(), u"Villa.home");
    EXPECT_EQ(model.world.GetLightmapManager()->GetUserInformedAboutLightingCount(), 1u);
}

// A new home starts without the history of the home the user left: nothing to undo, one
// check point, and nothing changed since it was "saved".
TEST_F(HomeManagerTest, NewHomeDropsTheLeftHomesHistory) {
    // Counts its own undoing, so the test can tell a history that was dropped from one that was
    // played back: dropping must leave the counter at 0.
    struct Step : KVRCheckPointOperation {
        int* undone;
        explicit Step(int* u) : undone(u) {}
        void Undo() override { ++*undone; }
    };
    int undone = 0;
    FillHome(model.home(), 3, 8, 1);
    model.undo.CheckPoint(new Step(&undone));
    model.undo.CheckPoint(new Step(&undone));
    // Read before NewHome because this count runs on and is not reset with the history: afterwards
    // there are 0 levels to undo, yet the count is one higher for the check point that opens the
    // new home.
    const unsigned checkPoints = model.undo.GetCheckPointCount();

    ASSERT_TRUE(manager.NewHome());
    EXPECT_EQ(model.undo.GetUndoLevelCount(), 0u);
    EXPECT_FALSE(model.undo.Undo());
    EXPECT_EQ(undone, 0) << "a step of the left home was restored";
    EXPECT_EQ(model.undo.GetCheckPointCount(), checkPoints + 1);
    EXPECT_FALSE(model.undo.HasChangedSinceSave());
    EXPECT_EQ(model.home().GetObjectCount(), 0u);
}

// Lightmaps go into a save only when allowed and the site has no terrain, its terrain is
// lit or one of the home's logical rooms is: the rooms are asked from the last to the
// first, up to the first lit one. Only such a save switches the lightmap saving on and
// back off; the home's own flag from its file plays no part.
TEST_F(HomeManagerTest, LightmapsAreSavedWhenTheTerrainOrALogicalRoomHoldsThem) {
    // Each row lists the rooms in index order and how often each is asked. In "middle room lit"
    // room 2 is asked and is unlit, room 1 is asked and is lit, and the search stops, giving 0, 1,
    // 1. Without a terrain or with a lit one no room is asked. The home's own flag is set against
    // the expected outcome in several rows, so a save that followed it would fail.
    const struct {
        const char* name;
        bool allow;
        int terrain;  // -1 none, 0 unlit, 1 lit
        std::vector<bool> rooms;
        bool homeFlag;
        std::vector<bool> calls;
        std::vector<uint32_t> queries;
    } cases[] = {
        {"no terrain", true, -1, {false, true}, false, {true, false}, {0, 0}},
        {"lit terrain", true, 1, {false, true}, false, {true, false}, {0, 0}},
        {"middle room lit", true, 0, {false, true, false}, false, {true, false}, {0, 1, 1}},
        {"last room lit", true, 0, {true, false, true}, false, {true, false}, {0, 0, 1}},
        {"no room lit", true, 0, {false, false}, true, {}, {1, 1}},
        {"not allowed", false, -1, {true}, true, {}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVRHome& home = model.home();
        // The rooms are made anew for each row, so their query counts start from zero and show
        // this row's save alone.
        home.GetLogicalRooms().clear();
        for (bool lit : c.rooms)
            home.AddLogicalRoom()->SetLightmapped(lit);
        home.SetLightmapped(c.homeFlag);
        std::unique_ptr<KVRTerrain> terrain;
        if (c.terrain >= 0) {
            terrain = std::make_unique<KVRTerrain>();
            terrain->SetLightmapped(c.terrain == 1);
        }
        // A row with terrain -1 passes a null pointer here, which takes away the terrain the row
        // before may have set.
        model.world.GetSite()->SetTerrain(std::move(terrain));
        // The home keeps its switch calls over all rows, so the part added by this save is cut out
        // by remembering the length before it. On and then off appears as true, false.
        const std::size_t before = home.GetSaveLightmapsCalls().size();

        ASSERT_EQ(manager.SaveHome(P(Path("Villa.home")), c.allow), KVRHomeSaveResult::Saved);
        EXPECT_EQ(std::vector<bool>(home.GetSaveLightmapsCalls().begin() + before, home.GetSaveLightmapsCalls().end()),
                  c.calls);
        std::vector<uint32_t> queries;
        for (const auto& room : home.GetLogicalRooms())
            queries.push_back(room->GetLightmapQueryCount());
        EXPECT_EQ(queries, c.queries);
    }
    model.world.GetSite()->SetTerrain(nullptr);
}

TEST_F(HomeManagerTest, LoadReadsTheTerrainBesideTheHome) {
    fs::path villa = Path("Villa.home");
    SaveVersion(villa, 1);
    // Written after the home is saved, since a save without a terrain removes a terrain file of
    // the same base name.
    KVRTerrain saved;
    saved.SetHeights(2, {0.5f, 1.0f, 1.5f, 2.0f});
    ASSERT_TRUE(saved.SaveTerrain(P(Path("Villa.terrain"))));

    // Without a terrain in the site the file is only reported.
    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
    // The terrain's notification takes the place of "home loaded": one load gives one message, not
    // two.
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_NOTIF_TERRAIN_LOADED"});

    model.world.GetSite()->SetTerrain(std::make_unique<KVRTerrain>());
    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_NOTIF_TERRAIN_LOADED"});
    EXPECT_EQ(model.world.GetSite()->GetTerrain()->GetHeights(), (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));

    // The numbers do not fit together: a width of 2 went with four heights above, and here a width
    // of 3 comes with two. The home itself still loads, the terrain's error is reported, and the
    // site's terrain keeps the width of 2 it had.
    WriteFile(Path("Villa.terrain"), "version 1.00\nTerrain { Width = 3; Heights = 1,2; }");
    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_ERROR_ERROR202"});
    EXPECT_EQ(model.world.GetSite()->GetTerrain()->GetWidth(), 2);
}

TEST_F(HomeManagerTest, LightmappedNameSavesToThePlainHome) {
    FillHome(model.home(), 2, 8, 3);
    // The path asked for is reduced to its base name and given the plain ending, so the file on
    // disk and the name the manager remembers both differ from the argument.
    ASSERT_EQ(manager.SaveHome(P(Path("Villa.lightmapped.home")), true), KVRHomeSaveResult::Saved);
    EXPECT_TRUE(fs::exists(Path("Villa.home")));
    EXPECT_FALSE(fs::exists(Path("Villa.lightmapped.home")));
    EXPECT_EQ(manager.GetHomeFilename().View(), P(Path("Villa.home")).View());
}

TEST_F(HomeManagerTest, DottedFoldersKeepTheirNames) {
    // These folder names contain the endings that are cut from file names. Cutting at the first
    // match instead of at the end would turn "My.homes/Villa.home" into a file called "My" beside
    // the folder.
    for (const char* folder : {"My.homes", "x.lightmapped", "a.home"}) {
        fs::create_directories(Path(folder));
        fs::path file = Path(std::string(folder) + "/Villa.home");
        SaveVersion(file, 4);
        EXPECT_TRUE(fs::exists(file)) << folder;
        // The folder was just made and empty, so its first entry is expected to be the saved home,
        // under its full name.
        EXPECT_EQ(fs::directory_iterator(Path(folder))->path().filename(), "Villa.home") << folder;
        model.home().NewHome();
        ASSERT_EQ(manager.LoadHome(P(file), false, Pyx::PString(u"")), KVRHomeLoad::Loaded) << folder;
        EXPECT_EQ(model.home().GetObjects(), Objects(4)) << folder;
    }
}

TEST_F(HomeManagerTest, QuickAndAutoSavesRoundTripAndKeepTheUsersFile) {
    fs::path user = Path("Mine.home");
    SaveVersion(user, 1);
    // Each version gets a seed of its own, so that the loads at the end tell which state went into
    // which file: 1 is the user's file, 2 the quick save, 3 the first autosave and 5 the second.
    FillHome(model.home(), 3, 40, 2);
    model.undo.RecordChange();
    // The copies are no saves of the user's home: it stays unsaved and keeps its name.
    ASSERT_EQ(manager.QuickSaveHome(), KVRHomeSaveResult::Saved);
    EXPECT_TRUE(fs::exists(Path("homes/QuickSave.home")));
    FillHome(model.home(), 3, 40, 3);
    const Pyx::PString modelName = model.home().GetFileName(true);
    ASSERT_EQ(manager.AutoSaveHome(), KVRHomeSaveResult::Saved);
    EXPECT_TRUE(fs::exists(Path("homes/AutoSave.home")));
    EXPECT_EQ(manager.GetHomeFilename().View(), P(user).View());
    EXPECT_EQ(model.home().GetFileName(true), modelName);
    EXPECT_TRUE(model.undo.HasChangedSinceSave());
    EXPECT_TRUE(manager.GetLastAutoSave().landed);
    // The autosave remembers the undo position it was made at, which lets a later look compare it
    // with the current position and see whether the copy still matches the home.
    EXPECT_EQ(manager.GetLastAutoSave().state, model.undo.GetStatePosition());
    EXPECT_TRUE(Keys().empty()) << "a copy tells no \"home saved\"";

    ASSERT_EQ(manager.LoadHome(P(user), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
    EXPECT_FALSE(manager.GetLastAutoSave().landed) << "the loaded home has no autosave yet";
    FillHome(model.home(), 3, 40, 5);
    model.undo.RecordChange();
    ASSERT_EQ(manager.AutoSaveHome(), KVRHomeSaveResult::Saved);
    EXPECT_EQ(manager.GetHomeFilename().View(), P(user).View());
    EXPECT_TRUE(model.undo.HasChangedSinceSave());
    ASSERT_EQ(manager.SaveHome(P(user), false), KVRHomeSaveResult::Saved);
    EXPECT_FALSE(model.undo.HasChangedSinceSave()) << "the home's own file makes it saved";
    // A real save also forgets the autosave record, as loading another home did above.
    EXPECT_FALSE(manager.GetLastAutoSave().landed);

    // A queued lightmap job belongs to the home being left, so loading the quick save has to drop
    // it; otherwise it would go on for objects that are gone.
    model.world.GetLightmapManager()->QueueJob();
    ASSERT_EQ(manager.QuickLoadHome(), KVRHomeLoad::Loaded);
    EXPECT_EQ(model.world.GetLightmapManager()->GetJobCount(), 0u);
    EXPECT_EQ(model.home().GetObjects(), Objects(2));
    ASSERT_EQ(manager.LoadHome(P(Path("homes/AutoSave.home")), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
    // Seed 5 and not 3: the second autosave replaced the first in the same file.
    EXPECT_EQ(model.home().GetObjects(), Objects(5));
}

TEST_F(HomeManagerTest, AutoSaveWaitsForOtherHomeWork) {
    // The guards are raised one at a time, so a guard the autosave does not look at shows up as a
    // save that goes through, and is not hidden by another one.
    bool TestManager::*const guards[] = {&TestManager::saveInProgress_, &TestManager::loadInProgress_,
                                         &TestManager::missingAssetsDownloadInProgress_,
                                         &TestManager::homeShareDownloadInProgress_,
                                         &TestManager::homeShareUploadInProgress_};
    FillHome(model.home(), 1, 4, 1);
    for (bool TestManager::*guard : guards) {
        manager.*guard = true;
        EXPECT_EQ(manager.AutoSaveHome(), KVRHomeSaveResult::Failed);
        manager.*guard = false;
    }
    EXPECT_FALSE(fs::exists(Path("homes/AutoSave.home")));
    // The refusal is silent. An autosave runs without the user asking for it, so a skipped one
    // gives no error message.
    EXPECT_TRUE(Keys().empty());
}

// Every write, flush and rename of a save fails in turn: the previous home stays whole
// and the failure is reported, or the save went through whole.
TEST_F(HomeManagerTest, FailedWriteFlushOrRenameKeepsThePreviousHome) {
    fs::path villa = Path("Villa.home");
    const struct {
        FailingFileSystem::Kind kind;
        const char16_t* key;
    } kinds[] = {{FailingFileSystem::FailWrite, u"APP_ERROR_ERROR204"},
                 {FailingFileSystem::FailSync, u"APP_ERROR_ERROR204"},
                 {FailingFileSystem::FailRename, nullptr}};
    for (const auto& k : kinds) {
        // Makes the n-th call of this kind fail, with n counting up from 1. Once n is greater than
        // the number of such calls in a save, nothing fails any more and the loop ends, so the
        // test needs no knowledge of how many calls there are. The limit of 1000 stops it if that
        // point is not reached.
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 1000) << "the save never ends";
            // Puts the seed 1 version back for each round, since a round that saved has left seed
            // 2 in the file. The two must differ, or a replaced file could not be told from a kept
            // one.
            SaveVersion(villa, 1, 200);
            const std::string before = ReadFile(villa);
            FillHome(model.home(), 200, 40, 2);
            FailingFileSystem failing(k.kind, n);
            // In place for the one save only, so preparing, loading and comparing use the ordinary
            // file system. It is put back before the object goes out of scope at the end of the
            // round, as the global pointer would otherwise outlive it.
            Pyx::FileSystem* previous = Pyx::FileSystem::Set(&failing);
            const KVRHomeSaveResult result = manager.SaveHome(P(villa), true);
            Pyx::FileSystem::Set(previous);
            std::vector<std::u16string> keys = Keys();
            SCOPED_TRACE(::testing::Message() << "kind " << k.kind << " call " << n);
            // A save can succeed although a call failed, and then the new home must be complete.
            // If no call failed, this kind has been tried in full.
            if (result == KVRHomeSaveResult::Saved) {
                EXPECT_EQ(keys, std::vector<std::u16string>{u"APP_NOTIF_HOME_SAVED"});
                model.home().NewHome();
                ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
                EXPECT_EQ(model.home().GetObjects(), Objects(2, 200));
                if (!failing.Failed())
                    break;
                continue;  // a failed flush of the folder loses nothing
            }
            ASSERT_TRUE(failing.Failed());
            EXPECT_EQ(result, KVRHomeSaveResult::Failed);
            EXPECT_EQ(ReadFile(villa), before);
            // The manager's own rename keeps the finished temporary file; any earlier failure removes it.
            const bool managerRename = keys == std::vector<std::u16string>{u"APP_ERROR_ERROR209"};
            if (k.key)
                EXPECT_EQ(keys, std::vector<std::u16string>{k.key});
            else
                EXPECT_TRUE(managerRename || keys == std::vector<std::u16string>{u"APP_ERROR_ERROR204"});
            // Both renames can be the one that fails: the first while the temporary file is being
            // written, reported as 204 with the file removed, the second when it is to become the
            // home, reported as 209 with the file kept.
            EXPECT_EQ(fs::exists(Path("Villa.~tmp")), managerRename);
            // Removed by hand so that the entry count below and the next round start from the same
            // folder in either case.
            fs::remove(Path("Villa.~tmp"));
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
                << "only the home and the homes folder";
        }
    }
}

TEST_F(HomeManagerTest, WriteProtectedTargetsRefuseTheSave) {
    fs::path villa = Path("Villa.home");
    SaveVersion(villa, 1);
    const std::string before = ReadFile(villa);
    fs::create_directories(Path("locked"));
    // Saved last, so this is the name the manager holds from here on, and the one expected after
    // both refusals, also after the one that targeted the other file.
    SaveVersion(Path("locked/Villa.home"), 1);
    const struct {
        fs::path protect, target;
        fs::perms perms;
    } cases[] = {{villa, villa, fs::perms::owner_read | fs::perms::group_read},
                 {Path("locked"), Path("locked/Villa.home"), fs::perms::owner_read | fs::perms::owner_exec}};
    for (const auto& c : cases) {
        const std::string old = ReadFile(c.target);
        fs::permissions(c.protect, c.perms);
        FillHome(model.home(), 2, 4, 9);
        EXPECT_EQ(manager.SaveHome(P(c.target), true), KVRHomeSaveResult::Failed) << c.target;
        // Opened again straight after the save, before the checks, so the files can be read and
        // the temporary folder can be removed whatever the checks find.
        fs::permissions(c.protect, fs::perms::owner_all);
        EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_ERROR_ERROR209"});
        EXPECT_EQ(ReadFile(c.target), old);
        EXPECT_FALSE(fs::exists(c.target.parent_path() / "Villa.~tmp"));
        EXPECT_EQ(manager.GetHomeFilename().View(), P(Path("locked/Villa.home")).View()) << "the name stays";
    }
    EXPECT_EQ(ReadFile(villa), before);
}

// A never-saved home goes to a new file: one that another program made under that name
// first (after the name was chosen) stays as it was, and the save fails without leaving its
// temporary file; the next free name takes the home.
TEST_F(HomeManagerTest, ANewHomeNeverReplacesAFileThatTookItsName) {
    const fs::path untitled = Path("Untitled.home");
    WriteFile(untitled, "another program's file");
    FillHome(model.home(), 2, 4, 9);
    model.undo.RecordChange();
    // Unlike SaveHome, which replaces an existing file, this call has to refuse the taken name.
    // The occupant has the exact target path, so an ordinary rename would overwrite it.
    EXPECT_EQ(manager.SaveNewHome(P(untitled)), KVRHomeSaveResult::Failed);
    EXPECT_EQ(ReadFile(untitled), "another program's file");
    EXPECT_FALSE(fs::exists(Path("Untitled.~tmp")));
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_ERROR_ERROR209"});
    // A refused save must not mark the home as saved, or the user could leave it without being
    // asked.
    EXPECT_TRUE(model.undo.HasChangedSinceSave());

    const fs::path next = Path("Untitled 2.home");
    ASSERT_EQ(manager.SaveNewHome(P(next)), KVRHomeSaveResult::Saved);
    EXPECT_FALSE(model.undo.HasChangedSinceSave());
    EXPECT_EQ(manager.GetHomeFilename().View(), P(next).View());
    EXPECT_EQ(ReadFile(untitled), "another program's file");
}

TEST_F(HomeManagerTest, FailedLoadKeepsTheCurrentHomeAndItsName) {
    fs::path villa = Path("Villa.home");
    SaveVersion(villa, 1);
    WriteFile(Path("Broken.home"), "version 1.00\nHome { Format = 1; Object { ID = 7; } }");
    // One file is there but damaged, the other does not exist; both give the same error. The
    // current home must survive either, so it may not be emptied before the file has proved
    // readable.
    for (const char* file : {"Broken.home", "Missing.home"}) {
        EXPECT_EQ(manager.LoadHome(P(Path(file)), false, Pyx::PString(u"")), KVRHomeLoad::Failed) << file;
        EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_ERROR_ERROR208"});
        EXPECT_EQ(manager.GetHomeFilename().View(), P(villa).View());
        EXPECT_EQ(model.home().GetObjects(), Objects(1));
    }
    EXPECT_EQ(model.world.GetLightmapManager()->GetUserInformedAboutLightingCount(), 0u);
}

TEST_F(HomeManagerTest, ProgressEventsEveryFiftyLoadedAndTenSavedObjects) {
    fs::path villa = Path("Villa.home");
    FillHome(model.home(), 25, 0, 1);
    ASSERT_EQ(manager.SaveHome(P(villa), true), KVRHomeSaveResult::Saved);
    // An event comes at the start and then after every tenth object. There is none at the end
    // unless the count falls on a step, so 25 objects stop at 20. For the load the step is 50, and
    // 120 objects stop at 100.
    EXPECT_EQ(events.progress, (std::vector<std::pair<int32_t, int32_t>>{{25, 0}, {25, 10}, {25, 20}}));
    FillHome(model.home(), 120, 0, 1);
    ASSERT_EQ(manager.SaveHome(P(villa), true), KVRHomeSaveResult::Saved);
    // Drops the events of the second save, so that the list below holds the load's alone.
    events.progress.clear();
    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
    EXPECT_EQ(events.progress, (std::vector<std::pair<int32_t, int32_t>>{{120, 0}, {120, 50}, {120, 100}}));
    // The manager listens to object progress only while it works; a listener left behind would be
    // called again by the next save or load.
    EXPECT_TRUE(ObjectLoadSaveListenerServer::Listeners().empty());
}

TEST_F(HomeManagerTest, RoomFilesSaveAndMergeWhenAllowed) {
    fs::path villa = Path("Villa.home"), room = Path("Kitchen.home");
    SaveVersion(villa, 1, 2);
    manager.SaveAsRoomFile(P(room));
    // An empty name does nothing and reports nothing: the two calls together leave a single
    // notification.
    manager.SaveAsRoomFile(Pyx::PString(u""));
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_NOTIF_ROOM_SAVED"});
    // A room file that cannot go where it is asked to (a folder that does not exist) is
    // refused as a home's save refuses it, not taken for saved.
    manager.SaveAsRoomFile(P(Path("No such folder") / "Kitchen.home"));
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_ERROR_ERROR209"});

    // With merging on, the file is read once (its content once, besides the few bytes of its
    // head that tell its encoding), and merged as a room, which leaves the home's name and
    // title; the wait cursor shows while it is read.
    host.allowMerge = true;
    const std::u16string title = host.title;
    struct CountingReads : Pyx::FileSystem {
        std::string path;
        // Descriptors that are open on the watched file at the moment. Reads carry a descriptor
        // and no path, so this set links the two.
        std::set<int> fds;
        int64_t read = 0;
        int Open(const std::string& osPath, int flags, unsigned mode) override {
            const int fd = Pyx::FileSystem::Open(osPath, flags, mode);
            if (fd >= 0 && osPath == path) fds.insert(fd);
            return fd;
        }
        int Close(int fd) override {
            // The number has to leave the set at close, since the system gives it out again and
            // reads of another file would then be counted.
            fds.erase(fd);
            return Pyx::FileSystem::Close(fd);
        }
        int64_t ReadAt(int fd, void* buffer, std::size_t count, int64_t offset) override {
            const int64_t n = Pyx::FileSystem::ReadAt(fd, buffer, count, offset);
            // Failed reads return a negative number and must not be subtracted from the total.
            if (n > 0 && fds.count(fd)) read += n;
            return n;
        }
    } counting;
    counting.path = room.string();
    Pyx::FileSystem* const before = Pyx::FileSystem::Set(&counting);
    const KVRHomeLoadResult merged = manager.LoadHome(P(room), false, Pyx::PString(u""));
    Pyx::FileSystem::Set(before);
    ASSERT_EQ(merged, KVRHomeLoad::MergedRoom) << merged;
    const auto size = static_cast<int64_t>(fs::file_size(room));
    EXPECT_GE(counting.read, size);
    // Reading the content once costs the size of the file plus the few bytes of the head. A second
    // full read would bring the total to twice the size or more.
    EXPECT_LT(counting.read, 2 * size);
    // Two objects of the open home and two of the room, which was saved from the same model.
    EXPECT_EQ(model.home().GetObjectCount(), 4u);
    EXPECT_EQ(model.home().GetMergedRooms(), std::vector<int32_t>{1});
    EXPECT_EQ(manager.GetHomeFilename().View(), P(villa).View());
    EXPECT_EQ(host.title, title);
    EXPECT_EQ(host.cursors, (std::vector<int32_t>{15, 0}));
    // A home file still loads as a home; a room that does not read adds nothing.
    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Loaded);
    EXPECT_EQ(model.home().GetObjectCount(), 2u);
    // Remembered rather than written out, because the broken file below carries room number 2:
    // comparing with the list from before shows that this number was not taken over.
    const std::vector<int32_t> rooms = model.home().GetMergedRooms();
    WriteFile(Path("Broken room.home"), "version 1.00\nRoom\n{\n  RoomID = 2;\n  Object\n  {\n    ID = \"r\";\n  }\n}\n");
    const KVRHomeLoadResult broken = manager.LoadHome(P(Path("Broken room.home")), false, Pyx::PString(u""));
    EXPECT_EQ(broken, KVRHomeLoad::Failed) << broken;
    EXPECT_EQ(broken.cause, "it is a room file whose room is damaged");
    EXPECT_EQ(model.home().GetObjectCount(), 2u);
    EXPECT_EQ(model.home().GetMergedRooms(), rooms);

    host.allowMerge = false;  // a room file is no home
    const KVRHomeLoadResult refused = manager.LoadHome(P(room), false, Pyx::PString(u""));
    EXPECT_EQ(refused, KVRHomeLoad::Failed);
    EXPECT_EQ(refused.cause, "it is not a home file");
}

// Every question a load asks about its file goes through the file system in use: a file the
// system will not open is told as such, whatever the disk holds.
TEST_F(HomeManagerTest, ALoadAsksAboutItsFileThroughTheFileSystemInUse) {
    const fs::path villa = Path("Villa.home");
    SaveVersion(villa, 1, 2);
    struct Refusing : Pyx::FileSystem {
        std::string path;
        int code = 0, stats = 0;
        int Open(const std::string& osPath, int flags, unsigned mode) override {
            // Imitates a failing system call by setting errno and returning -1. The file on disk
            // stays readable, so the cause the load reports can only come from here.
            if (osPath == path) return errno = code, -1;
            return Pyx::FileSystem::Open(osPath, flags, mode);
        }
        int Stat(const std::string& osPath, struct stat& st) override {
            stats += osPath == path;
            return Pyx::FileSystem::Stat(osPath, st);
        }
    };
    const struct {
        int code;
        const char* cause;
    } cases[] = {{EACCES, "it may not be read"}, {EIO, "it cannot be read"}};
    for (const auto& c : cases) {
        Refusing refusing;
        refusing.path = villa.string();
        refusing.code = c.code;
        Pyx::FileSystem* const before = Pyx::FileSystem::Set(&refusing);
        const KVRHomeLoadResult loaded = manager.LoadHome(P(villa), false, Pyx::PString(u""));
        Pyx::FileSystem::Set(before);
        EXPECT_EQ(loaded, KVRHomeLoad::Failed) << loaded;
        EXPECT_EQ(loaded.cause, c.cause);
        // Shows that the questions about the file's state also came through the replaced file
        // system, and not just the opening.
        EXPECT_GT(refusing.stats, 0);
    }
}

// A load checks every asset of the home inside one batch, before it places the objects;
// what it finds missing is what the checks alone find.
TEST_F(HomeManagerTest, ALoadRunsItsAssetChecksInOneBatch) {
    fs::path villa = Path("Villa.home");
    SaveVersion(villa, 1, 3);
    std::vector<int32_t> checked;
    int batches = 0;
    bool inBatch = false;
    model.home().SetAssetCheck([&](int32_t asset) {
        // A check made outside the batch still gets its answer but fails the test, and the message
        // names the asset.
        EXPECT_TRUE(inBatch) << asset;
        checked.push_back(asset);
        return asset != 1001;
    });
    // The checks arrive as one function, and nothing is checked unless it is called. The model
    // still held the three saved objects when the load began, so finding none here also shows that
    // the old ones are gone by now.
    model.home().SetAssetCheckBatch([&](const std::function<void()>& checks) {
        ++batches;
        EXPECT_TRUE(model.home().GetObjects().empty()) << "the objects are placed after their checks";
        inBatch = true;
        checks();
        inBatch = false;
    });
    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::PartsMissing);
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(checked, (std::vector<int32_t>{1000, 1001, 1002}));
    EXPECT_EQ(model.home().GetMissingAssets(), (std::vector<AssetInfo>{{1001, AssetClassComponent}}));
    // Missing parts do not stop the load: the object whose asset is missing is in the home like
    // the others.
    EXPECT_EQ(model.home().GetObjects(), Objects(1, 3));
}

TEST_F(HomeManagerTest, MissingAssetsAreDownloadedBeforeTheLoad) {
    fs::path villa = Path("Villa.home");
    SaveVersion(villa, 1, 3);
    model.home().SetAssetCheck([](int32_t asset) { return asset != 1001; });
    model.home().NewHome();
    // Requests an earlier test left queued are not this load's.
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    events.requests.clear();

    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"CODE9")), KVRHomeLoad::PartsMissing);
    // The home's name is already taken over, although the load counts as complete only after the
    // download.
    EXPECT_EQ(manager.GetHomeFilename().View(), P(villa).View());
    EXPECT_EQ(model.world.GetLightmapManager()->GetUserInformedAboutLightingCount(), 0u) << "not loaded yet";
    EXPECT_TRUE(events.requests.empty()) << "the request waits for the main loop";
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    ASSERT_EQ(events.requests.size(), 1u);
    EXPECT_EQ(events.requests[0].first, P(villa).View());
    EXPECT_EQ(events.requests[0].second, u"CODE9");

    manager.DownloadMissingAssetsLoadHome(P(villa));
    EXPECT_EQ(host.requestedAssets, (std::vector<AssetInfo>{{1001, AssetClassComponent}}));
    manager.DownloadMissingAssetsLoadHome(P(villa));
    EXPECT_EQ(host.downloadsStarted, 1) << "a second download is refused";
    // From the start of the download until its completion is handled, loads and saves are turned
    // away. The save succeeds again at the end of this test, when no download is under way.
    EXPECT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Busy);
    EXPECT_EQ(manager.SaveHome(P(villa), true), KVRHomeSaveResult::Failed);
    manager.CancelDownloadMissingAssetsLoadHome();
    // Cancelling passes the request on to the host and does not end the wait: the completion sent
    // below is still taken as this download's.
    EXPECT_EQ(host.cancels, 1);

    // Another job's completion is not ours.
    KVRAppMsgTransportJobCompleted other(Pyx::PString(u"Other"), true, false, nullptr);
    manager.OnTransportJobCompleted(KVRAppMsg::TransportJobCompleted, &other);
    EXPECT_TRUE(host.deleted.empty());

    model.home().NewHome();
    // Asks for the reset mark on the home's code: the code CODE9 given to the load returns as
    // RESET:CODE9 once the home has been loaded again.
    manager.resetHomeCode_ = true;
    KVRAppMsgTransportJobCompleted done(Pyx::PString(u"DownloadMissingAssetsLoadHome"), true, false, host.job());
    manager.OnTransportJobCompleted(KVRAppMsg::TransportJobCompleted, &done);
    EXPECT_EQ(model.home().GetObjects(), Objects(1, 3));
    // The job comes back to the host exactly once. A second entry would stand for a double
    // deletion, an empty list for a job that is not freed.
    EXPECT_EQ(host.deleted, std::vector<KVRTransportJob*>{host.job()});
    EXPECT_EQ(model.home().GetHomeInfo().texts[KVRHomeData::kHomeCode].View(), u"RESET:CODE9");
    EXPECT_EQ(manager.GetHomeFilename().View(), u"") << "a shared home has no file of the user's yet";
    EXPECT_EQ(model.world.GetLightmapManager()->GetUserInformedAboutLightingCount(), 1u);

    // A failed download loads nothing.
    Keys();
    model.home().NewHome();
    manager.DownloadMissingAssetsLoadHome(P(villa));
    KVRAppMsgTransportJobCompleted failed(Pyx::PString(u"DownloadMissingAssetsLoadHome"), false, false, host.job());
    manager.OnTransportJobCompleted(KVRAppMsg::TransportJobCompleted, &failed);
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_ERROR_ERROR216"});
    EXPECT_EQ(model.home().GetObjectCount(), 0u);

    // Without a download service the user hears of it at once.
    host.canDownload = false;
    manager.DownloadMissingAssetsLoadHome(P(villa));
    EXPECT_EQ(Keys(), std::vector<std::u16string>{u"APP_ERROR_ERROR216"});
    // The save goes through, so a download that could not start has left no guard raised; a raised
    // one would block saving for good.
    EXPECT_EQ(manager.SaveHome(P(villa), true), KVRHomeSaveResult::Saved);
}

// The user moves an object of the home while its missing parts download, and they arrive
// before the move is let go (no undo step holds it yet): the home is not read again under
// the user's hand; the object the user holds stays the home's, where the user has it.
TEST_F(HomeManagerTest, AMoveNotLetGoKeepsTheHomeWhenItsPartsArrive) {
    const fs::path villa = Path("Villa.home");
    SaveVersion(villa, 1, 3);
    // The asset of one object is reported missing for the whole test, which leaves the home loaded
    // but waiting for its parts.
    model.home().SetAssetCheck([](int32_t asset) { return asset != 1001; });
    model.home().NewHome();
    model.world.GetRootObject();
    ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::PartsMissing);
    manager.DownloadMissingAssetsLoadHome(P(villa));
    KVRObject* held = model.home().ReachObject(std::size_t{1});
    ASSERT_NE(held, nullptr);
    // The position is taken twice: the global one to compare with the saved position, the local
    // one to move the object by. The move is 1 along x, and the saved x is expected to be 1
    // higher.
    const Pyx::Vector3 was = held->GetParticle()->GetGlobalPosition();
    const Pyx::Vector3 at = held->GetParticle()->GetPosition();
    held->GetParticle()->SetPosition(Pyx::Vector3{at.x + 1.0f, at.y, at.z});
    // The undo history alone does not reveal this move, so the manager has to find it by looking
    // at where the objects are.
    ASSERT_FALSE(model.undo.HasChangedSinceSave()) << "no step holds the move yet";

    KVRAppMsgTransportJobCompleted done(Pyx::PString(u"DownloadMissingAssetsLoadHome"), true, false, host.job());
    manager.OnTransportJobCompleted(KVRAppMsg::TransportJobCompleted, &done);
    // Compared by address: reading the home again would make new objects, and the one in the
    // user's hand would no longer belong to it.
    EXPECT_EQ(model.home().ReachObject(std::size_t{1}), held) << "the object the user holds is the home's still";
    const std::vector<KVRHomeObject> saved = model.home().GetSavedObjects();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_FLOAT_EQ(saved[1].position[0], was.x + 1.0f) << "where the user has it";
}

// A saving process killed at any moment leaves a home that loads: the previous or the new one.
TEST_F(HomeManagerTest, KilledSaveNeverLeavesABrokenHome) {
    fs::path villa = Path("Villa.home");
    SaveVersion(villa, 1, 50);
    // The fixed seed gives the same series of waits in every run. Each is 1 ms plus up to 39.999
    // ms, so the kill hits the saving at different points.
    std::mt19937 random(1234);
    for (int round = 0; round < 12; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves seeds 1 and 2 in turn and does not leave this loop, so it cannot
            // return into the test framework and run further tests; the kill is its only end.
            for (int i = 0;; ++i) {
                FillHome(model.home(), 50, 40, 1 + i % 2);
                manager.SaveHome(P(villa), true);
            }
        }
        ::usleep(1000 + random() % 40000);
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so that nothing still writes while the home is
        // loaded. A temporary file it leaves behind stays there, and the next round has to cope
        // with it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        model.home().NewHome();
        ASSERT_EQ(manager.LoadHome(P(villa), false, Pyx::PString(u"")), KVRHomeLoad::Loaded) << "round " << round;
        const auto& objects = model.home().GetObjects();
        // Both versions have 50 objects, so a count would not reveal a mixture; the content must
        // equal one of them as a whole.
        EXPECT_TRUE(objects == Objects(1, 50) || objects == Objects(2, 50)) << "round " << round;
    }
}

}  // namespace
