// The download manager over the real job, comms worker and web-service stand-in:
// settings, the queue's order, the downloaded set, crates and materials replaced,
// failures shown once with the placeholders left in place, and the core assets.
#include "KVR/online/KVRDownloadManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KVR/services/KVRAppCoreContainer.h"
#include "KVR/online/KVRDownload_testing.h"
#include "KVR/online/KVRHomeManager.h"
#include "KVR/online/KVRHomeManagerHost.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSelection.h"

namespace {

using namespace kvrdownload_testing;
using velmora::testing::LoopbackReply;
using velmora::testing::LoopbackWebService;
using velmora::testing::MakeReply;
using velmora::testing::RecordedRequest;

TEST(KVRDownloadManagerSettings, ReadsTheServersSettingsOrKeepsTheDefaults) {
    struct Case {
        int status;
        std::string reply;
        std::string url, separator;
        bool byId, folders, lower;
        const char* log;
    } cases[] = {
        {200,
         "<S><FileDownloadURL>http://f/</FileDownloadURL><UseFileIDAsName>1</UseFileIDAsName>"
         "<UseReleaseSubDirectory>true</UseReleaseSubDirectory><UseLowerCase>0</UseLowerCase>"
         "<ReleaseSubDirectorySeparator>-</ReleaseSubDirectorySeparator></S>",
         "http://f/", "-", true, true, false, nullptr},
        {200, "<S><FileDownloadURL/><UseLowerCase>1</UseLowerCase><UseLowerCase>0</UseLowerCase></S>", "", "", false,
         false, false, nullptr},
        {200, "<S><Other>1</Other></S>", "", "", false, false, false, nullptr},
        {200, "no xml <", "", "", false, false, false, "Error parsing download settings XML from server. Using defaults"},
        {500, "<S><UseLowerCase>1</UseLowerCase></S>", "", "", false, false, false,
         "Error retrieving download settings from server. Using defaults"},
    };
    OnlineTask task;
    JobEvents events;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        LoopbackWebService web;
        ASSERT_TRUE(web.Start());
        web.Answer("/download_settings_xml.jsp", MakeReply(c.status, c.reply, "text/xml"));
        LogCapture log;
        KVRDownloadManager manager;
        EXPECT_TRUE(manager.Init(P(web.Url("/")), true, false));
        EXPECT_EQ(N(manager.GetFileDownloadURL()), c.url);
        EXPECT_EQ(N(manager.GetReleaseSubDirectorySeparator()), c.separator);
        EXPECT_EQ(manager.GetUseFileIDAsName(), c.byId);
        EXPECT_EQ(manager.GetUseReleaseSubDirectory(), c.folders);
        EXPECT_EQ(manager.GetUseLowerCase(), c.lower);
        if (c.log) {
            EXPECT_NE(log.All().find(c.log), std::string::npos);
        }
    }
    // Without fetching, nothing is asked.
    LoopbackWebService web;
    ASSERT_TRUE(web.Start());
    KVRDownloadManager manager;
    EXPECT_TRUE(manager.Init(P(web.Url("/")), false, false));
    EXPECT_EQ(web.RequestCount(), 0u);
    EXPECT_EQ(N(manager.GetFileDownloadURL()), "");
}

struct Placement : ::testing::Test, DownloadWorld {
    KVRDownloadManager manager;
    std::vector<std::pair<std::string, int>> completed;
    std::vector<std::thread::id> completedOn;
    int sceneUpdates = 0;
    Pyx::CacheSafePointer<KVRObject> inserted;  // what the insertion tool holds

    void SetUp() override {
        manager.SetCommsScheduler(&scheduler);
        ASSERT_TRUE(manager.Init(P(Base()), true, false));
        Listen(KVRAppMsg::ComponentDownloadCompleted, &Placement::OnCompleted);
        Listen(KVRGlobalEvents::PerformanceSceneUpdated, &Placement::OnScene);
        Listen(KVRMsg::RequestInsertObject, &Placement::OnInsert);
    }
    void TearDown() override {
        if (KVRObject* o = inserted.Get()) o->ReleaseReference();
    }
    void Listen(const Pyx::PString& name, void (Placement::*handler)(const Pyx::PString&, Pyx::EventMsgBase*)) {
        Pyx::EventSystem::GetSingleton()->ExpressInterest(
            name, Pyx::EventCallBackExternal(new Pyx::EventCallCppP<Placement>(P("Placement"), this, handler)), true);
    }
    void OnCompleted(const Pyx::PString&, Pyx::EventMsgBase* payload) {
        auto* p = static_cast<KVRAppMsgComponentDownloadCompleted*>(payload);
        completed.emplace_back(N(p->localUniqueId), p->assetId);
        completedOn.push_back(std::this_thread::get_id());
    }
    void OnScene(const Pyx::PString&, Pyx::EventMsgBase*) { ++sceneUpdates; }
    // The insertion tool takes the object it is given.
    void OnInsert(const Pyx::PString&, Pyx::EventMsgBase* payload) {
        auto* p = static_cast<KVRMsgObject*>(payload);
        KVRObject* object = p ? p->object.Get() : nullptr;
        if (object && object != inserted.Get() && !object->IsType(KVRObject::CrateType)) {
            object->AddReference();
            if (KVRObject* old = inserted.Get()) old->ReleaseReference();
            inserted.Set(object);
        }
    }

    // A crate placed in the home (the home holds it).
    KVRCrate* PlaceCrate(const std::string& id, Pyx::Vector3 at = {2, 0, 3}) {
        auto* crate = new KVRCrate(15531, P(id));
        crate->GetParticle()->SetPosition(at);
        crate->SetObjectDisplayName(P("Crate " + id));
        world.GetRootObject()->AttachObject(crate, P(""));
        crate->ReleaseReference();
        return crate;
    }
    void Queue(const std::string& id, int asset, AssetClass cls = AssetClassComponent, const std::string& slot = "") {
        manager.AddAssetToQueue(P(id), asset, cls, P(slot), P(""));
    }
    bool Settle(int seconds = 60) {
        return PumpUntil(
            [&] {
                manager.Update(0.0f);
                return !manager.IsAnyJobActive() && manager.GetQueue().empty();
            },
            seconds);
    }
    std::vector<std::string> Failures() const {
        std::vector<std::string> out;
        for (const auto& n : core.GetNotifications()) out.push_back(Pyx::Utf16ToUtf8(n.key));
        return out;
    }
    KVRComponentObject* ComponentAt(const std::string& displayName) {
        for (KVRObject* o : world.GetRootObject()->GetChildren())
            if (auto* c = KVRDynamicCast<KVRComponentObject>(o); c && N(c->GetObjectDisplayName()) == displayName)
                return c;
        return nullptr;
    }
};

TEST_F(Placement, CratesBecomeTheComponentAtTheirPlace) {
    KVRCrate* selected = PlaceCrate("crate-1", {2, 0, 3});
    PlaceCrate("crate-2", {5, 0, 1});
    PlaceCrate("crate-3", {-1, 0, 0});
    world.GetSelection()->AddSelection(selected);
    for (const char* id : {"crate-1", "crate-2", "crate-3"}) Queue(id, 12);
    ASSERT_EQ(manager.GetQueue().size(), 1u);
    EXPECT_EQ(manager.GetQueue()[0].requests.size(), 3u);
    EXPECT_TRUE(KVRAppCoreContainer().GetBoolState(KVRCoreStateKeys::IsDownloadingAssets) == false);
    manager.Update(0.0f);
    EXPECT_TRUE(KVRAppCoreContainer().GetBoolState(KVRCoreStateKeys::IsDownloadingAssets));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpUntil([&] { return completed.size() == 3; }));

    // Answered last request first, each on the main thread.
    EXPECT_EQ(completed, (std::vector<std::pair<std::string, int>>{{"crate-3", 12}, {"crate-2", 12}, {"crate-1", 12}}));
    for (auto id : completedOn) EXPECT_EQ(id, std::this_thread::get_id());
    for (const char* id : {"crate-1", "crate-2", "crate-3"}) EXPECT_EQ(KVRObject::GetObjectByLocalUniqueID(P(id)), nullptr);
    KVRComponentObject* chair = ComponentAt("Crate crate-1");
    ASSERT_NE(chair, nullptr);
    EXPECT_EQ(chair->GetComponentID(), 12);
    // The box centre (0, 0.4) is the drag offset, where the drag holds the component: it
    // lands on the crate's spot.
    const Pyx::Vector3 at = chair->GetParticle()->GetGlobalPosition();
    EXPECT_NEAR(at.x, 2.0f, 1e-5);
    EXPECT_NEAR(at.y, 0.0f, 1e-5);
    EXPECT_NEAR(at.z, 3.0f, 1e-5);
    const std::vector<std::string> expected = {"SetPlacementEnabled false", "SetForceValidDrag true",
                                               "BeginDrag (0,0,0) (0,0,0) true (0,0.4,0)", "Drag (2,-0.4,3)",
                                               "SetForceValidDrag false", "Drag (0,0,0)", "EndDrag",
                                               "SetPlacementEnabled true"};
    std::vector<std::string> drags;  // the placement calls, in order
    for (const std::string& call : chair->Calls())
        for (const char* kind : {"SetPlacementEnabled", "SetForceValidDrag", "BeginDrag", "Drag", "EndDrag"})
            if (call.rfind(kind, 0) == 0 && (call.size() == std::strlen(kind) || call[std::strlen(kind)] == ' ')) {
                drags.push_back(call);
                break;
            }
    EXPECT_EQ(drags, expected);
    // Selection follows the crate.
    EXPECT_TRUE(chair->IsSelected());
    EXPECT_FALSE(ComponentAt("Crate crate-2")->IsSelected());
    EXPECT_TRUE(Failures().empty());
}

TEST_F(Placement, QueueTakesTheMostRecentAssetFirstAndRemembersDownloads) {
    PlaceCrate("a");
    PlaceCrate("b");
    Queue("a", 12);
    Queue("b", 7);
    auto* slab = new KVRObject(P("floor"));
    world.GetRootObject()->AttachObject(slab, P(""));
    slab->ReleaseReference();
    Queue("floor", 40, AssetClassMaterial, "Top");
    Queue("floor", 40, AssetClassMaterial, "Side");
    PlaceCrate("d");
    Queue("d", 40);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(events.Kinds("started"),
              (std::vector<std::string>{"DownloadManager:AssetClass=C&AssetID=40", "DownloadManager:AssetClass=M&AssetID=40",
                                        "DownloadManager:AssetClass=C&AssetID=7",
                                        "DownloadManager:AssetClass=C&AssetID=12"}));
    // The material slots received the material, one scene update per request.
    EXPECT_EQ(N(slab->GetMaterialSlotValue(P("Top"))), "40");
    EXPECT_EQ(N(slab->GetMaterialSlotValue(P("Side"))), "40");
    ASSERT_TRUE(PumpUntil([&] { return completed.size() == 3; }));
    EXPECT_GE(sceneUpdates, 1);

    // Asking again replaces the placeholder at once, without a download.
    web.ClearRequests();
    PlaceCrate("c");
    Queue("c", 12);
    EXPECT_FALSE(manager.IsAnyJobActive());
    EXPECT_TRUE(manager.GetQueue().empty());
    EXPECT_EQ(KVRObject::GetObjectByLocalUniqueID(P("c")), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return completed.size() == 4; }));
    EXPECT_EQ(completed.back(), (std::pair<std::string, int>{"c", 12}));
    EXPECT_EQ(web.RequestCount(), 0u);
    // Pairs that share an id are each found.
    EXPECT_TRUE(manager.IsDownloaded(40, AssetClassMaterial));
    EXPECT_TRUE(manager.IsDownloaded(40, AssetClassComponent));
    EXPECT_TRUE(manager.IsDownloaded(7, AssetClassComponent));
    EXPECT_FALSE(manager.IsDownloaded(7, AssetClassMaterial));
}

TEST_F(Placement, RemovingRequests) {
    Queue("a", 12, AssetClassMaterial, "Top");
    Queue("b", 12, AssetClassMaterial, "Top");
    manager.RemoveAssetFromQueue(P("a"), 12, AssetClassMaterial, P("Side"));
    manager.RemoveAssetFromQueue(P("a"), 12, AssetClassComponent, P("Top"));
    ASSERT_EQ(manager.GetQueue().size(), 1u);
    EXPECT_EQ(manager.GetQueue()[0].requests.size(), 2u);
    manager.RemoveAssetFromQueue(P("a"), 12, AssetClassMaterial, P("Top"));
    manager.RemoveAssetFromQueue(P("b"), 12, AssetClassMaterial, P("Top"));
    EXPECT_TRUE(manager.GetQueue().empty());
}

// Installed in the message handler, the manager takes a crate's requests: the first
// choice, a second choice instead of it, and the withdrawal.
TEST_F(Placement, ACratesRequestsReachTheManagerThroughTheMessageHandler) {
    KVRAppMessageHandler handler;
    KVRAppMessageHandler::SetDownloadQueue(&manager);
    Pyx::AutoReference<KVRCrate> crate;
    crate.Attach(new KVRCrate(15531, P("waiting")));
    const auto queued = [&] {
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        std::string out;
        for (const auto& asset : manager.GetQueue())
            for (const auto& request : asset.requests) out += N(request.objectId) + ":" + std::to_string(asset.assetId) + ";";
        return out;
    };
    crate->InitCrate(700, true, true, 0, false, {1, 1, 1}, false, 0.0f);
    EXPECT_EQ(queued(), "waiting:700;");
    crate->PointAtComponent(701);
    EXPECT_EQ(queued(), "waiting:701;");
    crate->CancelDownload();
    EXPECT_EQ(queued(), "");
    KVRAppMessageHandler::SetDownloadQueue(nullptr);
}

TEST_F(Placement, AFailedDownloadShowsOnceAndLeavesTheCrates) {
    std::atomic<bool> dead{true};
    // The server dies in the middle of the first file while it is "dead".
    web.SetHandler([&](const RecordedRequest& r) {
        LoopbackReply reply = catalogue.Answer(r, Base());
        if (dead && r.path.rfind("/files/", 0) == 0) reply.cutAfter = 3;
        return reply;
    });
    PlaceCrate("x");
    PlaceCrate("y");
    Queue("x", 12);
    Queue("y", 12);
    ASSERT_TRUE(Settle());
    events.Pump();
    EXPECT_EQ(Failures(), std::vector<std::string>{"APP_NOTIF_DOWNLOAD_FAILED"});
    EXPECT_NE(KVRDynamicCast<KVRCrate>(KVRObject::GetObjectByLocalUniqueID(P("x"))), nullptr);
    EXPECT_NE(KVRDynamicCast<KVRCrate>(KVRObject::GetObjectByLocalUniqueID(P("y"))), nullptr);
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(Count("Components"), 0);
    EXPECT_EQ(DownloadedCount(), 0u);
    EXPECT_FALSE(manager.IsDownloaded(12, AssetClassComponent));

    // The queue still works once the server is back.
    dead = false;
    Queue("x", 12);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpUntil([&] { return completed.size() == 1; }));
    EXPECT_EQ(KVRObject::GetObjectByLocalUniqueID(P("x")), nullptr);
}

TEST_F(Placement, ACrateThatCannotBeReplacedIsShown) {
    PlaceCrate("x");
    Queue("x", 12);
    manager.Update(0.0f);
    // The job succeeds; the component's files vanish before its completion is handled.
    ASSERT_TRUE(PumpUntil([&] { return scheduler.GetCompletionCount() > 0; }));
    fs::remove(DownloadFolder() / "Oak Chair Mesh");
    KVRCore::ClearCheckedAssets();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpUntil([&] { return completed.size() == 1; }));
    EXPECT_EQ(Failures(), std::vector<std::string>{"APP_NOTIF_DOWNLOAD_FAILED"});
    EXPECT_NE(KVRObject::GetObjectByLocalUniqueID(P("x")), nullptr);
}

TEST_F(Placement, ACrateStillBeingInsertedContinuesTheInsertion) {
    auto* crate = new KVRCrate(15531, P("held"));  // on the mouse: no parent, the insertion holds it
    KVRMsgObject insert(crate);
    Pyx::EventSystem::GetSingleton()->SendEvent(insert, Pyx::EventScheduleImmediate, nullptr, nullptr, nullptr);
    EXPECT_EQ(manager.GetInsertObject(), crate);
    Queue("held", 12);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpUntil([&] { return completed.size() == 1; }));
    KVRObject* component = inserted.Get();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(KVRDynamicCast<KVRComponentObject>(component)->GetComponentID(), 12);
    EXPECT_EQ(component->GetParent(), nullptr);
    EXPECT_EQ(manager.GetInsertObject(), component);
    crate->ReleaseReference();
    // The insert object is checked on each use: once gone it is null.
    component->ReleaseReference();
    inserted.Set(nullptr);
    EXPECT_EQ(manager.GetInsertObject(), nullptr);
}

TEST_F(Placement, ALoadingHomeCancelsTheDownload) {
    web.SetHandler([&](const RecordedRequest& r) {
        LoopbackReply reply = catalogue.Answer(r, Base());
        if (r.path.rfind("/files/", 0) == 0) {
            reply.chunkSize = 2;
            reply.stall = true;
        }
        return reply;
    });
    PlaceCrate("x");
    Queue("x", 12);
    Queue("y", 7);
    manager.Update(0.0f);
    ASSERT_TRUE(web.WaitForRequests(2));
    KVRMsgLoadHomeStarted load(3);
    Pyx::EventSystem::GetSingleton()->SendEvent(load, Pyx::EventScheduleImmediate, nullptr, nullptr, nullptr);
    EXPECT_TRUE(manager.GetQueue().empty());
    ASSERT_TRUE(Settle(30));
    EXPECT_EQ(Failures(), std::vector<std::string>{"APP_NOTIF_DOWNLOAD_FAILED"});
    EXPECT_NE(KVRObject::GetObjectByLocalUniqueID(P("x")), nullptr);
}

TEST_F(Placement, CratesStandingInForAReplacementOrSavedData) {
    PlaceCrate("first");
    Queue("first", 12);
    ASSERT_TRUE(Settle());  // component 12 is now on the computer
    KVRObject* root = world.GetRootObject();

    // A crate that stands in for the replacement of a flipped component.
    KVRComponentObject* old = ComponentAt("Crate first");
    ASSERT_NE(old, nullptr);
    old->Flip(true);
    auto* wall = new KVRObject(P("wall"));
    wall->AddType(KVRObject::LogicalWallType);
    root->AttachObject(wall, P(""));
    wall->ReleaseReference();
    auto* crate = new KVRCrate(15530, P("alt"));
    crate->SetAlternateObject(old);
    crate->SetObjectDisplayName(P("Alternate"));
    crate->GetParticle()->SetPosition({1, 2, 3});
    wall->AttachObject(crate, P("Opening"));
    crate->ReleaseReference();
    world.GetSelection()->AddSelection(crate);
    EXPECT_TRUE(manager.ReplaceCrate(P("alt"), 12));
    EXPECT_EQ(KVRObject::GetObjectByLocalUniqueID(P("alt")), nullptr);
    ASSERT_EQ(wall->GetChildren().size(), 1u);
    auto* replacement = KVRDynamicCast<KVRComponentObject>(wall->GetChildren()[0]);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(N(replacement->GetAttachmentName()), "Opening");
    EXPECT_EQ(N(replacement->GetObjectDisplayName()), "Alternate");
    EXPECT_EQ(replacement->GetParticle()->GetPosition().z, 3.0f);
    EXPECT_EQ(replacement->GetLogicalWall(), wall);
    EXPECT_EQ(replacement->GetReplacedObject(), old);
    EXPECT_TRUE(replacement->IsFlipped());
    EXPECT_EQ(world.GetSelection()->GetSelected(), std::vector<KVRObject*>{replacement});
    EXPECT_EQ(undo.GetCheckPointCount(), 1u);

    // A crate whose replacement object is rebuilt from saved data.
    auto* saved = new KVRCrate(15531, P("saved"));
    saved->SetReplacementObject(old);
    saved->SetSavedData(P("Object { Component = 12; }"));
    saved->SetObjectDisplayName(P("Rebuilt"));
    root->AttachObject(saved, P(""));
    saved->ReleaseReference();
    EXPECT_TRUE(manager.ReplaceCrate(P("saved"), 12));
    EXPECT_EQ(KVRObject::GetObjectByLocalUniqueID(P("saved")), nullptr);
    KVRComponentObject* rebuilt = ComponentAt("Rebuilt");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(N(rebuilt->GetRebuiltFrom()), "Object { Component = 12; }");

    // A request whose crate is gone changes nothing.
    EXPECT_TRUE(manager.ReplaceCrate(P("nothing"), 12));
}

// What the user made of a crate while it waited (the level it was placed on, a turn, a
// flip, its group, a material and a component in its slots) is the component's once it
// replaces the crate, and the crate's id names the component from then on.
TEST_F(Placement, WhatTheUserMadeOfACrateGoesToItsComponent) {
    KVRObject* root = world.GetRootObject();
    KVRObjectGroup group;
    root->SetSnappedObjectGroup(&group);
    KVRCrate* crate = PlaceCrate("made", {1, 0, 1});
    group.Add(crate);
    crate->SetLevelNumber(1);
    crate->GetParticle()->SetOrientation(Pyx::Quaternion::FromYaw(1.0f));
    crate->Flip(true);
    ASSERT_TRUE(crate->SetServiceValue(P("made"), KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE, P("Seat"), P("42")));
    ASSERT_TRUE(crate->SetServiceValue(P("made"), KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE, P("Lamp"), P("7")));
    KVRObject* lamp = crate->GetComponent(P("Lamp"));
    ASSERT_NE(lamp, nullptr);
    world.GetSelection()->AddSelection(crate);
    EXPECT_EQ(N(manager.GetReplacement(P("made"))), "");

    Queue("made", 12);
    ASSERT_TRUE(Settle());
    KVRComponentObject* chair = ComponentAt("Crate made");
    ASSERT_NE(chair, nullptr);
    EXPECT_EQ(chair->GetLevelNumber(), 1);
    EXPECT_NEAR(chair->GetParticle()->GetOrientation().y, Pyx::Quaternion::FromYaw(1.0f).y, 1e-6);
    EXPECT_TRUE(chair->IsFlipped());
    EXPECT_EQ(N(chair->GetMaterialSlotValue(P("Seat"))), "42");
    EXPECT_EQ(chair->GetComponent(P("Lamp")), lamp);
    EXPECT_EQ(lamp->GetParent(), chair);
    const auto members = group.GetObjects();
    EXPECT_NE(std::find(members.begin(), members.end(), chair), members.end());
    EXPECT_EQ(world.GetSelection()->GetSelected(), std::vector<KVRObject*>{chair});
    EXPECT_EQ(N(manager.GetReplacement(P("made"))), N(chair->GetLocalUniqueID()));
    root->SetSnappedObjectGroup(nullptr);
}

// A crate the user is dragging when its component arrives (the drag not let go, so no step
// holds the move yet): the drag's step, made when it is let go, holds the component's move,
// and undoing it takes the component back to where the drag began (the crate's spot, not
// the spot the drag had reached when the component came); the crate never comes back.
TEST_F(Placement, TheSwapDuringADragIsUndoneWithTheDrag) {
    KVRObject* root = world.GetRootObject();
    undo.ResetUndoLevels();  // the history starts with the empty home
    KVRCrate* crate = PlaceCrate("dragged", {2, 0, 3});
    undo.CheckPoint();
    ASSERT_EQ(undo.GetUndoLevelCount(), 1u);
    crate->GetParticle()->SetPosition({4, 0, 3});
    ASSERT_TRUE(undo.HasChangesNotCheckedIn());

    Queue("dragged", 12);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpUntil([&] { return completed.size() == 1; }));
    KVRComponentObject* chair = ComponentAt("Crate dragged");
    ASSERT_NE(chair, nullptr);
    EXPECT_NEAR(chair->GetParticle()->GetGlobalPosition().x, 4.0f, 1e-5);
    EXPECT_EQ(undo.GetUndoLevelCount(), 1u);
    chair->GetParticle()->SetPosition({5, 0, 3});
    undo.CheckPoint();  // the drag let go
    ASSERT_EQ(undo.GetUndoLevelCount(), 2u);

    ASSERT_TRUE(undo.Undo());
    ASSERT_EQ(root->GetChildren().size(), 1u);
    EXPECT_EQ(root->GetChildren()[0], chair);
    const Pyx::Vector3 at = root->GetChildren()[0]->GetParticle()->GetGlobalPosition();
    EXPECT_NEAR(at.x, 2.0f, 1e-5) << "where the drag began";
    EXPECT_NEAR(at.z, 3.0f, 1e-5);
    ASSERT_TRUE(undo.Undo());
    EXPECT_TRUE(root->GetChildren().empty()) << "the placing undone";
}

TEST_F(Placement, DestroyCrateRemovesOnlyCrates) {
    PlaceCrate("c");
    auto* plain = new KVRObject(P("plain"));
    world.GetRootObject()->AttachObject(plain, P(""));
    plain->ReleaseReference();
    manager.DestroyCrate(P("plain"));
    manager.DestroyCrate(P("nothing"));
    EXPECT_NE(KVRObject::GetObjectByLocalUniqueID(P("plain")), nullptr);
    manager.DestroyCrate(P("c"));
    EXPECT_EQ(KVRObject::GetObjectByLocalUniqueID(P("c")), nullptr);
}

// The home files' download of a loaded home's missing assets goes through the main
// task's host as an asset download job; the manager leaves its completion alone.
TEST_F(Placement, AHomesMissingAssetsComeThroughTheTaskHost) {
    KVRHomeManagerTaskHost host;
    EXPECT_EQ(host.StartMissingAssetsDownload(P("home"), {{12, AssetClassComponent}}, {}), nullptr);  // no manager yet
    task.Use(&manager, &scheduler);
    KVRTransportJob* job =
        host.StartMissingAssetsDownload(P("home"), {{12, AssetClassComponent}, {7, AssetClassComponent}}, {});
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !events.Kinds("completed").empty(); }));
    EXPECT_TRUE(events.events.back().success);
    EXPECT_EQ(events.events.back().job, "DownloadMissingAssetsLoadHome") << "the name its listeners know it by";
    host.DeleteMissingAssetsJob(job);
    task.Use(nullptr, nullptr);
    EXPECT_TRUE(KVRCore::IsAssetComplete(12, AssetClassComponent, &group));
    EXPECT_TRUE(KVRCore::IsAssetComplete(7, AssetClassComponent, &group));
    EXPECT_TRUE(Failures().empty());
}

// A home whose component is not on the disk: the load asks for the download, the task
// host fetches it from the web service, and the home loads once the component is in.
// A component the service does not have fails the download: the user hears of it once,
// nothing is loaded and nothing asks for the download again.
TEST_F(Placement, AHomesMissingComponentIsDownloadedAndThenTheHomeLoads) {
    task.Use(&manager, &scheduler);
    KVRHomeManagerTaskHost host;
    KVRHomeManager homes(&host);
    int requests = 0;
    struct Counter {
        int* count;
        void On(const Pyx::PString&, Pyx::EventMsgBase*) { ++*count; }
    } counter{&requests};
    const Pyx::EventCallBackExternal counting(new Pyx::EventCallCppP<Counter>(P("Counter"), &counter, &Counter::On));
    Pyx::EventSystem::GetSingleton()->ExpressInterest(KVRAppMsg::RequestDownloadMissingAssetsLoadHome, counting, true);

    const struct {
        int32_t asset;
        bool loads;
    } cases[] = {{12, true}, {424242, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset);
        const fs::path file = dir / ("Home " + std::to_string(c.asset) + ".home");
        velmora::testing::WriteFile(file, "version 1.00\nHome\n{\n    Format = 1;\n"
                                          "    Info = \"Small\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\";\n"
                                          "    InfoBytes = 0, 0, 0, 0, 0, 0;\n    SaveFlags = 0;\n    Restriction = 0;\n"
                                          "    Lightmapped = 0;\n    Object\n    {\n        ID = \"Obj-1\";\n"
                                          "        Asset = " + std::to_string(c.asset) + ";\n        Position = 1, 0, 2;\n    }\n}\n");
        world.GetHome()->NewHome();
        world.GetHome()->SetAssetCheck([&](int32_t id) { return KVRCore::IsAssetComplete(id, AssetClassComponent, &group); });
        core.ClearNotifications();
        requests = 0;
        ASSERT_EQ(homes.LoadHome(P(file.string()), false, P("")), KVRHomeLoad::PartsMissing) << "the component is missing";
        events.Pump();
        EXPECT_EQ(requests, 1);

        const std::size_t before = events.Kinds("completed").size();
        homes.DownloadMissingAssetsLoadHome(P(file.string()));
        ASSERT_TRUE(PumpUntil([&] { return events.Kinds("completed").size() > before; }));
        for (int i = 0; i < 5; ++i) events.Pump();

        EXPECT_EQ(KVRCore::IsAssetComplete(c.asset, AssetClassComponent, &group), c.loads);
        EXPECT_EQ(world.GetHome()->GetObjectCount(), 1u);
        // The load after the download tells the user; a failed download tells only that.
        EXPECT_EQ(Failures(), std::vector<std::string>{c.loads ? "APP_NOTIF_HOME_LOADED" : "APP_ERROR_ERROR216"});
        EXPECT_EQ(requests, 1) << "no second request for the download";
    }
    Pyx::EventSystem::GetSingleton()->RevokeInterest(KVRAppMsg::RequestDownloadMissingAssetsLoadHome, counting);
    task.Use(nullptr, nullptr);
}

// A crate of a home's record that is rebuilt from its saved data (it stands in for another
// object's replacement) gives way as a plain crate does: the record follows the rebuilt
// component, which a save writes in the record's place, under the record's id, once.
TEST_F(Placement, ACrateOfARecordRebuiltFromSavedDataKeepsItsRecord) {
    const fs::path file = dir / "Records.home";
    velmora::testing::WriteFile(file, "version 1.00\nHome\n{\n    Format = 1;\n"
                                      "    Info = \"Records\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\";\n"
                                      "    InfoBytes = 0, 0, 0, 0, 0, 0;\n    SaveFlags = 0;\n    Restriction = 0;\n"
                                      "    Lightmapped = 0;\n"
                                      "    Object { ID = \"waiting\"; Asset = 12; Position = 1, 0, 2; }\n"
                                      "    Object { ID = \"wall\"; Asset = 2; Position = 0, 0, 0; Room = 1; }\n}\n");
    KVRHome* home = world.GetHome();
    ASSERT_EQ(home->LoadHome(P(file.string()), false, false, P("")), KVRHomeFile::LoadOk);
    auto* crate = KVRDynamicCast<KVRCrate>(home->ReachObject(std::size_t{0}));
    ASSERT_NE(crate, nullptr) << "the record's component is missing: a crate stands for it";
    KVRObject* wall = home->ReachObject(std::size_t{1});
    ASSERT_NE(wall, nullptr);
    crate->SetReplacementObject(wall);
    crate->SetSavedData(P("Object { Component = 12; }"));

    Queue("waiting", 12);
    ASSERT_TRUE(Settle());
    KVRObject* rebuilt = KVRObject::GetObjectByLocalUniqueID(manager.GetReplacement(P("waiting")));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetComponentID(), 12);
    EXPECT_EQ(home->RecordOf(rebuilt), 0) << "the record follows the rebuilt component";
    const std::vector<KVRHomeObject> saved = home->GetSavedObjects();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(N(Pyx::PString(std::u16string_view(saved[0].id))), "waiting");
    EXPECT_EQ(saved[0].assetId, 12);
    EXPECT_EQ(N(Pyx::PString(std::u16string_view(saved[1].id))), "wall");
    EXPECT_EQ(home->GetSavedObjectCount(), 2u);
}

}  // namespace
