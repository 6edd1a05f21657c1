// The home model as the user's edits reach it through the main task's commands: every
// edit leaves a step that undo reverses and redo applies again, levels are added and
// removed with their announcements, and a component is built from its records.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVR/commands/KVRCommands_testing.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRCatalogue.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRLinkInfo.h"
#include "standins/KVRCore/KVRSlotInfo.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRPaintbrush.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"
#include "standins/KVRCore/KVRSite.h"
#include "standins/PyxCore/PyxEvent_testing.h"

namespace {

using Pyx::PString;

PString P(const std::string& text) { return PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }

constexpr int32_t kChair = 100;  // flips
constexpr int32_t kTable = 300;  // a material slot "Top" (wood, default 41) and a component slot "Lamp" (lamps)

class HomeModelEdits : public ::testing::Test {
public:
    void SetUp() override {
        rig.Make();
        rig.Install(kChair, ", CanFlip", ", 1");
        rig.Install(kTable);
        rig.Install(700);  // a lamp
        rig.Install(701);  // a vase
        for (int32_t crate : {15531, 15530, 3328}) rig.Install(crate);
        auto& db = *rig.db;
        db.executenonquery("INSERT INTO MaterialSlots (MaterialSlotID, ComponentID, SlotOrder, SystemName, "
                           "GroupName, Editable, DefaultMaterialID) VALUES (31, 300, 1, 'Top', 'Top', 1, 41)");
        db.executenonquery("INSERT INTO ComponentSlots (ComponentSlotID, ComponentID, SlotOrder, SystemName, "
                           "GroupName, Editable, AllowsEmpty, DefaultComponentID) VALUES (32, 300, 1, 'Lamp', 'Lamp', "
                           "1, 1, 700)");
        db.executenonquery("INSERT INTO MaterialSlotAssetTypes (MaterialSlotID, AssetTypeID) VALUES (31, 5)");
        db.executenonquery("INSERT INTO MaterialAssetTypes (MaterialID, AssetTypeID) VALUES (41, 5), (42, 9)");
        db.executenonquery("INSERT INTO ComponentSlotAssetTypes (ComponentSlotID, AssetTypeID) VALUES (32, 2)");
        db.executenonquery("INSERT INTO ComponentAssetTypes (ComponentID, AssetTypeID) VALUES (700, 2), (701, 3)");
        kvr_testing::CommandsRig::Forget();
        rig.undo.ResetUndoLevels();
    }
    KVRHome* Home() { return rig.program->world.GetHome(); }
    KVRSelection* Selection() { return rig.program->world.GetSelection(); }
    KVRObject* Root() { return rig.program->world.GetRootObject(); }
    // Inserts and drops a component at `x`; the placed object.
    KVRObject* Place(int32_t component, float x) {
        rig.program->task->InsertComponent(component, true, false, 1, false, Pyx::Vector3{x, 0.0f, 0.0f},
                                           PString(u"Thing"), true, 0.0);
        KVRObject* carried = rig.Dragging()->GetCarriedObject();
        EXPECT_NE(carried, nullptr);
        if (carried) carried->GetParticle()->SetPosition(Pyx::Vector3{x, 0.0f, 0.0f});
        EXPECT_TRUE(rig.Dragging()->Drop());
        return carried;
    }
    // What a save would write of the placed objects: "asset@x" and "f" when flipped.
    std::string Placed() {
        std::string out;
        for (KVRObject* o : Root()->GetChildren())
            out += std::to_string(o->GetComponentID()) + "@" + std::to_string(static_cast<int>(o->GetParticle()->GetPosition().x)) +
                   (o->IsFlipped() ? "f" : "") + " ";
        return out;
    }

    // Listens to `events`; Heard then names the events delivered since (queued ones
    // included), in order.
    void Listen(std::initializer_list<const PString*> events) {
        for (const PString* name : events) recorder.Listen(*name);
    }
    std::string Heard() {
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        std::string out;
        for (const Pyx::testing::Delivery& d : recorder.Take()) out += Pyx::Utf16ToUtf8(d.name.View()) + " ";
        return out;
    }

    kvr_testing::CommandsRig rig;
    Pyx::testing::Recorder recorder;
};

TEST_F(HomeModelEdits, UndoAndRedoWalkBackAndForthThroughPlaceFlipAndDelete) {
    KVRObject* chair = Place(kChair, 1.0f);
    Place(kChair, 2.0f);
    Selection()->AddSelection(chair);
    rig.program->task->FlipSelectedObject();
    rig.program->task->DeleteSelectedObject();
    EXPECT_TRUE(rig.undo.HasChangedSinceSave());
    ASSERT_EQ(Placed(), "100@2 ");
    // Each undo restores the home as the edit before left it; the deleted chair is the
    // same object again.
    const std::vector<std::string> back = {"100@1f 100@2 ", "100@1 100@2 ", "100@1 ", ""};
    for (const std::string& expected : back) {
        ASSERT_TRUE(rig.undo.Undo());
        EXPECT_EQ(Placed(), expected);
    }
    EXPECT_FALSE(rig.undo.Undo());
    EXPECT_EQ(KVRObject::GetObjectByLocalUniqueID(chair->GetLocalUniqueID()), chair);
    for (auto it = back.rbegin() + 1; it != back.rend(); ++it) {
        ASSERT_TRUE(rig.undo.Redo());
        EXPECT_EQ(Placed(), *it);
    }
    ASSERT_TRUE(rig.undo.Redo());
    EXPECT_EQ(Placed(), "100@2 ");
    EXPECT_FALSE(rig.undo.Redo());
    // A new edit forgets what was undone; an edit that changes nothing leaves no step.
    ASSERT_TRUE(rig.undo.Undo());
    Place(kChair, 3.0f);
    EXPECT_FALSE(rig.undo.Redo());
    const std::size_t steps = rig.undo.GetUndoLevelCount();
    rig.undo.CheckPoint();
    EXPECT_EQ(rig.undo.GetUndoLevelCount(), steps);
}

TEST_F(HomeModelEdits, AnUndoneRoomTakesTheObjectsItBroughtWithIt) {
    Home()->AddObjects(2);
    rig.undo.ResetUndoLevels();
    rig.program->world.GetCamera().SetCameraMode(KVRCamera::ModePlan);
    Pyx::ConfigData room;
    KVRHomeObject wall;
    wall.id = u"Wall-1";
    wall.assetId = 7;
    KVRHomeFile::WriteObjects({wall, wall}, room);
    rig.program->task->MergeRoom(9, room);
    ASSERT_TRUE(rig.Dragging()->Drop());
    EXPECT_EQ(Home()->GetObjects().size(), 4u);
    ASSERT_TRUE(rig.undo.Undo());
    EXPECT_EQ(Home()->GetObjects().size(), 2u);
    EXPECT_EQ(Root()->GetChildren().size(), 0u);
    ASSERT_TRUE(rig.undo.Redo());
    ASSERT_EQ(Home()->GetObjects().size(), 4u);
    // The room's two walls, the second with an id of its own (the room file gave both one).
    EXPECT_EQ(Home()->GetObjects()[2].id, u"Wall-1");
    EXPECT_NE(Home()->GetObjects()[3].id, u"Wall-1");
    // The room comes back selected with its walls, which become live objects for that.
    const std::vector<KVRObject*> placed = Root()->GetChildren();
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(Home()->RecordOf(placed[1]), 2);
    EXPECT_EQ(Home()->RecordOf(placed[2]), 3);
    EXPECT_EQ(rig.program->world.GetSelection()->GetSelected().size(), 3u);
}

TEST_F(HomeModelEdits, LevelsAreAddedAndRemovedWithTheirAnnouncementsAndUndone) {
    Listen({&KVRMsg::FloorPlanInitStarted, &KVRMsg::FloorPlanInitCompleted, &KVRMsg::LevelChanged,
            &KVRMsg::VisibilityAndEditingLocksUpdated});
    rig.locks.SetVisibilityDualStateToggle(0, true, false);
    ASSERT_TRUE(Home()->AddLevel());
    EXPECT_EQ(Heard(), "FloorPlanInitStarted FloorPlanInitCompleted LevelChanged VisibilityAndEditingLocksUpdated ");
    EXPECT_EQ(Home()->GetNumLevels(), 2u);
    EXPECT_EQ(Home()->GetCurrentLevelInt(), 1);
    EXPECT_FALSE(rig.locks.GetVisibilityDualStateToggle(0));
    ASSERT_TRUE(Home()->RemoveLevel());
    EXPECT_EQ(Heard(), "LevelChanged VisibilityAndEditingLocksUpdated ");
    EXPECT_EQ(Home()->GetNumLevels(), 1u);
    EXPECT_FALSE(Home()->RemoveLevel());
    EXPECT_EQ(Heard(), "");
    ASSERT_TRUE(rig.undo.Undo());
    EXPECT_EQ(Home()->GetNumLevels(), 2u);
    EXPECT_EQ(Home()->GetCurrentLevelInt(), 1);
    ASSERT_TRUE(rig.undo.Undo());
    EXPECT_EQ(Home()->GetNumLevels(), 1u);
    while (Home()->GetNumLevels() < KVRHome::kMaxLevels) ASSERT_TRUE(Home()->AddLevel());
    EXPECT_FALSE(Home()->AddLevel());
}

TEST_F(HomeModelEdits, AComponentIsBuiltFromItsRecordsAndItsSlotsTakeWhatFits) {
    Listen({&KVRMsg::BuildComponentStarted, &KVRMsg::BuildComponentCompleted});
    KVRObject* table = Place(kTable, 0.0f);
    EXPECT_EQ(Heard(), "BuildComponentStarted BuildComponentCompleted ");
    // The slots hold their defaults.
    EXPECT_EQ(table->GetMaterialSlotValue(PString(u"Top")), PString(u"41"));
    ASSERT_NE(table->GetComponent(PString(u"Lamp")), nullptr);
    EXPECT_EQ(table->GetComponent(PString(u"Lamp"))->GetComponentID(), 700);
    // A vase is not a lamp.
    const PString self = table->GetLocalUniqueID();
    EXPECT_FALSE(table->SetServiceValue(self, KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE, PString(u"Lamp"), PString(u"701")));
    EXPECT_EQ(table->GetComponent(PString(u"Lamp"))->GetComponentID(), 700);

    // Painting: a slot the table has, a material of its asset types; the user may override.
    KVRServiceProviderManager services;
    rig.program->core.SetServiceProviderManager(&services);
    EXPECT_EQ(PaintMaterial(table, PString(u"Legs"), 41, false), KVRPaintResult::NoSuchSlot);
    EXPECT_EQ(PaintMaterial(table, PString(u"Top"), 42, false), KVRPaintResult::NotSupported);
    EXPECT_EQ(table->GetMaterialSlotValue(PString(u"Top")), PString(u"41"));
    EXPECT_EQ(PaintMaterial(table, PString(u"Top"), 42, true), KVRPaintResult::Painted);
    EXPECT_EQ(table->GetMaterialSlotValue(PString(u"Top")), PString(u"42"));
    EXPECT_EQ(table->GetMaterials(), std::vector<int32_t>{42});
    rig.program->core.SetServiceProviderManager(nullptr);
}

// What a slot takes is read from the database's records, or from the catalogue's for an
// asset the database holds no record of yet (its files still download): a desk (400, a
// lamp slot of lamps, not to be flipped) and a slate (450, stone) are the catalogue's
// alone; what neither knows is unknown, and said so.
TEST_F(HomeModelEdits, SlotChecksReadTheCatalogueWhereTheDatabaseHasNoRecordsYet) {
    KVRInfoDynamicArray<KVRInfo> desk, slate;
    auto add = [](KVRInfoDynamicArray<KVRInfo>& to, KVRInfo* record) {
        Pyx::AutoReference<KVRInfo> held;
        held.Attach(record);
        to.Add(held);
    };
    auto* component = new KVRComponentInfo;
    component->SetComponentID(400);
    component->SetCanFlip(false);
    add(desk, component);
    auto* slot = new KVRComponentSlotInfo;
    slot->SetComponentSlotID(401);
    slot->SetComponentID(400);
    slot->SetSystemName(PString(u"Lamp"));
    add(desk, slot);
    auto* slotType = new KVRComponentSlotAssetTypeInfo;
    slotType->SetComponentSlotID(401);
    slotType->SetAssetTypeID(2);
    add(desk, slotType);
    auto* material = new KVRMaterialInfo;
    material->SetMaterialID(450);
    add(slate, material);
    auto* stone = new KVRMaterialAssetTypeInfo;
    stone->SetMaterialID(450);
    stone->SetAssetTypeID(7);
    add(slate, stone);
    // The catalogue the core holds: the desk and slate known, component 402 and material
    // 452 still being asked for, nothing else to be had.
    struct Catalogue : KVRCatalogue {
        std::vector<int32_t> asked;
        const KVRInfoDynamicArray<KVRInfo>* desk;
        const KVRInfoDynamicArray<KVRInfo>* slate;
        Answer Records(int32_t id, AssetClass assetClass, KVRInfoDynamicArray<KVRInfo>& records) override {
            asked.push_back(id);
            if (id == 402 || id == 452) return Answer::Pending;
            const KVRInfoDynamicArray<KVRInfo>* known = assetClass == AssetClassComponent && id == 400 ? desk
                                                        : assetClass == AssetClassMaterial && id == 450  ? slate
                                                                                                         : nullptr;
            if (!known) return Answer::Unavailable;
            for (uint32_t i = 0; i < known->GetCount(); ++i) records.Add((*known)[i]);
            return Answer::Known;
        }
        std::string Cause(int32_t id, AssetClass) const override { return "no records of " + std::to_string(id); }
    } catalogue;
    catalogue.desk = &desk;
    catalogue.slate = &slate;
    rig.program->core.SetCatalogue(&catalogue);
    std::vector<int32_t>& asked = catalogue.asked;
    KVRLocalQueryGroup* group = rig.program->core.GetLocalQueryGroup();
    using C = KVRSlotCheck;
    const struct {
        const char* name;
        bool material;
        int32_t component;
        const char16_t* slot;
        int32_t asset;
        C expected;
    } cases[] = {
        {"a lamp in the table's lamp slot", false, kTable, u"Lamp", 700, C::Takes},
        {"a vase in it", false, kTable, u"Lamp", 701, C::DoesNotTake},
        {"a slot the table lacks", false, kTable, u"Shelf", 700, C::NoSuchSlot},
        {"slate, known to the catalogue alone, on the wooden top", true, kTable, u"Top", 450, C::DoesNotTake},
        {"a material nobody knows on the top", true, kTable, u"Top", 451, C::AssetUnknown},
        {"a lamp in the desk's lamp slot", false, 400, u"Lamp", 700, C::Takes},
        {"a vase in it", false, 400, u"Lamp", 701, C::DoesNotTake},
        {"a material slot the desk lacks", true, 400, u"Top", 41, C::NoSuchSlot},
        {"a component nobody knows", false, 999, u"Lamp", 700, C::ComponentUnknown},
        // While the catalogue is asked the check answers again later: the asset's look-up
        // goes out beside the component's.
        {"a component being asked for", false, 402, u"Lamp", 777, C::Pending},
        {"a material being asked for on the top", true, kTable, u"Top", 452, C::Pending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PString slotName(c.slot);
        EXPECT_EQ(c.material ? CheckMaterialSlot(group, c.component, slotName, c.asset)
                             : CheckComponentSlot(group, c.component, slotName, c.asset),
                  c.expected);
    }
    EXPECT_EQ(ComponentCanFlip(group, kChair), std::optional<bool>(true));
    EXPECT_EQ(ComponentCanFlip(group, 400), std::optional<bool>(false));
    EXPECT_EQ(ComponentCanFlip(group, 999), std::nullopt);
    // The catalogue is asked only for what the database does not hold.
    for (int32_t id : asked) EXPECT_TRUE(id == 400 || id == 402 || id == 450 || id == 451 || id == 452 || id == 777 || id == 999) << id;
    EXPECT_NE(std::find(asked.begin(), asked.end(), 777), asked.end()) << "the asset asked for beside the component";
    EXPECT_EQ(KVRSlotCheckCause(999, 700, false), "no records of 999");
    rig.program->core.SetCatalogue(nullptr);
}

// What the home model announces of itself: a new home, the terrain written with a saved
// home, and a deleted crate's withdrawn download.
TEST_F(HomeModelEdits, TheModelAnnouncesNewHomesTerrainSavesAndWithdrawnDownloads) {
    Listen({&KVRMsg::NewHomeCompleted, &KVRMsg::TerrainSaveStarted, &KVRMsg::TerrainSaveCompleted,
            &KVRMsg::RemoveAssetFromDownloadQueue});
    ASSERT_EQ(Home()->NewHome(), 0);
    EXPECT_EQ(Heard(), "NewHomeCompleted ");

    auto land = std::make_unique<KVRTerrain>();
    land->SetHeights(2, {0.0f, 1.0f, 2.0f, 3.0f});
    rig.program->world.GetSite()->SetTerrain(std::move(land));
    const std::string file = (rig.dir->path() / "terrain.home").string();
    ASSERT_EQ(Home()->SaveHome(P(file)), KVRHomeSaveResult::Saved);
    EXPECT_EQ(Heard(), "TerrainSaveStarted TerrainSaveCompleted ");
    rig.program->world.GetSite()->GetTerrain()->SetHeights(2, {9.0f, 9.0f, 9.0f, 9.0f});
    ASSERT_EQ(Home()->LoadHome(P(file), false, false, P("")), KVRHomeLoad::Loaded);
    EXPECT_EQ(rig.program->world.GetSite()->GetTerrain()->GetHeights(), (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));

    // A crate whose download waits, deleted by the user.
    rig.program->task->InsertComponent(999, true, false, 1, false, Pyx::Vector3{}, PString(u"Missing"), true, 0.0);
    KVRObject* crate = rig.Dragging()->GetCarriedObject();
    ASSERT_NE(KVRDynamicCast<KVRCrate>(crate), nullptr);
    ASSERT_TRUE(rig.Dragging()->Drop());
    EXPECT_EQ(Home()->GetSavedObjects().back().assetId, 999) << "saved as what it stands for";
    Selection()->AddSelection(crate);
    rig.program->task->DeleteSelectedObject();
    EXPECT_EQ(Heard(), "RemoveAssetFromDownloadQueue ");
}

}  // namespace
