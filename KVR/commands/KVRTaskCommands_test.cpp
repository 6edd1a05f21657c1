/*
 * Runs the task's commands against a program built by a test rig and checks what they leave
 * behind: notification keys, the object the dragging interface carries, the requested cursor,
 * reference counts and events. Make() rebuilds the rig, installs component records and takes a
 * count of cached elements, against which refused commands are later compared. Table tests either
 * call Make() between rows or restore the state they share. Events arrive when ProcessQueue()
 * runs, so a test pumps the queue before it reads the listener.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/commands/KVRCommands_testing.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "standins/KVRCore/KVRCoreManagers.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRMsg.h"

namespace {

using Pyx::PString;
using Notes = std::vector<std::u16string>;

constexpr int32_t kChair = 100;     // present, classification 1, flips, box centre 0.5 to the right
constexpr int32_t kMissing = 200;   // no record
constexpr int32_t kRoofLamp = 400;  // present, horizontal surface rule 10
constexpr int32_t kLocked = 500;    // present, classification 7

// Records the application and home-model events a command sends.
struct Listener {
    std::vector<int32_t> toolStates;
    int hidePersistent = 0;
    std::vector<std::u16string> downloadRequests;
    void OnTool(const PString&, Pyx::EventMsgBase* payload) {
        // The payload is cast unchecked, so this handler may only be registered for
        // ToolStateChanged, as Listen() does; OnDownload depends in the same way on its own event.
        toolStates.push_back(static_cast<KVRAppMsgToolStateChanged*>(payload)->toolStateId);
    }
    void OnHide(const PString&, Pyx::EventMsgBase*) { ++hidePersistent; }
    void OnDownload(const PString&, Pyx::EventMsgBase* payload) {
        downloadRequests.emplace_back(static_cast<KVRMsgAddAssetToDownloadQueue*>(payload)->localUniqueId.View());
    }
    template <class F>
    static Pyx::EventCallBackExternal Callback(Listener* self, F member) {
        // The callback keeps the listener's address. Make() resets the listener by assignment, so
        // that address stays the same for the fixture's whole life.
        return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<Listener>(PString(u"Listener"), self, member));
    }
    void Listen() {
        auto* events = Pyx::EventSystem::GetSingleton();
        events->ExpressInterest(KVRAppMsg::ToolStateChanged, Callback(this, &Listener::OnTool), true);
        events->ExpressInterest(KVRAppMsg::HidePersistentMessage, Callback(this, &Listener::OnHide), true);
        events->ExpressInterest(KVRMsg::AddAssetToDownloadQueue, Callback(this, &Listener::OnDownload), true);
    }
};

class CommandsTest : public ::testing::Test {
public:
    // Each case of a table runs on a fresh program: Make may be called again in a test.
    void SetUp() override { Make(); }
    // The order matters: the records must exist before a command looks them up, and the baseline
    // comes last so that everything made during set-up is already counted in it.
    void Make() {
        listener = Listener();
        rig.Make();
        // The first string names extra columns and the second gives their values in the same
        // order, so the chair gets classification 1, CanFlip 1 and BoxCentreX 0.5. Both begin with
        // a comma because they continue lists.
        rig.Install(kChair, ", ComponentClassificationID, CanFlip, BoxCentreX", ", 1, 1, 0.5");
        rig.Install(kRoofLamp, ", ComponentClassificationID, HorizontalSurfaceRuleID", ", 1, 10");
        rig.Install(kLocked, ", ComponentClassificationID", ", 7");
        // These are the crates that stand in for missing components. Tests remove some or all of
        // them to reach the fallback and the failure paths.
        for (int32_t crate : {15531, 15530, 3328}) rig.Install(crate);
        listener.Listen();
        dragging = rig.Dragging();
        baseline = Pyx::SafeElement::GetCache()->GetCount();
    }
    KVRHome* Home() { return rig.program->world.GetHome(); }
    kvr_testing::TestTask& Task() { return *rig.program->task; }
    KVRInput* Input() { return rig.input.get(); }
    // Reading also clears the list, so each call returns just the notifications raised since the
    // previous one.
    Notes Notifications() {
        Notes keys;
        for (const auto& n : rig.program->core.GetNotifications()) keys.push_back(n.key);
        rig.program->core.ClearNotifications();
        return keys;
    }
    // The fixed arguments can be recognised later: on a crate, the vector comes back as the box
    // extents (z is 2) and the 2.5 as the default wall height.
    void Insert(int32_t number, int32_t type, bool room = false, const char16_t* name = u"Thing") {
        Task().InsertComponent(number, true, false, type, room, Pyx::Vector3{1.0f, 0.0f, 2.0f}, PString(name), true,
                               2.5);
    }
    // All the rooms go into a single logical room, so a refusal at 80 shows that the limit counts
    // rooms and not logical rooms.
    void AddRooms(uint32_t count) {
        KVRLogicalRoom* logical = Home()->AddLogicalRoom();
        for (uint32_t i = 0; i < count; ++i) logical->AddRoom(u"room");
    }
    // Room data as a room file holds it: one object.
    static Pyx::ConfigData RoomData() {
        Pyx::ConfigData data;
        KVRHomeObject wall;
        wall.id = u"Wall-1";
        wall.assetId = 7;
        KVRHomeFile::WriteObjects({wall}, data);
        return data;
    }

    kvr_testing::CommandsRig rig;
    // Not owned here. The pointer belongs to the current rig, so Make() has to fetch it again
    // after each rebuild.
    KVRDraggingInterface* dragging = nullptr;
    Listener listener;
    // Number of cached elements right after set-up. A command that refuses but forgets to release
    // an object it made leaves the count above this.
    uint32_t baseline = 0;
};

// Every way InsertComponent ends: the notifications, what the dragging interface carries
// (only it holds a reference), and the cursor: 2 after a hand-over, else the one asked for
// before. A refusal leaves no object behind.
TEST_F(CommandsTest, InsertComponentRefusalsAndPlacements) {
    struct Case {
        const char* name;
        // Runs after Make() and before the command; null when the row needs no preparation.
        std::function<void(CommandsTest&)> setup;
        int32_t number;
        int32_t type;
        bool room;
        Notes notes;
        // Kept apart from the notes because a notification doesn't always mean a refusal: the
        // hidden roof row both warns and carries the lamp.
        int32_t carried;  // component of the carried object, 0 for none
    };
    // Level 1 of two, with no basement set. Types 8 and 9 are refused there and type 7 is not. A
    // later row makes level 0 the basement, and the same level 1 then accepts type 8.
    auto upper = [](CommandsTest& t) {
        t.Home()->SetNumLevels(2);
        t.Home()->SetCurrentLevel(1, false, false);
    };
    auto camera = [](int32_t mode) {
        // The mode is captured by value because the returned function runs long after this call
        // has ended.
        return [mode](CommandsTest& t) { t.rig.program->world.GetCamera().SetCameraMode(mode); };
    };
    const Case cases[] = {
        {"present component is carried", nullptr, kChair, 1, false, {}, kChair},
        {"room outside camera modes 1 and 2", camera(3), kChair, 2, true, {u"APP_WARN_CANNOT_PLACE_ROOMS_CAMERA_MODE"}, 0},
        {"room in camera mode 2", camera(2), kChair, 2, true, {}, kChair},
        {"type 8 on an upper level", upper, kChair, 8, false, {u"APP_WARN_MUST_PLACE_ON_GROUND_LEVEL"}, 0},
        {"type 9 on an upper level", upper, kChair, 9, false, {u"APP_WARN_MUST_PLACE_ON_GROUND_LEVEL"}, 0},
        {"type 7 on an upper level", upper, kChair, 7, false, {}, kChair},
        {"type 8 above the basement is on the ground",
         [](CommandsTest& t) {
             t.Home()->SetNumLevels(2);
             t.Home()->SetBasementLevel(0);
             t.Home()->SetCurrentLevel(1, false, false);
         },
         kChair, 8, false, {}, kChair},
        {"80 rooms present",
         [](CommandsTest& t) {
             // Camera mode 1 accepts rooms, so the room count is the one thing left that can
             // refuse this row.
             t.rig.program->world.GetCamera().SetCameraMode(1);
             t.AddRooms(80);
         },
         kChair, 2, true, {u"APP_WARN_TOO_MANY_ROOMS"}, 0},
        {"79 rooms present",
         [](CommandsTest& t) {
             // With 79 rooms the insertion is still accepted; with 80 it is refused. The two rows
             // pin the limit from both sides.
             t.rig.program->world.GetCamera().SetCameraMode(1);
             t.AddRooms(79);
         },
         kChair, 2, true, {}, kChair},
        {"checked before but gone from the database",
         [](CommandsTest& t) {
             // Checking the asset while its record exists and then removing the record makes the
             // creation itself fail. A number that was never present would become a crate instead.
             // A failed assertion here leaves only this lambda, not the whole test.
             ASSERT_TRUE(KVRCore::ValidateCheckedAsset(kChair, AssetClassComponent, -1, t.rig.group.get()));
             t.rig.Remove(kChair);
         },
         kChair, 1, false, {u"APP_ERROR_ERROR103"}, 0},
        {"no crate can be created",
         [](CommandsTest& t) {
             // All three have to go: while 3328 remains, it replaces a missing first crate and the
             // insertion succeeds.
             for (int32_t crate : {15531, 15530, 3328}) t.rig.Remove(crate);
         },
         kMissing, 0, false, {u"APP_ERROR_ERROR101"}, 0},
        {"the crate number makes no crate", [](CommandsTest& t) { t.rig.program->core.SetCrateComponent(3328, false); },
         kMissing, 5, false, {u"APP_ERROR_ERROR102"}, 0},
        {"missing room under editing lock 0",
         [](CommandsTest& t) {
             t.rig.program->world.GetCamera().SetCameraMode(1);
             // Lock 0 stops a missing component that is asked for as a room. The next row sets
             // lock 7, which is the classification of kLocked.
             t.rig.locks.SetEditingLock(0, true);
         },
         kMissing, 2, true, {u"APP_WARN_EDITING_LOCKS_ACTIVE"}, 0},
        {"locked classification", [](CommandsTest& t) { t.rig.locks.SetEditingLock(7, true); }, kLocked, 1, false,
         {u"APP_WARN_EDITING_LOCKS_ACTIVE"}, 0},
        {"roof item while the roof is hidden", [](CommandsTest& t) { t.Home()->SetRoofVisible(false); }, kRoofLamp, 1,
         false, {u"APP_WARN_ROOF_SET_VISIBLE"}, kRoofLamp},
        {"roof item while the roof shows", nullptr, kRoofLamp, 1, false, {}, kRoofLamp},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() has already prepared the first row, so only the later ones need a rebuild.
        if (!first) Make();
        first = false;
        if (c.setup) c.setup(*this);
        // Set beforehand so that the check after the command can tell whether the command cleared
        // it.
        Home()->SetCancelLoadSave(true);
        Input()->SetCursor(6, true);  // the ruler's cursor
        Insert(c.number, c.type, c.room);
        EXPECT_EQ(Notifications(), c.notes);
        KVRObject* carried = dragging->GetCarriedObject();
        if (c.carried == 0) {
            EXPECT_EQ(carried, nullptr);
            EXPECT_EQ(Input()->GetRequestedCursor(), 6);
            EXPECT_EQ(Pyx::SafeElement::GetCache()->GetCount(), baseline) << "the made object was not released";
        } else {
            ASSERT_NE(carried, nullptr);
            EXPECT_EQ(carried->GetComponentID(), c.carried);
            EXPECT_EQ(carried->GetReferenceCount(), 1) << "only the dragging interface holds the object";
            EXPECT_EQ(carried->GetObjectDisplayName(), PString(u"Thing"));
            EXPECT_EQ(Input()->GetRequestedCursor(), 2);
            // A component that was handed over must not remain in the list of objects still
            // loading.
            EXPECT_EQ(KVRObject::GetLoadingListSize(), 0u);
        }
        // The flag is expected to be cleared in every row but the camera mode refusal, where it
        // goes unchecked. Testing for empty notes first keeps notes[0] from being read on an empty
        // list.
        if (c.notes.empty() || c.carried != 0 || c.notes[0] != u"APP_WARN_CANNOT_PLACE_ROOMS_CAMERA_MODE") {
            EXPECT_FALSE(Home()->GetCancelLoadSave());
        }
        // Only a roof item added while the roof is hidden is counted; the same lamp under a
        // visible roof leaves the count at 0.
        EXPECT_EQ(rig.locks.GetRoofItemsAdded(), c.notes == Notes{u"APP_WARN_ROOF_SET_VISIBLE"} ? 1u : 0u);
    }
}

TEST_F(CommandsTest, MissingAssetsBecomeTheCrateOfTheirTypeThatAsksForTheDownload) {
    struct Case {
        int32_t type;
        bool firstCrateMissing;
        int32_t crate;
    };
    // Type 0 tries crate 15531 and type 4 tries 15530; if that one is missing, both fall back to
    // 3328. Type 5 has no crate of its own and gets 3328 at once.
    const Case cases[] = {{0, false, 15531}, {0, true, 3328}, {4, false, 15530}, {4, true, 3328}, {5, false, 3328}};
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.firstCrateMissing ? ", first crate missing" : ""));
        if (!first) Make();
        first = false;
        if (c.firstCrateMissing) rig.Remove(c.type == 0 ? 15531 : 15530);
        Insert(kMissing, c.type, false, u"Lamp");
        EXPECT_EQ(Notifications(), Notes{});
        auto* crate = KVRDynamicCast<KVRCrate>(dragging->GetCarriedObject());
        ASSERT_NE(crate, nullptr);
        EXPECT_EQ(crate->GetCrateComponentID(), c.crate);
        EXPECT_EQ(crate->GetWaitingComponentID(), kMissing);
        EXPECT_TRUE(crate->CanSitOnHorizontalSurface());
        EXPECT_FALSE(crate->CanSitOnVerticalSurface());
        // The requested type becomes the crate's surface rule, so type 4 gives rule 4 whichever
        // crate component was used.
        EXPECT_EQ(crate->GetHorizontalSurfaceRule(), c.type);
        EXPECT_EQ(crate->GetBoxExtents().z, 2.0f);
        EXPECT_TRUE(crate->GetAlignToSurfaceNormal());
        EXPECT_EQ(crate->GetDefaultWallHeight(), 2.5f);
        EXPECT_EQ(crate->GetObjectDisplayName(), PString(u"Lamp"));
        EXPECT_EQ(crate->GetReferenceCount(), 1);
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        // Comparing the whole list also proves that a single request was sent, and that it carries
        // the crate's own local id, not the missing component's number.
        EXPECT_EQ(listener.downloadRequests, std::vector<std::u16string>{std::u16string(crate->GetLocalUniqueID().View())});
    }
}

// The limit holds on the cache's whole count: a count past 65535 (which a 16-bit counter
// would see as small) is refused too.
TEST_F(CommandsTest, SceneElementLimit) {
    struct Case {
        uint32_t elements;
        bool refused;
    };
    bool first = true;
    // 50000 elements are accepted and 50001 are not. Cut to 16 bits, 65537 would read as 1 and
    // pass.
    for (const Case& c : {Case{50000, false}, Case{50001, true}, Case{65537, true}}) {
        SCOPED_TRACE(c.elements);
        if (!first) Make();
        first = false;
        rig.Dragging();  // made before the count is taken
        const uint32_t present = Pyx::SafeElement::GetCache()->GetCount();
        // Both numbers are unsigned, so without this check the subtraction below could wrap to a
        // huge filler size.
        ASSERT_LE(present, c.elements);
        // Each default-made element adds one to the cache count. The vector has to stay alive
        // until Insert() has run, or the count would fall back.
        std::vector<Pyx::SafeElement> filler(c.elements - present);
        ASSERT_EQ(Pyx::SafeElement::GetCache()->GetCount(), c.elements);
        Insert(kChair, 1);
        EXPECT_EQ(Notifications(), c.refused ? Notes{u"APP_WARN_TOO_MANY_ASSETS_IN_SCENE"} : Notes{});
        EXPECT_EQ(dragging->GetCarriedObject() == nullptr, c.refused);
        // The accepted row leaves the chair carried, so it is let go before the filler is
        // destroyed and the next row rebuilds the rig.
        dragging->Cancel();
    }
}

TEST_F(CommandsTest, WithoutTheDraggingInterfaceInsertAndMergeDoNothing) {
    rig.program->core.GetBehaviorCoordinator()->RemoveManager(KVRDraggingInterface::Name);
    // MergeRoom() accepts this mode in its own test, so the absent interface is the only reason
    // left for nothing to happen.
    rig.program->world.GetCamera().SetCameraMode(1);
    Input()->SetCursor(6, true);
    Insert(kChair, 1);
    Task().MergeRoom(9, RoomData());
    EXPECT_EQ(Notifications(), Notes{});
    EXPECT_EQ(dragging->GetCarriedObject(), nullptr);
    EXPECT_EQ(Input()->GetRequestedCursor(), 6);
    EXPECT_EQ(Pyx::SafeElement::GetCache()->GetCount(), baseline);
}

TEST_F(CommandsTest, MergeRoom) {
    struct Case {
        const char* name;
        std::function<void(CommandsTest&)> setup;
        // When false, a broken entry is added to room data that is otherwise valid.
        bool readable;
        Notes notes;
        bool carried;
    };
    const Case cases[] = {
        {"room is carried with the walls toggle", nullptr, true, {}, true},
        {"camera mode 4", [](CommandsTest& t) { t.rig.program->world.GetCamera().SetCameraMode(4); }, true,
         {u"APP_WARN_CANNOT_PLACE_ROOMS_CAMERA_MODE"}, false},
        {"80 rooms", [](CommandsTest& t) { t.AddRooms(80); }, true, {u"APP_WARN_TOO_MANY_ROOMS"}, false},
        {"unreadable room data", nullptr, false, {u"APP_ERROR_ERROR103"}, false},
        {"rooms locked in camera mode 1", [](CommandsTest& t) { t.rig.locks.SetEditingLock(0, true); }, true,
         {u"APP_WARN_EDITING_LOCKS_ACTIVE"}, false},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) Make();
        first = false;
        rig.program->world.GetCamera().SetCameraMode(1);
        // The carried room should take its wall visibility from toggle 1, which is why the test
        // later expects false from GetWallsDualStateVisibility().
        rig.locks.SetVisibilityDualStateToggle(1, false, false);
        // Runs after the defaults above, so a row can override them, as the camera mode 4 row
        // does.
        if (c.setup) c.setup(*this);
        Input()->SetCursor(1, true);
        Pyx::ConfigData data = RoomData();
        // The wall written by RoomData() is still there, so one entry holding a bare number is
        // enough to have the whole room refused.
        if (!c.readable) data.New(PString(u"Object")) << 5;
        Task().MergeRoom(9, data);
        EXPECT_EQ(Notifications(), c.notes);
        // The cast gives null both when nothing is carried and when the carried object is not a
        // room, so one comparison covers both.
        auto* room = dynamic_cast<KVRRoomObject*>(dragging->GetCarriedObject());
        EXPECT_EQ(room != nullptr, c.carried);
        if (room) {
            EXPECT_FALSE(room->GetWallsDualStateVisibility());
            EXPECT_EQ(room->GetReferenceCount(), 1);
            EXPECT_EQ(Input()->GetRequestedCursor(), 2);
            // Placed, the room's objects join the home.
            ASSERT_TRUE(dragging->Drop());
            // The single object is the wall from RoomData(). The size is asserted first because
            // the next line indexes the list.
            ASSERT_EQ(Home()->GetObjects().size(), 1u);
            EXPECT_EQ(Home()->GetObjects()[0].id, u"Wall-1");
            EXPECT_EQ(Home()->GetRoomCount(), 1u);
        } else {
            EXPECT_EQ(Input()->GetRequestedCursor(), 1);
            EXPECT_EQ(Pyx::SafeElement::GetCache()->GetCount(), baseline);
        }
    }
}

TEST_F(CommandsTest, DroppedObjectsAreSavedWithTheHomeAndDeletedThroughTheSelection) {
    Insert(kChair, 1);
    KVRObject* chair = dragging->GetCarriedObject();
    ASSERT_NE(chair, nullptr);
    // Moved while still carried, so the saved position shows that Drop() keeps the place the
    // object had at that moment.
    chair->GetParticle()->SetPosition({1.5f, 0.0f, 2.0f});
    ASSERT_TRUE(dragging->Drop());
    Insert(kMissing, 0);
    KVRObject* crate = dragging->GetCarriedObject();
    ASSERT_TRUE(dragging->Drop());
    EXPECT_FALSE(dragging->Drop()) << "nothing carried";
    auto saved = Home()->GetSavedObjects();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].assetId, kChair);
    EXPECT_EQ(saved[0].position[0], 1.5f);
    // The crate is saved as the component it waits for.
    EXPECT_EQ(saved[1].assetId, kMissing);

    KVRSelection* selection = rig.program->world.GetSelection();
    // The pointer was taken before Drop(), so this relies on the placed object staying alive in
    // the home.
    selection->AddSelection(crate);
    Task().DeleteSelectedObject();
    // The earlier result is a copy and doesn't follow the home, so it has to be fetched again
    // after the deletion.
    saved = Home()->GetSavedObjects();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].assetId, kChair);
    // While an object is selected, the command deletes that object and leaves the instrument
    // alone.
    EXPECT_EQ(rig.program->core.GetInstrumentManager()->GetRemovedCount(), 0u);

    rig.program->core.GetInstrumentManager()->SetSelectedInstrument(true);
    Task().DeleteSelectedObject();  // nothing selected: the instrument goes
    EXPECT_EQ(rig.program->core.GetInstrumentManager()->GetRemovedCount(), 1u);
    EXPECT_EQ(Home()->GetSavedObjects().size(), 1u);
    Home()->NewHome();
    EXPECT_TRUE(Home()->GetSavedObjects().empty());
}

TEST_F(CommandsTest, ToolStates) {
    struct Case {
        const char16_t* text;
        int32_t id;
        int32_t cursor;
    };
    // The first eight rows must stay in id order, because the check below uses the id as an index
    // into this table. The last two rows expect id 0 and cursor 1, the same as Move.
    const Case cases[] = {{u"Move", 0, 1},        {u"Rotate", 1, 3},     {u"Interact", 2, 5}, {u"Ruler", 3, 6},
                          {u"Protractor", 4, 8},  {u"Eyedropper", 5, 12}, {u"Paintbrush", 6, 10},
                          {u"Wrench", 7, 17},     {u"Hammer", 0, 1},     {u"move", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id);
        // No row expects cursor 15, so a command that failed to set the cursor would be noticed.
        Input()->SetCursor(15, true);
        Task().SetToolState(PString(c.text));
        EXPECT_EQ(Task().GetToolStateID(), c.id);
        EXPECT_EQ(Input()->GetRequestedCursor(), c.cursor);
        EXPECT_TRUE(listener.toolStates.empty()) << "sent for a later frame";
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        EXPECT_EQ(listener.toolStates, std::vector<int32_t>{c.id});
        // The rows share one program, so without this the next row would also see this row's
        // event.
        listener.toolStates.clear();
        EXPECT_EQ(KVRTask::ConvertToolIDToToolStateString(c.id), PString(cases[c.id].text));
    }
    // 8 is just past the last id and -1 just below the first; both fall back to Move.
    EXPECT_EQ(KVRTask::ConvertToolIDToToolStateString(8), PString(u"Move"));
    EXPECT_EQ(KVRTask::ConvertToolIDToToolStateString(-1), PString(u"Move"));
}

TEST_F(CommandsTest, LevelsUpAndDown) {
    // Each step: the command, then the current level and dual-state toggle 0.
    struct Step {
        bool up;
        int32_t level;
        bool cutAway;
    };
    Home()->SetNumLevels(3);
    // With three levels, going up stops at 2, and the next step up switches the toggle on instead;
    // a further one changes nothing. The first step down only switches the toggle off and stays on
    // 2. Then come 1 and 0, where it stops. Each step builds on the one before, so their order
    // matters.
    const Step steps[] = {{true, 1, false},  {true, 2, false},  {true, 2, true},   {true, 2, true},
                          {false, 2, false}, {false, 1, false}, {false, 0, false}, {false, 0, false}};
    for (const Step& s : steps) {
        s.up ? Task().SetCurrentLevelToLevelAbove() : Task().SetCurrentLevelToLevelBelow();
        EXPECT_EQ(Home()->GetCurrentLevelInt(), s.level);
        EXPECT_EQ(rig.locks.GetVisibilityDualStateToggle(0), s.cutAway);
    }
    // In this mode the command is ignored: level 1 exists, yet the current level stays 0.
    rig.program->world.GetCamera().SetCameraMode(4);
    Task().SetCurrentLevelToLevelAbove();
    EXPECT_EQ(Home()->GetCurrentLevelInt(), 0);
}

// The chair's box centre lies 0.5 to the right of its origin: flipped, it would lie 0.5
// to the left, so the chair moves 1 to the right to keep the box where it was.
TEST_F(CommandsTest, FlipKeepsTheBoxInPlace) {
    struct Case {
        const char* name;
        int32_t component;
        bool locked;
        float x;  // position after the command
        unsigned checkpoints;
    };
    // Differs from the chair only in CanFlip, so that value alone explains why it stays where it
    // is.
    rig.Install(600, ", ComponentClassificationID, CanFlip, BoxCentreX", ", 1, 0, 0.5");
    const Case cases[] = {{"flips in place", kChair, false, 2.0f, 1},
                          {"cannot flip", 600, false, 1.0f, 0},
                          {"locked", kChair, true, 1.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVRObject parent;
        // A parent away from the origin makes the object's own position differ from its global
        // one, so mixing up the two would show.
        parent.GetParticle()->SetPosition({10.0f, 0.0f, 0.0f});
        KVRObject* created = nullptr;
        ASSERT_EQ(rig.program->core.CreateComponentObject(c.component, true, false, created), 0);
        parent.AttachObject(created, PString(u""));
        // Creation hands a reference to the caller. The parent holds the object once it is
        // attached, so the caller's reference can go; released before the attachment, it could
        // have destroyed the object.
        created->ReleaseReference();
        created->GetParticle()->SetPosition({1.0f, 0.0f, 0.0f});
        // Both components have classification 1, so lock 1 governs them. It is written in every
        // row, since the rows share one rig and a lock would otherwise carry over.
        rig.locks.SetEditingLock(1, c.locked);
        KVRSelection* selection = rig.program->world.GetSelection();
        selection->RemoveAllSelections(false);
        selection->AddSelection(created);
        auto* chair = KVRDynamicCast<KVRComponentObject>(created);
        const Pyx::Vector3 centre = chair->GetGlobalBoundingBoxCentre();
        // Checkpoints add up over the rows, so each row compares the difference and not the total.
        const unsigned before = rig.undo.GetCheckPointCount();
        Task().FlipSelectedObject();
        EXPECT_EQ(created->GetParticle()->GetPosition().x, c.x);
        EXPECT_EQ(rig.undo.GetCheckPointCount() - before, c.checkpoints);
        // Holds in every row. For the flipped chair the centre was at 1 + 0.5 = 1.5 and is now at
        // 2 - 0.5 = 1.5; the other two never moved. These values are exact in a float, so plain
        // equality works.
        EXPECT_EQ(chair->GetGlobalBoundingBoxCentre().x, centre.x);
        // The parent is destroyed at the end of each row, while the selection lives on and must
        // not keep an object that was attached to it.
        selection->RemoveAllSelections(false);
    }
}

TEST_F(CommandsTest, SelectGroupOfTheHighlightedObject) {
    KVRObject parent, a, b;
    KVRObjectGroup group;
    group.Add(&a);
    group.Add(&b);
    parent.AttachObject(&b, PString(u""));
    KVRSelection* selection = rig.program->world.GetSelection();
    // b is the object the user chose, though the parent is selected first.
    selection->Choose(&b);
    selection->SelectOnly({&parent, &b});
    // The group is looked up on the first selected object. That b is itself a member makes no
    // difference.
    Task().SelectGroupFromSelectedObject();  // the parent has no group: nothing changes
    EXPECT_EQ(selection->GetSelected(), (std::vector<KVRObject*>{&parent, &b}));
    parent.SetSnappedObjectGroup(&group);
    Task().SelectGroupFromSelectedObject();
    // The chosen b comes first although a was added to the group earlier. The parent is not a
    // member, so it drops out of the selection.
    EXPECT_EQ(selection->GetSelected(), (std::vector<KVRObject*>{&b, &a}));
    EXPECT_EQ(group.GetSelectionCount(), 1u);
    selection->RemoveAllSelections(false);
    // Locals are destroyed in reverse order, so b would go first while the parent still had it
    // attached.
    parent.DetachObject(&b);
    b.AddReference();  // the stack object keeps the reference it was made with
}

TEST_F(CommandsTest, StateQueriesAndSmallCommands) {
    auto& task = Task();
    EXPECT_FALSE(task.IsShuttingdownOrDeletingHome()) << "before initialisation";
    // The task's fields are set directly to reach states without a real start-up, and are put back
    // afterwards so that the later steps see an idle task.
    task.initState = KVRTask::kInitStateInitialised;
    EXPECT_FALSE(task.IsShuttingdownOrDeletingHome());
    task.quitRequested = true;
    EXPECT_TRUE(task.IsShuttingdownOrDeletingHome());
    task.quitRequested = false;
    task.initState = KVRTask::kInitStateNew;
    EXPECT_FALSE(task.IsHomeLoadingFromFile());

    task.SetLoginUsernameAndPassword(42, PString(u"ada"), PString(u"secret"));
    EXPECT_EQ(task.GetLoginID(), 42);
    EXPECT_EQ(task.GetLoginUsername(), PString(u"ada"));
    // Setting the login also makes the home refresh its user, exactly once.
    EXPECT_EQ(Home()->GetUserRefreshCount(), 1u);

    task.renderKernel = &rig.program->kernel;
    // Nothing is compared afterwards; the step shows only that the call completes with a kernel
    // present.
    task.ScreenShot();
    EXPECT_FALSE(task.IsFullscreen());
    task.renderKernel = nullptr;

    KVRConfig config;
    task.config = &config;
    EXPECT_EQ(task.IncrementWelcomePageCount(), 1u);
    EXPECT_EQ(task.IncrementWelcomePageCount(), 2u);
    EXPECT_EQ(config.GetOptions().TimesWelcomeShown, 2u);
    // The configuration is a local that dies before the task does, so the pointer has to be
    // cleared.
    task.config = nullptr;

    // If this took the count to -1, the start below would only bring it back to 0 and the task
    // would wrongly appear offline.
    task.StopOnlineAnimation();  // without a start the count stays at 0
    EXPECT_FALSE(task.IsAccessingInternet());
    task.StartOnlineAnimation();
    EXPECT_TRUE(task.IsAccessingInternet());
    task.StopOnlineAnimation();
    EXPECT_FALSE(task.IsAccessingInternet());

    task.MinimiseApplication();  // no main window: nothing happens

    task.HidePersistentMessage();
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    EXPECT_EQ(listener.hidePersistent, 1);
}

}  // namespace
