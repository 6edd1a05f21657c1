// Undo keeps what an edit changed: every kind of edit walks back and forth exactly, the
// steps stay within their memory, a one-object step stays small in a large home, the
// saved state is known again after undo and redo, and the model's own changes join the
// latest step; the level worked on follows the user, and a room needs its levels.
#include "standins/KVRCore/KVRUndoManager.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCheckPointSerialiseHome.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEvent_testing.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

using Pyx::PString;

PString P(const std::string& text) { return PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }
std::string U8(const PString& text) { return text.IsNull() ? "-" : Pyx::Utf16ToUtf8(text.View()); }

class UndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pyx::EventSystem::StaticInit();
        core.SetWorldManager(&world);
        core.SetUndoManager(&undo);
    }
    void TearDown() override {
        Home()->DeleteHomeContents(false, false);
        undo.ResetUndoLevels();
        Pyx::EventSystem::StaticShutdown();
    }

    KVRHome* Home() { return world.GetHome(); }
    KVRObject* Root() { return world.GetRootObject(); }
    KVRObject* Object(const std::string& id) { return KVRObject::GetObjectByLocalUniqueID(P(id)); }
    template <class T = KVRObject>
    T* Place(T* object) {
        Root()->AttachObject(object, P(""));
        object->ReleaseReference();
        return object;
    }
    // Puts a component (`Slots`) or a material (`Materials`) into a slot of an object.
    enum Kind { Slots, Materials };
    bool Set(const std::string& id, Kind kind, const std::string& slot, const std::string& value) {
        const PString& type = kind == Slots ? KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE
                                            : KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE;
        return Object(id)->SetServiceValue(P(id), type, P(slot), P(value));
    }
    // A home of six objects: one with a lamp in its slot and a painted top, a crate waiting
    // for its component, one in a group of two; then undo starts from it.
    void MakeHome() {
        for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
            if (std::string(id) == "c") {
                auto* crate = Place(new KVRCrate(15531, P(id)));
                crate->InitCrate(700, true, true, 0, false, Pyx::Vector3{1, 1, 1}, false, 0.0f);
            } else {
                Place(new KVRObject(P(id)));
            }
            Object(id)->GetParticle()->SetPosition(Pyx::Vector3{static_cast<float>(id[0] - 'a'), 0, 0});
        }
        ASSERT_TRUE(Set("b", Slots, "Lamp", "700"));
        ASSERT_TRUE(Set("b", Materials, "Top", "41"));
        Home()->AddObjects(2);
        undo.ResetUndoLevels();
    }
    // Everything undo must give back, as the user would see it.
    std::string Picture() {
        std::string out = "levels " + std::to_string(Home()->GetNumLevels()) + " on " +
                          std::to_string(Home()->GetCurrentLevelInt()) + "; file objects";
        for (const KVRHomeObject& o : Home()->GetObjects()) out += " " + Pyx::Utf16ToUtf8(o.id);
        out += "\n";
        for (KVRObject* o : Root()->GetChildren()) {
            // An object made of a record of the file is that record, listed above (a redo
            // reaches a merged room's records to select them).
            if (Home()->RecordOf(o) >= 0) continue;
            const Pyx::Vector3 at = o->GetParticle()->GetPosition();
            const Pyx::Quaternion turn = o->GetParticle()->GetOrientation();
            char place[96];
            std::snprintf(place, sizeof place, " at (%g %g %g) turned (%g %g)", at.x, at.y, at.z, turn.y, turn.w);
            out += U8(o->GetLocalUniqueID()) + place + (o->IsFlipped() ? " flipped" : "") + " named '" +
                   U8(o->GetObjectDisplayName()) + "' top " + U8(o->GetMaterialSlotValue(P("Top")));
            if (KVRObject* lamp = o->GetComponent(P("Lamp")))
                out += " lamp " + std::to_string(lamp->GetComponentID()) + " (" + U8(lamp->GetLocalUniqueID()) + ")";
            if (const KVRCrate* crate = KVRDynamicCast<KVRCrate>(o))
                out += " waits for " + std::to_string(crate->GetWaitingComponentID());
            out += "\n";
        }
        return out;
    }
    // A crate "x" waiting for component 800, placed at (4, 0, 4).
    KVRCrate* PlaceCrateAt4And4() {
        auto* crate = Place(new KVRCrate(15531, P("x")));
        crate->InitCrate(800, true, true, 0, false, Pyx::Vector3{1, 1, 1}, false, 0.0f);
        crate->GetParticle()->SetPosition({4, 0, 4});
        return crate;
    }
    void Move(const std::string& id, float x, float z) {
        Pyx::Particle* particle = Object(id)->GetParticle();
        const Pyx::Vector3 p = particle->GetPosition();
        particle->SetPosition(Pyx::Vector3{p.x + x, p.y, p.z + z});
    }
    void MergeRoom() {
        Pyx::ConfigData room;
        KVRHomeObject wall;
        wall.id = u"Wall-1";
        wall.assetId = 7;
        KVRHomeFile::WriteObjects({wall, wall}, room);
        ASSERT_TRUE(Home()->MergeRoom(9, room));
        Place(new KVRRoomObject(9, &room));
    }

    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    std::vector<Edit> Edits() {
        return {
            {"move one", [&] { Move("b", 5, 1); }},
            {"turn one", [&] { Object("c")->GetParticle()->SetOrientation(Pyx::Quaternion::FromYaw(1.0f)); }},
            {"flip one", [&] { Object("d")->Flip(true); }},
            {"rename one", [&] { Object("a")->SetObjectDisplayName(P("Sofa")); }},
            {"paint one", [&] { ASSERT_TRUE(Set("b", Materials, "Top", "42")); }},
            {"change a slot's component", [&] { ASSERT_TRUE(Set("b", Slots, "Lamp", "701")); }},
            {"empty a slot", [&] { ASSERT_TRUE(Set("b", Slots, "Lamp", "")); }},
            {"move a group together", [&] {
                 for (const char* id : {"e", "f"}) Move(id, 0, 2);
             }},
            {"place a new object", [&] { Place(new KVRObject(P("g")))->GetParticle()->SetPosition({9, 0, 9}); }},
            {"delete the first", [&] { Object("a")->DeleteObject(); }},
            {"delete a waiting crate", [&] { Object("c")->DeleteObject(); }},
            {"delete two and move one", [&] {
                 Object("b")->DeleteObject();
                 Object("e")->DeleteObject();
                 Move("f", 1, 1);
             }},
            {"take one to the end of the order", [&] {
                 KVRObject* d = Object("d");
                 d->AddReference();
                 Root()->DetachObject(d);
                 Place(d);
             }},
            {"add a level", [&] { ASSERT_TRUE(Home()->AddLevel()); }},
            {"merge a room", [&] { MergeRoom(); }},
        };
    }

    KVRCore core;
    KVRWorldManager world;
    KVRUndoManager undo;
};

// Each edit alone: one step, undone and redone exactly, twice over.
TEST_F(UndoTest, EachEditWalksBackAndForthExactly) {
    for (const Edit& edit : Edits()) {
        SCOPED_TRACE(edit.what);
        MakeHome();
        const std::string before = Picture();
        edit.apply();
        undo.CheckPoint();
        const std::string after = Picture();
        ASSERT_NE(after, before);
        EXPECT_EQ(undo.GetUndoLevelCount(), 1u);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(undo.Undo());
            EXPECT_EQ(Picture(), before);
            ASSERT_TRUE(undo.Redo());
            EXPECT_EQ(Picture(), after);
        }
        Home()->DeleteHomeContents(false, false);
        Home()->SetNumLevels(1);
    }
}

// Every edit one after the other: walking back through all of them and forward again
// passes through the very same homes; a deleted object comes back as itself.
TEST_F(UndoTest, ASequenceOfEditsWalksBackToTheStartAndForwardToTheEnd) {
    MakeHome();
    KVRObject* crate = Object("c");
    std::vector<std::string> pictures{Picture()};
    for (const Edit& edit : Edits()) {
        edit.apply();
        undo.CheckPoint();
        pictures.push_back(Picture());
    }
    ASSERT_EQ(undo.GetUndoLevelCount(), pictures.size() - 1);
    for (std::size_t k = pictures.size() - 1; k-- > 0;) {
        ASSERT_TRUE(undo.Undo());
        ASSERT_EQ(Picture(), pictures[k]) << "back before " << Edits()[k].what;
    }
    EXPECT_FALSE(undo.Undo());
    EXPECT_EQ(Object("c"), crate);
    for (std::size_t k = 1; k < pictures.size(); ++k) {
        ASSERT_TRUE(undo.Redo());
        ASSERT_EQ(Picture(), pictures[k]) << "again after " << Edits()[k - 1].what;
    }
    EXPECT_FALSE(undo.Redo());
}

// An edit that changes nothing leaves no step; changes not yet checked in when the user
// undoes are taken back with the step.
TEST_F(UndoTest, NoStepWithoutAChangeAndUndoTakesBackWhatWasNotCheckedIn) {
    MakeHome();
    Object("a")->SetObjectDisplayName(P(""));  // the same name again
    Move("b", 0, 0);
    undo.CheckPoint();
    EXPECT_EQ(undo.GetUndoLevelCount(), 0u);

    const std::string start = Picture();
    Move("a", 1, 0);
    undo.CheckPoint();
    Move("b", 3, 0);
    Object("d")->DeleteObject();
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(Picture(), start);
    ASSERT_TRUE(undo.Redo());
    Move("a", -1, 0);
    EXPECT_EQ(Picture(), start);
}

// A crate taken out withdraws its download; put back by undo or redo it asks again.
TEST_F(UndoTest, ACratePutBackAsksForItsComponentAgain) {
    MakeHome();
    Pyx::EventSystem::GetSingleton()->ProcessQueue();  // the crate's first request
    Pyx::testing::Recorder recorder;
    recorder.Listen(KVRMsg::AddAssetToDownloadQueue);
    recorder.Listen(KVRMsg::RemoveAssetFromDownloadQueue);
    const auto heard = [&] {
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        std::string out;
        for (const Pyx::testing::Delivery& d : recorder.Take()) out += Pyx::Utf16ToUtf8(d.name.View()) + " ";
        return out;
    };
    Object("c")->DeleteObject();
    undo.CheckPoint();
    EXPECT_EQ(heard(), "RemoveAssetFromDownloadQueue ");
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(heard(), "AddAssetToDownloadQueue ");
    EXPECT_EQ(KVRDynamicCast<KVRCrate>(Object("c"))->GetWaitingComponentID(), 700);
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(heard(), "RemoveAssetFromDownloadQueue ");
}

// A placeholder that gave way to its asset: the change joins the latest step, so undo
// takes the home back as it was before that step and redo brings the asset, not the crate.
TEST_F(UndoTest, TheModelsOwnChangeJoinsTheLatestStep) {
    MakeHome();
    const std::string start = Picture();
    KVRCrate* crate = PlaceCrateAt4And4();
    undo.CheckPoint();
    // The download is done: the component takes the crate's place.
    Place(new KVRObject(P("x-800")))->GetParticle()->SetPosition({4, 0, 4});
    crate->DeleteObject();
    undo.Refresh();
    const std::string replaced = Picture();
    EXPECT_EQ(undo.GetUndoLevelCount(), 1u);
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(Picture(), start);
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(Picture(), replaced);
}

// A crate placed and moved by steps of their own that gives way to its component later
// (after the move, or while the move is still being made): every step holds the
// component from then on, so undo and redo move the component, and none brings back the
// crate (which would ask again and give way to a second copy).
TEST_F(UndoTest, ACrateThatGaveWayIsItsComponentInEveryStep) {
    for (const bool duringTheMove : {false, true}) {
        SCOPED_TRACE(duringTheMove ? "gives way while moved" : "gives way after the move");
        MakeHome();
        const std::string start = Picture();
        KVRCrate* crate = PlaceCrateAt4And4();
        undo.CheckPoint();
        Move("x", 1, 0);
        if (!duringTheMove) undo.CheckPoint();
        // The component takes the crate's place; the crate leaves the home.
        const KVRObject::State as = crate->SaveState();
        Place(new KVRObject(P("x-800")))->GetParticle()->SetPosition(crate->GetParticle()->GetPosition());
        crate->DeleteObject();
        undo.GiveWay(*crate, as, *Object("x-800"));
        if (duringTheMove) {
            Move("x-800", 1, 0);
            undo.CheckPoint();
        } else {
            undo.Refresh();
        }
        const std::string end = Picture();
        const float moved = duringTheMove ? 6 : 5;
        const auto where = [&] {
            if (KVRDynamicCast<KVRCrate>(Object("x")) && Object("x")->GetParent())
                return std::string("the crate is back");
            KVRObject* component = Object("x-800");
            if (!component || component->GetParent() != Root()) return std::string("no component");
            return "the component at " + std::to_string(component->GetParticle()->GetPosition().x) + " of " +
                   std::to_string(Root()->GetChildren().size());
        };
        EXPECT_EQ(undo.GetUndoLevelCount(), 2u);
        EXPECT_EQ(where(), "the component at " + std::to_string(moved) + " of 7");
        ASSERT_TRUE(undo.Undo());
        EXPECT_EQ(where(), "the component at " + std::to_string(4.0f) + " of 7");
        ASSERT_TRUE(undo.Undo());
        EXPECT_EQ(Picture(), start);
        ASSERT_TRUE(undo.Redo());
        EXPECT_EQ(where(), "the component at " + std::to_string(4.0f) + " of 7");
        ASSERT_TRUE(undo.Redo());
        EXPECT_EQ(Picture(), end);
        TearDown();
        SetUp();
    }
}

// A step that the next one replaces: the two make one step from the state before both.
TEST_F(UndoTest, AReplacedStepMergesWithTheOneThatReplacesIt) {
    MakeHome();
    const std::string start = Picture();
    ASSERT_TRUE(Set("b", Materials, "Top", "42"));
    undo.CheckPoint(new KVRCheckPointSerialiseHome);
    undo.RemoveLastCheckPoint();
    ASSERT_TRUE(Set("b", Materials, "Top", "43"));
    undo.CheckPoint(new KVRCheckPointSerialiseHome);
    EXPECT_EQ(undo.GetUndoLevelCount(), 1u);
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(Picture(), start);
}

// The saved state is known again however the user walks to it; changes no step holds are
// kept until the next save.
TEST_F(UndoTest, ChangedSinceSaveTellsWhetherTheHomeDiffersFromTheSavedOne) {
    MakeHome();
    struct Case {
        const char* what;
        std::function<void()> act;
        bool changed;
    };
    const Case cases[] = {
        {"a fresh history", [] {}, false},
        {"an edit", [&] { Move("a", 1, 0);
            undo.CheckPoint(); }, true},
        {"saved", [&] { undo.MarkSaved(); }, false},
        {"a check point that changes nothing", [&] { undo.CheckPoint(); }, false},
        {"another edit", [&] { Move("a", 1, 0);
            undo.CheckPoint(); }, true},
        {"undone to the saved state", [&] { undo.Undo(); }, false},
        {"undone past it", [&] { undo.Undo(); }, true},
        {"redone to it", [&] { undo.Redo(); }, false},
        {"a change no step holds", [&] { undo.RecordChange(); }, true},
        {"history dropped (a change stays a change)", [&] { undo.ResetUndoLevels(); }, true},
        {"saved again", [&] { undo.MarkSaved(); }, false},
        {"history dropped", [&] { undo.ResetUndoLevels(); }, false},
        {"an edit, undone, and another instead", [&] {
             Move("b", 1, 0);
             undo.CheckPoint();
             undo.Undo();
             Move("c", 1, 0);
             undo.CheckPoint();
         }, true},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(undo.HasChangedSinceSave(), c.changed) << c.what;
    }
}

// The steps stay within their memory: the oldest go first, and undoing every step kept
// stops at the state they started from.
TEST_F(UndoTest, TheMemoryBoundDropsTheOldestSteps) {
    MakeHome();
    undo.MarkSaved();
    std::vector<std::string> pictures{Picture()};
    for (int k = 0; k < 40; ++k) {
        Move(std::string(1, static_cast<char>('a' + k % 6)), 1, 0);
        undo.CheckPoint();
        pictures.push_back(Picture());
    }
    const std::size_t all = undo.GetMemoryUsed();
    undo.SetMemoryLimit(all / 4);
    const std::size_t kept = undo.GetUndoLevelCount();
    EXPECT_LT(kept, 40u);
    EXPECT_GT(kept, 0u);
    EXPECT_LE(undo.GetMemoryUsed(), all / 4);
    while (undo.Undo()) {
    }
    EXPECT_EQ(Picture(), pictures[40 - kept]);
    EXPECT_TRUE(undo.HasChangedSinceSave()) << "the saved state is out of reach";
    // New steps keep within the bound as well.
    for (int k = 0; k < 40; ++k) {
        Move("a", 0, 1);
        undo.CheckPoint();
        EXPECT_LE(undo.GetMemoryUsed(), all / 4);
    }
    // A single step larger than the bound stays: the latest edit can always be undone.
    undo.SetMemoryLimit(1);
    EXPECT_EQ(undo.GetUndoLevelCount(), 1u);
}

// In a home of 10,000 objects, moving one keeps that one object: a step of a few hundred
// bytes, where a copy of the home is megabytes.
TEST_F(UndoTest, AOneObjectStepStaysSmallInALargeHome) {
    for (int k = 0; k < 10000; ++k) {
        KVRObject* object = Place(new KVRObject());
        ASSERT_TRUE(object->SetServiceValue(object->GetLocalUniqueID(), KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE, P("Top"), P("41")));
        object->GetParticle()->SetPosition({static_cast<float>(k % 100), 0, static_cast<float>(k / 100)});
    }
    undo.ResetUndoLevels();
    KVRObject* moved = Root()->GetChildren()[5000];
    const Pyx::Vector3 from = moved->GetParticle()->GetPosition();
    moved->GetParticle()->SetPosition({-1, 0, -1});
    undo.CheckPoint();
    ASSERT_EQ(undo.GetUndoLevelCount(), 1u);
    const auto* step = dynamic_cast<KVRCheckPointSerialiseHome*>(undo.GetLatestUndoLevel());
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->GetChanges().size(), 1u);
    ASSERT_EQ(step->GetChanges()[0].changes.size(), 1u);
    EXPECT_EQ(step->GetChanges()[0].changes[0].object.Get(), moved);
    EXPECT_LT(undo.GetMemoryUsed(), 2048u);
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(moved->GetParticle()->GetPosition().x, from.x);
    EXPECT_EQ(Root()->GetChildren()[5000], moved);
}

// The level the user works on follows the user, not the steps; a step that adds or removes
// levels puts back the levels (the basement with them) and moves the user only off a level
// that goes, or back onto the one the user worked on when it went. A room the home has no
// levels for is refused and leaves the home as it was.
TEST_F(UndoTest, TheLevelWorkedOnFollowsTheUserAndAMergeNeedsItsLevels) {
    const auto levels = [&] {
        return std::to_string(Home()->GetCurrentLevelInt() + 1) + " of " + std::to_string(Home()->GetNumLevels()) +
               (Home()->GetBasementLevel() >= 0 ? ", basement " + std::to_string(Home()->GetBasementLevel() + 1) : "");
    };
    Home()->SetNumLevels(3);
    Home()->SetBasementLevel(0);
    undo.ResetUndoLevels();
    ASSERT_TRUE(Home()->SetCurrentLevel(2, false, false));
    Place(new KVRObject(P("up")))->SetLevelNumber(2);
    undo.CheckPoint();
    ASSERT_TRUE(Home()->SetCurrentLevel(0, false, false));
    ASSERT_TRUE(Home()->RemoveLevel());  // the basement
    EXPECT_EQ(levels(), "1 of 2");
    EXPECT_EQ(Object("up")->GetLevelNumber(), 1);
    ASSERT_TRUE(Home()->SetCurrentLevel(1, false, false));
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(levels(), "1 of 3, basement 1") << "back on the level that came back";
    EXPECT_EQ(Object("up")->GetLevelNumber(), 2);
    ASSERT_TRUE(Home()->SetCurrentLevel(2, false, false));
    ASSERT_TRUE(undo.Undo());  // the object placed: no level moves
    EXPECT_EQ(levels(), "3 of 3, basement 1");
    ASSERT_TRUE(undo.Redo());
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(levels(), "2 of 2") << "the same level, one lower";
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(levels(), "1 of 3, basement 1");

    // At the top of a home of the most levels: a room of one level lands there, one of two
    // is refused.
    Home()->SetNumLevels(KVRHome::kMaxLevels);
    ASSERT_TRUE(Home()->SetCurrentLevel(KVRHome::kMaxLevels - 1, false, false));
    undo.ResetUndoLevels();
    const std::string before = Picture();
    const std::size_t records = Home()->GetObjects().size();
    Pyx::ConfigData room;
    KVRHomeObject low, high;
    low.id = u"low";
    low.level = high.level = 3;
    high.id = u"high";
    high.level = 4;
    KVRHomeFile::WriteObjects({low, high}, room);
    EXPECT_FALSE(Home()->MergeRoom(9, room));
    EXPECT_EQ(Picture(), before);
    EXPECT_EQ(Home()->GetObjects().size(), records);
    undo.CheckPoint();
    EXPECT_EQ(undo.GetUndoLevelCount(), 0u);
    Pyx::ConfigData flat;
    KVRHomeFile::WriteObjects({low}, flat);
    ASSERT_TRUE(Home()->MergeRoom(9, flat));
    ASSERT_EQ(Home()->GetObjects().size(), records + 1);
    EXPECT_EQ(Home()->GetObjects().back().level, static_cast<int32_t>(KVRHome::kMaxLevels) - 1);
}

}  // namespace
