// The records of a loaded home made live objects (KVRHome::ReachObject): a save writes what
// the user changed of them and nothing else, undo and redo walk their edits, a deleted one
// is not written, a crate that gives way to its component keeps the user's move (and an
// undo that puts the crate back gives the record back to it), and the
// home's objects are found by id and name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "testing/TempDir.h"

namespace {

using Pyx::PString;

PString P(const std::string& text) { return PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }

// A home of the program's own writing: objects with every aspect a record carries (a turn,
// a flip, a name, a level, a group, slots and materials, data, a room), each where a save
// puts it.
const std::string kHome = R"(version 1.00
Home
{
    Format = 1;
    Info = "Reached", "", "", "", "", "", "", "", "", "", "";
    InfoBytes = 0, 0, 0, 0, 0, 0;
    SaveFlags = 0;
    Restriction = 0;
    Lightmapped = 0;
    Levels = 2;
    Object { ID = "a"; Asset = 12; Position = 1.25, 0, 2; Turn = 0, 0.38268343, 0, 0.92387953; Name = "Sofa"; }
    Object { ID = "b"; Asset = 7; Position = -1, 0, 0.5; Data = : 00FF10; Materials = 41, 42; Flipped = 1; Slots = "ComponentSlotService", "Lamp", "60"; }
    Object { ID = "c"; Asset = 12; Position = 3, 2.5, -1; Name = "Sofa"; Level = 1; Group = 1; }
    Object { ID = "d"; Asset = 12; Position = 3, 2.5, -2; Level = 1; Group = 1; }
    Object { ID = "e"; Asset = 2; Position = 0, 0, 0; Room = 1; }
}
)";

// A component's object, as a download builds it.
struct Component : KVRObject {
    Component(const PString& id, int32_t number) : KVRObject(id) { SetComponentID(number); }
};

class HomeReachTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pyx::EventSystem::StaticInit();
        core.SetWorldManager(&world);
        core.SetUndoManager(&undo);
        world.GetRootObject();
        velmora::testing::WriteFile(dir / "written.home", kHome);
        // The file as the program writes it: loaded and saved once.
        ASSERT_EQ(Home()->LoadHome(P((dir / "written.home").string()), false, false, P("")), KVRHomeFile::LoadOk);
        ASSERT_EQ(Home()->GetObjectCount(), 5u);
        file = Save("loaded.home");
        ASSERT_EQ(Home()->LoadHome(P((dir / "loaded.home").string()), false, false, P("")), KVRHomeFile::LoadOk);
    }
    void TearDown() override {
        Home()->DeleteHomeContents(false, false);
        undo.ResetUndoLevels();
        Pyx::EventSystem::StaticShutdown();
    }

    KVRHome* Home() { return world.GetHome(); }
    // As the download manager replaces a crate: the component (`id`) where the crate stands,
    // the crate gone.
    KVRObject* GiveWay(KVRObject& crate, const char* id) {
        Home()->NoteGivingWay(crate);
        auto* component = new Component(P(id), 12);
        component->GetParticle()->SetPosition(crate.GetParticle()->GetPosition());
        component->GetParticle()->SetOrientation(crate.GetParticle()->GetOrientation());
        component->SetObjectDisplayName(crate.GetObjectDisplayName());
        world.GetRootObject()->AttachObject(component, P(""));
        component->ReleaseReference();
        const KVRObject* was = &crate;
        crate.DeleteObject();
        Home()->NoteReplaced(was, component);
        return component;
    }
    std::string Save(const std::string& name) {
        EXPECT_EQ(Home()->SaveHome(P((dir / name).string())), KVRHomeFile::SaveOk);
        return velmora::testing::ReadFile(dir / name);
    }
    // The home as a save writes it, and what the save holds of it.
    std::vector<KVRHomeObject> Saved() { return Home()->GetSavedObjects(); }
    static void MoveBy(KVRObject& object, float x, float z) {
        const Pyx::Vector3 at = object.GetParticle()->GetPosition();
        object.GetParticle()->SetPosition(Pyx::Vector3{at.x + x, at.y, at.z + z});
    }

    KVRCore core;
    KVRWorldManager world;
    KVRUndoManager undo;
    velmora::testing::TempDir dir;
    std::string file;  // the loaded home's file
};

// Every record reached and left as it is: the save is the loaded file, byte for byte, and
// counts each object once.
TEST_F(HomeReachTest, ReachedButUntouchedObjectsSaveAsTheFileWas) {
    const std::vector<KVRHomeObject> records = Home()->GetObjects();
    for (std::size_t i = 0; i < records.size(); ++i) {
        KVRObject* object = Home()->ReachObject(i);
        ASSERT_NE(object, nullptr) << i;
        EXPECT_EQ(object->GetLocalUniqueID().View(), std::u16string_view(records[i].id));
        EXPECT_EQ(Home()->ReachObject(i), object) << "made once";
        EXPECT_EQ(Home()->RecordOf(object), static_cast<std::ptrdiff_t>(i));
    }
    EXPECT_EQ(Home()->ReachObject(records.size()), nullptr);
    EXPECT_EQ(Home()->GetSavedObjectCount(), records.size());
    EXPECT_EQ(Home()->GetRoomCount(), 1u);
    EXPECT_EQ(undo.GetUndoLevelCount(), 0u) << "reaching is no step";
    EXPECT_EQ(Save("reached.home"), file);
}

// A reached object moved and turned: the save takes its new place and turn and keeps the
// rest of its record; undo gives the file back, redo the edit.
TEST_F(HomeReachTest, AMoveOfAReachedObjectWalksBackAndForth) {
    KVRObject* table = Home()->ReachObject(std::u16string_view(u"b"));
    ASSERT_NE(table, nullptr);
    MoveBy(*table, 2, -1);
    table->GetParticle()->SetOrientation(Pyx::Quaternion::FromYaw(1.0f));
    undo.CheckPoint();
    ASSERT_EQ(undo.GetUndoLevelCount(), 1u);
    const std::vector<KVRHomeObject> before = Home()->GetObjects();
    const std::vector<KVRHomeObject> moved = Saved();
    ASSERT_EQ(moved.size(), before.size());
    EXPECT_FLOAT_EQ(moved[1].position[0], 1.0f);
    EXPECT_FLOAT_EQ(moved[1].position[2], -0.5f);
    KVRHomeObject rest = moved[1];
    std::copy(std::begin(before[1].position), std::end(before[1].position), rest.position);
    std::copy(std::begin(before[1].turn), std::end(before[1].turn), rest.turn);
    EXPECT_EQ(rest, before[1]) << "only the place and the turn changed";
    for (std::size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(moved[i], before[i]) << i;
    const std::string edited = Save("moved.home");

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(undo.Undo());
        EXPECT_EQ(Save("undone.home"), file) << round;
        ASSERT_TRUE(undo.Redo());
        EXPECT_EQ(Save("redone.home"), edited) << round;
    }
}

// A reached object deleted is not written; its delete undone, it is written where it was.
TEST_F(HomeReachTest, ADeletedObjectIsNotSavedAndItsUndoPutsItBack) {
    KVRObject* second = Home()->ReachObject(1);
    ASSERT_NE(second, nullptr);
    second->DeleteObject();
    undo.CheckPoint();
    const std::vector<KVRHomeObject> saved = Saved();
    ASSERT_EQ(saved.size(), 4u);
    for (const KVRHomeObject& object : saved) EXPECT_NE(object.id, u"b");
    EXPECT_EQ(Home()->GetSavedObjectCount(), 4u);
    EXPECT_TRUE(Home()->FindObjects(u"b").empty()) << "gone from the home";
    EXPECT_EQ(Home()->ReachObject(1), nullptr) << "not made again";
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(Save("undone.home"), file);
}

// A reached crate the user moved gives way to its component (which takes the crate's place
// in the world, with an id of its own): the record follows the component, keeps the move,
// and a move of the component afterwards is taken too.
TEST_F(HomeReachTest, ACrateReplacedByItsComponentKeepsTheUsersMove) {
    // Without the component's records the object a record of component 12 shows is a crate.
    KVRObject* object = Home()->ReachObject(0);
    auto* crate = KVRDynamicCast<KVRCrate>(object);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->GetWaitingComponentID(), 12);
    MoveBy(*crate, 1, 1);
    undo.CheckPoint();

    KVRObject* component = GiveWay(*crate, "component-12");
    EXPECT_EQ(Home()->RecordOf(component), 0);

    const std::vector<KVRHomeObject> records = Home()->GetObjects();
    std::vector<KVRHomeObject> saved = Saved();
    ASSERT_EQ(saved.size(), records.size());
    EXPECT_EQ(saved[0].id, records[0].id) << "written in the record's place, as the record";
    EXPECT_EQ(saved[0].assetId, 12);
    EXPECT_FLOAT_EQ(saved[0].position[0], 2.25f);
    EXPECT_FLOAT_EQ(saved[0].position[2], 3.0f);
    KVRHomeObject rest = saved[0];
    std::copy(std::begin(records[0].position), std::end(records[0].position), rest.position);
    EXPECT_EQ(rest, records[0]) << "the turn and name of the record stay";
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(saved[i], records[i]) << i;

    MoveBy(*component, 0, -4);
    saved = Saved();
    EXPECT_FLOAT_EQ(saved[0].position[0], 2.25f);
    EXPECT_FLOAT_EQ(saved[0].position[2], -1.0f);
    EXPECT_EQ(Home()->GetSavedObjectCount(), records.size());
}

// A crate moved and replaced by its component meanwhile (the replacement joins the move's
// step, as the download manager has it): undoing the move puts the crate back where the
// file had it, and the record follows the crate again, in its place; when the crate gives
// way once more, the record follows the new component. Each save is the file as loaded.
TEST_F(HomeReachTest, ACrateThatUndoPutsBackIsTheRecordAgain) {
    auto* crate = KVRDynamicCast<KVRCrate>(Home()->ReachObject(0));
    ASSERT_NE(crate, nullptr);
    MoveBy(*crate, 1, 1);
    undo.CheckPoint();
    GiveWay(*crate, "component-12");
    undo.Refresh();
    EXPECT_FLOAT_EQ(Saved()[0].position[0], 2.25f);

    ASSERT_TRUE(undo.Undo());
    KVRObject* back = Home()->ReachObject(0);
    ASSERT_NE(back, nullptr) << "the record's object is in the home";
    ASSERT_NE(KVRDynamicCast<KVRCrate>(back), nullptr) << "the crate is back";
    EXPECT_EQ(Home()->RecordOf(back), 0);
    EXPECT_EQ(Home()->GetSavedObjectCount(), Home()->GetObjects().size());
    EXPECT_EQ(Save("undone.home"), file);

    KVRObject* again = GiveWay(*back, "component-12b");
    EXPECT_EQ(Home()->RecordOf(again), 0);
    EXPECT_EQ(Home()->ReachObject(0), again);
    EXPECT_EQ(Home()->GetSavedObjectCount(), Home()->GetObjects().size());
    EXPECT_EQ(Save("again.home"), file);
}

// Records of a merged room reached and moved after the merge: undoing the move and the merge
// takes the room's objects out of the home, the reached one too, and redoing both brings
// them back as they were. Another room merged in the place of the one taken back keeps its
// own objects.
TEST_F(HomeReachTest, UndoingAMergeTakesItsReachedObjectsAlong) {
    const auto room = [](float x) {
        Pyx::ConfigData data;
        KVRHomeObject wall;
        wall.id = u"Wall-1";
        wall.assetId = 7;
        wall.position[0] = x;
        KVRHomeFile::WriteObjects({wall, wall}, data);
        return data;
    };
    ASSERT_TRUE(Home()->MergeRoom(9, room(5)));
    undo.CheckPoint();
    ASSERT_EQ(Home()->GetObjectCount(), 7u);
    const std::vector<KVRHomeObject> merged = Saved();
    KVRObject* reached = Home()->ReachObject(5);
    ASSERT_NE(reached, nullptr);
    EXPECT_EQ(Saved(), merged);
    MoveBy(*reached, 0, 1);
    undo.CheckPoint();
    const std::vector<KVRHomeObject> moved = Saved();
    ASSERT_EQ(moved.size(), 7u);
    EXPECT_FLOAT_EQ(moved[5].position[2], 1.0f);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(undo.Undo());
        EXPECT_EQ(Saved(), merged) << round;
        ASSERT_TRUE(undo.Undo());
        EXPECT_EQ(Home()->GetSavedObjectCount(), 5u) << round;
        EXPECT_EQ(Home()->GetRoomCount(), 1u) << round;
        EXPECT_TRUE(Home()->FindObjects(u"Wall-1").empty()) << round;
        EXPECT_EQ(Save("undone.home"), file) << round;
        ASSERT_TRUE(undo.Redo());
        EXPECT_EQ(Saved(), merged) << round;
        EXPECT_EQ(Home()->GetSavedObjectCount(), 7u) << round;
        ASSERT_TRUE(undo.Redo());
        EXPECT_EQ(Saved(), moved) << round;
    }

    ASSERT_TRUE(undo.Undo());
    ASSERT_TRUE(undo.Undo());
    ASSERT_TRUE(Home()->MergeRoom(10, room(-7)));
    undo.CheckPoint();
    const std::vector<KVRHomeObject> other = Saved();
    ASSERT_EQ(other.size(), 7u);
    EXPECT_EQ(Home()->GetSavedObjectCount(), 7u);
    for (std::size_t i : {5u, 6u}) EXPECT_FLOAT_EQ(other[i].position[0], -7.0f) << i;
    for (std::size_t i : {5u, 6u}) EXPECT_FLOAT_EQ(other[i].position[2], 0.0f) << i;
    EXPECT_EQ(Home()->ReachObject(5)->GetParticle()->GetGlobalPosition().x, -7.0f);
}

// The home's objects by id or name: records not reached by their ids, reached ones once, by
// their live object (also by the file's id when the live object holds another); an id no
// object has and a deleted object are not found.
TEST_F(HomeReachTest, ObjectsAreFoundByIdAndName) {
    using Ids = std::vector<std::u16string>;
    EXPECT_EQ(Home()->FindObjects(u"Sofa"), (Ids{u"a", u"c"}));
    EXPECT_EQ(Home()->FindObjects(u"d"), (Ids{u"d"}));
    EXPECT_EQ(Home()->FindObjects(u"nothing"), Ids{});
    EXPECT_EQ(Home()->FindObjects(u""), Ids{});
    KVRObject* first = Home()->ReachObject(std::u16string_view(u"a"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Home()->FindObjects(u"Sofa"), (Ids{u"c", u"a"})) << "the record, then the live object";
    first->SetObjectDisplayName(P("Chaise"));
    EXPECT_EQ(Home()->FindObjects(u"Sofa"), (Ids{u"c"}));
    EXPECT_EQ(Home()->FindObjects(u"Chaise"), (Ids{u"a"}));
    first->DeleteObject();
    EXPECT_EQ(Home()->FindObjects(u"a"), Ids{});
    // A placed object of this run is found like the others.
    auto* placed = new KVRObject(P("placed-1"));
    placed->SetObjectDisplayName(P("Sofa"));
    world.GetRootObject()->AttachObject(placed, P(""));
    placed->ReleaseReference();
    EXPECT_EQ(Home()->FindObjects(u"Sofa"), (Ids{u"c", u"placed-1"}));
    EXPECT_EQ(Home()->ReachObject(std::u16string_view(u"placed-1")), placed);
    // An object made of a record while another object of the process held the record's id
    // takes an id of its own; the file's id still finds it.
    auto* holder = new KVRObject(P("d"));
    KVRObject* fourth = Home()->ReachObject(3);
    ASSERT_NE(fourth, nullptr);
    EXPECT_NE(fourth->GetLocalUniqueID().View(), u"d");
    EXPECT_EQ(Home()->FindObjects(u"d"), (Ids{std::u16string(fourth->GetLocalUniqueID().View())}));
    holder->ReleaseReference();
}

}  // namespace
