/*
 * Runs the service provider manager with the event system and an SQLite asset database, and checks
 * what a changed service value leaves in the slot, the download queue, the announcements and the
 * undo manager. The fixture connects these parts to one program core and makes one owner object
 * whose slots are changed. Its Set helper passes a value to the manager and then processes the
 * event queue, so that queued messages have arrived before a test looks at the recorders. A test
 * steers the manager by adding and deleting asset records, since a record is what makes an asset
 * count as present.
 */
#include "KVR/services/KVRAppServiceProviderManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVR/core/KVRProgram_testing.h"
#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVR/database/Sqlite.h"
#include "KVR/services/KVRAppMessageHandler.h"
#include "KVR/services/KVROptionsProvider.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCheckPointService.h"
#include "standins/KVRCore/KVRInfoCache.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRObjectLoadSaveListener.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/PyxCore/PyxEventCallBack.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

using Pyx::PString;

PString P(const std::string& text) { return PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }
// A null string prints as "<null>", so that a failed comparison tells it apart from an empty one.
std::string U8(const PString& text) { return text.IsNull() ? "<null>" : Pyx::Utf16ToUtf8(text.View()); }

const PString& Component() { return KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE; }
const PString& Material() { return KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE; }

// The download manager's side: what reached the queue through the message handler.
struct RecordingQueue : KVRAssetDownloadQueue {
    // A call becomes one text, "add", object, asset/class and slot: material 812 for the slot
    // Cover reads "add owner 812/0 Cover". A request with an empty slot ends in a blank, as in
    // "add crate 700/1 ", and the expected texts must keep that blank.
    void AddAssetToQueue(const PString& object, int32_t asset, AssetClass cls, const PString& slot,
                         const PString&) override {
        calls.push_back("add " + Name(object) + " " + std::to_string(asset) + "/" + std::to_string(cls) + " " + U8(slot));
    }
    void RemoveAssetFromQueue(const PString& object, int32_t asset, AssetClass cls, const PString& slot) override {
        calls.push_back("remove " + Name(object) + " " + std::to_string(asset) + "/" + std::to_string(cls) + " " +
                        U8(slot));
    }
    // Crates are named by role, since their ids are made at run time.
    std::string Name(const PString& id) {
        // The id is looked up when the call arrives. One that belongs neither to a living crate
        // nor to the owner is recorded as it stands.
        KVRObject* o = KVRObject::GetObjectByLocalUniqueID(id);
        return o && o->IsType(KVRObject::CrateType) ? "crate" : U8(id) == owner ? "owner" : U8(id);
    }
    std::string owner;
    std::vector<std::string> calls;
};

// Registers itself for the ServicesChanged message on construction, so the event system must be
// initialised before one is made. It keeps the service type of each announcement in the order of
// arrival.
struct ChangeCounter {
    ChangeCounter() {
        Pyx::EventSystem::GetSingleton()->ExpressInterest(
            KVRMsg::ServicesChanged,
            Pyx::EventCallBackExternal(new Pyx::EventCallCppP<ChangeCounter>(P("ChangeCounter::On"), this, &ChangeCounter::On)),
            true);
    }
    void On(const PString&, Pyx::EventMsgBase* payload) {
        // The cast holds because this callback is registered for ServicesChanged alone.
        auto* p = static_cast<KVRServicesChanged*>(payload);
        seen.push_back(U8(p->serviceType));
    }
    std::vector<std::string> seen;
};

// A provider group standing for the preferences: it takes every value.
struct PreferencesGroup : KVRServiceProviderGroup, KVRServiceProvider {
    // Answering with the preferences' provider class is what makes the manager treat a change sent
    // here as a change of the preferences.
    Pyx::PString GetProviderGroupClass() const override { return KVROptionsProvider::ProviderClass(); }
    KVRServiceProvider* GetServiceProvider(const PString&) override { return this; }
    bool SetServiceValue(const PString&, const PString&, const PString&, const PString&) override { return true; }
};

// The asset database the core checks assets in: a record without files is a complete
// asset on the disk; Install and Remove add and delete records (class 1 component,
// 0 material).
struct AssetDatabase {
    // Two connections work on one database file: db creates the schema and writes the records,
    // while connection and group are what the core reads through.
    std::filesystem::path file;
    SqliteConnection db;
    KVRDBConnectionSQLite connection;
    KVRLocalQueryGroupSQLite group;

    explicit AssetDatabase(const std::filesystem::path& folder) : file(folder / "assets.db") {
        db.open(file.string());
        // The tables must exist before the second connection opens the file and the query group is
        // initialised on it.
        KVRDatabaseSchema::Create(db);
        EXPECT_TRUE(connection.Open(P(file.string()), false));
        EXPECT_TRUE(group.Init(&connection, true));
        Forget();
    }
    // The remembered checks and the info caches are shared by the whole process, so without this
    // the next test could still see the assets of this one.
    ~AssetDatabase() { Forget(); }
    void Install(int id, int assetClass) {
        db.executenonquery(assetClass == 1 ? "INSERT INTO Components (ComponentID) VALUES (" + std::to_string(id) + ")"
                                : "INSERT INTO Materials (MaterialID) VALUES (" + std::to_string(id) + ")");
        // Without dropping the earlier results, an asset that was once found missing could stay
        // missing after its record is added.
        Forget();
    }
    void Remove(int id, int assetClass) {
        db.executenonquery(assetClass == 1 ? "DELETE FROM Components WHERE ComponentID = " + std::to_string(id)
                                : "DELETE FROM Materials WHERE MaterialID = " + std::to_string(id));
        Forget();
    }
    // Drops what the core remembers of earlier checks and reads.
    static void Forget() {
        // Three stores are emptied: the core's list of checked assets, the info cache and the info
        // cache for arrays.
        KVRCore::ClearCheckedAssets();
        KVRInfoCache::Get()->Flush();
        KVRInfoCacheArray::Get()->Flush();
    }
};

class AppServiceProviderManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The event system comes first, because the change counter made further down registers
        // with it in its constructor.
        Pyx::EventSystem::StaticInit();
        program.core.SetUndoManager(&undo);
        program.core.SetServiceProviderManager(&manager);
        program.core.SetLocalQueryGroup(&assets.group);
        // These are the crate components the tests expect to see placed. With their records
        // present they count as on the disk, so placing one does not need a download of its own.
        for (int crate : {15531, 15530, 3328})
            assets.Install(crate, 1);
        KVRAppMessageHandler::SetDownloadQueue(&queue);
        handler = std::make_unique<KVRAppMessageHandler>();
        changes = std::make_unique<ChangeCounter>();
        owner.Attach(new KVRObject(100));
        // The owner's id is made at run time, so the queue is told it here and can write "owner"
        // in its records.
        queue.owner = U8(owner->GetLocalUniqueID());
    }
    void TearDown() override {
        // The counter and the handler go before the event system is shut down, and the handler
        // goes before the queue is taken away from its class.
        changes.reset();
        handler.reset();
        KVRAppMessageHandler::SetDownloadQueue(nullptr);
        Pyx::EventSystem::StaticShutdown();
    }
    bool Set(const PString& type, const char* slot, const std::string& value, const Pyx::ConfigData* props = nullptr) {
        bool result = manager.SetServiceValue(owner->GetLocalUniqueID(), type, P(slot), P(value), props);
        // The messages sent by the call wait in the event queue. Without this step the recorders
        // would still be empty when the test compares them.
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        return result;
    }
    // What a slot holds: a component, a crate with what it waits for, or a text.
    std::string Slot(const char* slot) {
        // The component is asked for first and the text only when there is none. An empty slot
        // gives "-", a text is put in quotes, and a crate names both its own component and the one
        // it waits for.
        KVRObject* c = owner->GetComponent(P(slot));
        if (!c)
            return owner->GetServiceValueText(P(slot)).IsNull() ? "-" : "'" + U8(owner->GetServiceValueText(P(slot))) + "'";
        if (!c->IsType(KVRObject::CrateType))
            return "component " + std::to_string(c->GetComponentID());
        auto* crate = static_cast<KVRCrate*>(c);
        return "crate " + std::to_string(crate->GetComponentID()) + " for " +
               std::to_string(crate->GetWaitingComponentID());
    }
    std::string Notes() {
        std::string out;
        for (const KVRCore::Notification& n : program.core.GetNotifications())
            out += Pyx::Utf16ToUtf8(n.key) + ";";
        return out;
    }

    // Declared before assets, whose initialiser needs the program's folder for the database file.
    kvr_testing::Program program;
    AssetDatabase assets{program.folders.app()};
    KVRUndoManager undo;
    KVRAppServiceProviderManager manager;
    RecordingQueue queue;
    std::unique_ptr<KVRAppMessageHandler> handler;
    std::unique_ptr<ChangeCounter> changes;
    Pyx::AutoReference<KVRObject> owner;
};

// The slot table: each choice with the slot it leaves, what was queued for download, the
// announcements, the undo steps and the user's notifications.
TEST_F(AppServiceProviderManagerTest, SlotChoicesPlaceQueueAnnounceAndRecord) {
    // The rows run in order on one owner and one database, and each builds on what the earlier
    // ones left. The second choice for Seat needs the crate placed for 700 just before it, and the
    // Back row needs 15531 still removed by the Arm row.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<bool()> set;
        bool result;
        const char* slot;
        std::string slotHolds;
        std::vector<std::string> queued;
        size_t announcements;
        size_t undoSteps;
        std::string notes;
    };
    Pyx::ConfigData props(P("Crate"));
    // Rule 4 is what leads to crate 15530 in the Leg row, where rows without properties get 15531.
    // The property set has no BoxExtentsX, which the end of the test relies on.
    props.New(P("HorizontalSurfaceRuleID")) << 4;
    props.New(P("BoxExtentsY")) << 2.5f;
    props.New(P("ComponentID")) << 701;
    const Case cases[] = {
        {"component on disk", [&] { assets.Install(500, 1); },
         [&] { return Set(Component(), "Seat", "500"); }, true, "Seat", "component 500", {}, 1, 1, ""},
        {"missing component gets a crate that asks for it", [] {},
         [&] { return Set(Component(), "Seat", "700"); }, true, "Seat", "crate 15531 for 700",
         {"add crate 700/1 "}, 0, 1, ""},
        {"second choice re-points the waiting crate", [] {},
         [&] { return Set(Component(), "Seat", "900"); }, true, "Seat", "crate 15531 for 900",
         {"remove crate 700/1 ", "add crate 900/1 "}, 0, 0, ""},
        {"the crate's rule and properties", [] {},
         [&] { return Set(Component(), "Leg", "701", &props); }, true, "Leg", "crate 15530 for 701",
         {"add crate 701/1 "}, 0, 1, ""},
        {"no crate of the rule: the general crate", [&] { assets.Remove(15531, 1); },
         [&] { return Set(Component(), "Arm", "702"); }, true, "Arm", "crate 3328 for 702", {"add crate 702/1 "}, 0, 1,
         ""},
        {"no crate at all", [&] { assets.Remove(3328, 1); },
         [&] { return Set(Component(), "Back", "703"); }, false, "Back", "-", {}, 0, 0, "APP_ERROR_ERROR101;"},
        {"a crate component that makes no crate",
         [&] {
             // The crate component is on the disk again but is told to make no crate, so the
             // failure comes one step later than in the row before and has another notification
             // key.
             assets.Install(15531, 1);
             program.core.SetCrateComponent(15531, false);
         },
         [&] { return Set(Component(), "Back", "704"); }, false, "Back", "-", {}, 0, 0, "APP_ERROR_ERROR102;"},
        {"-1 empties the slot", [] {}, [&] { return Set(Component(), "Seat", "-1"); }, true, "Seat", "-", {}, 0, 1, ""},
        {"a value with _ is stored as it is", [] {},
         [&] { return Set(Component(), "Top", "12_3"); }, true, "Top", "component 12", {}, 1, 1, ""},
        {"missing material queued with a temporary value", [] {},
         [&] { return Set(Material(), "Cover", "812"); }, true, "Cover", "'TEMP:11050:812'",
         {"add owner 812/0 Cover"}, 0, 1, ""},
        {"user image stored unchanged", [] {},
         [&] { return Set(Material(), "Cover", "USERIMAGE:812"); }, true, "Cover", "'USERIMAGE:812'", {}, 0, 1, ""},
        {"material on disk", [&] { assets.Install(813, 0); },
         [&] { return Set(Material(), "Cover", "813"); }, true, "Cover", "'813'", {}, 1, 1, ""},
        {"another service", [] {}, [&] { return Set(P("ColourService"), "Tint", "red"); }, true, "Tint", "'red'", {}, 1, 1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorders, the notifications and the undo steps are emptied before each row, so the
        // counts belong to that row alone. The slots and the assets are left as they are.
        queue.calls.clear();
        changes->seen.clear();
        program.core.ClearNotifications();
        while (undo.GetUndoLevelCount() > 0)
            undo.RemoveLastCheckPoint();
        c.prepare();
        EXPECT_EQ(c.set(), c.result);
        EXPECT_EQ(Slot(c.slot), c.slotHolds);
        EXPECT_EQ(queue.calls, c.queued);
        // Counts and slot contents are checked apart, because a change can be undoable without
        // being announced: placing a crate or emptying a slot gives one undo step and no
        // announcement.
        EXPECT_EQ(changes->seen.size(), c.announcements);
        EXPECT_EQ(undo.GetUndoLevelCount(), c.undoSteps);
        EXPECT_EQ(Notes(), c.notes);
    }
    // The crate read its properties.
    auto* crate = static_cast<KVRCrate*>(owner->GetComponent(P("Leg")));
    // Leg still holds the crate from the fourth row, as no later row touches that slot.
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->GetHorizontalSurfaceRule(), 4);
    EXPECT_EQ(crate->GetBoxExtents().y, 2.5f);
    // The property set gave no x extent, so the crate keeps 1.0 there.
    EXPECT_EQ(crate->GetBoxExtents().x, 1.0f);
    EXPECT_TRUE(crate->CanSitOnHorizontalSurface());
}

TEST_F(AppServiceProviderManagerTest, ACrateReplacesTheComponentAsItsSubComponent) {
    // Only 500 gets a record. The later choice of 600 is therefore missing and brings a crate into
    // the occupied slot.
    assets.Install(500, 1);
    ASSERT_TRUE(Set(Component(), "Seat", "500"));
    KVRObject* before = owner->GetComponent(P("Seat"));
    ASSERT_TRUE(Set(Component(), "Seat", "600"));
    auto* crate = static_cast<KVRCrate*>(owner->GetComponent(P("Seat")));
    ASSERT_TRUE(crate->IsType(KVRObject::CrateType));
    // The replaced component is not lost: the crate holds the very same object.
    EXPECT_EQ(crate->GetSubComponentObject().Get(), before);
}

// A crate that no slot takes (the provider is unknown) leaves no request in the queue.
TEST_F(AppServiceProviderManagerTest, ARefusedCrateWithdrawsItsRequest) {
    // The manager is called directly, since Set would pass the owner's id, and the id used here
    // belongs to no object.
    EXPECT_FALSE(manager.SetServiceValue(P("Obj-gone"), Component(), P("Seat"), P("700")));
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    ASSERT_EQ(queue.calls.size(), 2u);
    EXPECT_EQ(queue.calls[0].substr(0, 4), "add ");
    // Cutting off "add " leaves object, asset and slot, so equality proves that the withdrawal
    // names the same crate and the same asset as the request.
    EXPECT_EQ("remove " + queue.calls[0].substr(4), queue.calls[1]);  // the same crate's request
    EXPECT_NE(queue.calls[0].find(" 700/1 "), std::string::npos);
}

TEST_F(AppServiceProviderManagerTest, LogicalWallsTakeNoCrate) {
    Pyx::AutoReference<KVRObject> wall;
    wall.Attach(new KVRLogicalWall());
    // 4711 has no record in the database, yet the wall gets the component itself at once, with
    // nothing queued and nothing announced. The change can still be undone.
    EXPECT_TRUE(manager.SetServiceValue(wall->GetLocalUniqueID(), Component(), P("Door"), P("4711")));
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    EXPECT_EQ(wall->GetComponent(P("Door"))->GetComponentID(), 4711);
    EXPECT_TRUE(queue.calls.empty());
    EXPECT_TRUE(changes->seen.empty());
    EXPECT_EQ(undo.GetUndoLevelCount(), 1u);
}

TEST_F(AppServiceProviderManagerTest, UndoStepsOnePerServiceAndNoneWhereNoneBelong) {
    assets.Install(500, 1);
    assets.Install(501, 1);
    // Two changes of one slot make one step.
    ASSERT_TRUE(Set(Component(), "Seat", "500"));
    // The second change finds a step for the same slot as the latest one and adds none, while the
    // change of Back below is another service and makes the count two.
    ASSERT_TRUE(Set(Component(), "Seat", "501"));
    EXPECT_EQ(undo.GetUndoLevelCount(), 1u);
    ASSERT_TRUE(Set(Component(), "Back", "500"));
    EXPECT_EQ(undo.GetUndoLevelCount(), 2u);
    auto* latest = dynamic_cast<KVRCheckPointService*>(undo.GetLatestUndoLevel());
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(U8(latest->GetServiceID()), "Back");

    struct Case {
        const char* what;
        std::function<void()> on, off;
    };
    const Case cases[] = {
        {"undo switched off", [&] { manager.SetUndoEnabled(false); }, [&] { manager.SetUndoEnabled(true); }},
        {"while copying", [&] { owner->SetCreatingCopy(true); }, [&] { owner->SetCreatingCopy(false); }},
        {"while checkpointing", [&] { undo.BeginCheckPoint(); }, [&] { undo.EndCheckPoint(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.on();
        // The value must still be stored under each condition. Arm has no undo step so far, so a
        // recorded change would raise the count to three.
        EXPECT_TRUE(Set(Component(), "Arm", "500"));
        c.off();
        EXPECT_EQ(undo.GetUndoLevelCount(), 2u);
    }
    // The preferences are not undoable.
    PreferencesGroup preferences;
    manager.RegisterServiceProviderGroup(&preferences);
    EXPECT_TRUE(manager.SetServiceValue(KVROptionsProvider::ProviderClass(), KVRPropertyService::PROPERTY_SERVICE_TYPE,
                                        P("Volume"), P("0.5")));
    EXPECT_EQ(undo.GetUndoLevelCount(), 2u);
    // The group is a local object, so it must be taken out of the manager before the test ends.
    manager.UnregisterServiceProviderGroup(&preferences);
}

// Changes the home model makes while it reads a home file are neither announced nor undoable.
TEST_F(AppServiceProviderManagerTest, ChangesWhileAHomeLoadsAreQuiet) {
    assets.Install(500, 1);
    const std::string file = (program.folders.app() / "quiet.home").string();
    KVRHome* home = program.world.GetHome();
    // Two objects are saved, so loading calls the listener twice, and two results are expected
    // below.
    home->AddObjects(2);
    ASSERT_EQ(home->SaveHome(P(file)), KVRHomeSaveResult::Saved);
    struct Setter : ObjectLoadSaveListener {
        void OnObjectLoadFinish(const KVRHomeObject*) override { results.push_back(set()); }
        std::function<bool()> set;
        std::vector<bool> results;
    } setter;
    // Calls the manager directly and not through Set, which would process the event queue in the
    // middle of the load.
    setter.set = [&] { return manager.SetServiceValue(owner->GetLocalUniqueID(), Component(), P("Seat"), P("500")); };
    ObjectLoadSaveListenerServer::AddObjectLoadSaveListener(&setter);
    ASSERT_EQ(home->LoadHome(P(file), false, false, P("")), KVRHomeLoad::Loaded);
    // The listener lives on the stack and has to leave the list before it goes out of scope.
    ObjectLoadSaveListenerServer::RemoveObjectLoadSaveListener(&setter);
    // Processing the queue after the load would bring out an announcement that had only been
    // deferred, so the empty list below shows that none was sent.
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    EXPECT_EQ(setter.results, (std::vector<bool>{true, true}));
    EXPECT_EQ(Slot("Seat"), "component 500");
    EXPECT_TRUE(changes->seen.empty());
    EXPECT_EQ(undo.GetUndoLevelCount(), 0u);
}

}  // namespace
