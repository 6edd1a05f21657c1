#include "interface/InterfaceComponentVerbs.h"
#include "interface/InterfaceMessages.h"

#include <algorithm>
#include <vector>

#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRDownloadManager.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRService.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace velmora::ui {

namespace {

using Pyx::PString;

// What the download manager notes when a download fails.
constexpr std::u16string_view kDownloadFailed = u"APP_NOTIF_DOWNLOAD_FAILED";

// Whether a download failure noted since `since` is the placeholder `crateId`'s own. Not
// while its request still waits in the download queue or belongs to the running download
// (the failure is another download's: one a load cancelled, say), nor once the crate gave
// way to its component (what completed is on its way).
bool PlaceholderDownloadFailed(Player& player, const Marks& since, const PString& crateId) {
    if (!player.NotedSince(since, kDownloadFailed)) return false;
    KVRTask* task = GetTask();
    const KVRDownloadManager* downloads = task ? task->GetDownloadManager() : nullptr;
    if (!downloads) return true;
    if (downloads->GetReplacement(crateId).Length()) return false;
    const auto asks = [&crateId](const KVRDownloadManager::QueuedAsset& asset) {
        return std::any_of(asset.requests.begin(), asset.requests.end(),
                           [&crateId](const KVRDownloadManager::AssetRequest& r) { return r.objectId == crateId; });
    };
    const std::vector<KVRDownloadManager::QueuedAsset>& queue = downloads->GetQueue();
    if (std::any_of(queue.begin(), queue.end(), asks)) return false;
    return !(downloads->IsAnyJobActive() && asks(downloads->GetCurrentAsset()));
}

// What an object's component slot holds, in words.
std::string SlotHolds(KVRObject* owner, const PString& slot) {
    KVRObject* held = owner ? owner->GetComponent(slot) : nullptr;
    const std::string where = "slot " + Text(slot) + " of " + (owner ? Text(owner->GetLocalUniqueID()) : "?");
    if (!held) return where + " is empty";
    if (auto* crate = KVRDynamicCast<KVRCrate>(held))
        return where + " holds a crate waiting for component " + std::to_string(crate->GetWaitingComponentID());
    return where + " holds component " + std::to_string(held->GetComponentID());
}

// The first phase of wait-download: the missing parts of a loaded home.
StepResult AwaitHome(Player& player, const SessionStep& step, float seconds) {
    if (player.NotedSince(player.state.download, u"APP_ERROR_ERROR216"))
        return player.Fail("the download of the home's missing parts failed: " + player.WhySince(player.state.download));
    KVRHome* home = CurrentHome();
    // The core assets the load asked for again (the crates its missing parts stand in with)
    // come with the parts.
    const bool complete = home && home->GetMissingAssets().empty() && home->GetMissingFiles().GetCount() == 0 &&
                          !GetTask()->AreCoreAssetsArriving();
    const StepResult waited = player.Wait(step, seconds, complete, "download of the home's missing parts");
    if (waited != StepResult::Done) return waited;
    player.Report("the home's missing parts are downloaded; the home is complete (" +
                  Count(HomeObjectCount(), "object") + ")");
    player.state.awaitingHome = false;
    player.clock.started = false;
    return StepResult::Done;
}

// The second: the slot's crate gives way to the component once its files are in.
StepResult AwaitSlot(Player& player, const SessionStep& step, float seconds) {
    SessionState& state = player.state;
    KVRObject* owner = PlacedObject(state.slotOwner);
    KVRObject* held = owner ? owner->GetComponent(state.slot) : nullptr;
    const bool swapped = !held || !held->IsType(KVRObject::CrateType);
    if (!swapped && PlaceholderDownloadFailed(player, state.download, held->GetLocalUniqueID()))
        return player.Fail("the download of the component for slot " + Text(state.slot) +
                           " failed: " + player.WhySince(state.download));
    const StepResult waited = player.Wait(step, seconds, swapped, "component in slot " + Text(state.slot));
    if (waited != StepResult::Done) return waited;
    player.Report(SlotHolds(owner, state.slot));
    state.slotOwner = PString(u"");
    player.clock.started = false;
    return StepResult::Done;
}

// What the crate of the last insertion became once its download completed: ": the crate
// obj-1 became Oak Chair (obj-2)" (the newest object of that component in the world), or
// nothing when the crate is still there or nothing replaced it.
std::string BecameWords(const SessionState& state) {
    if (state.crateId.Length() == 0) return "";
    KVRObject* crate = KVRObject::GetObjectByLocalUniqueID(state.crateId);
    if (crate && crate->IsType(KVRObject::CrateType) && crate->GetParent()) return "";
    KVRWorldManager* world = CurrentWorld();
    if (!world) return "";
    const std::vector<KVRObject*>& placed = world->GetRootObject()->GetChildren();
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        KVRObject* object = *it;
        if (object->IsType(KVRObject::CrateType) || object->GetComponentID() != state.crateComponent) continue;
        std::string words = ObjectWords(object);
        const std::string id = Text(object->GetLocalUniqueID());
        if (words.find(id) == std::string::npos) words += " (" + id + ")";
        return ": the crate " + Text(state.crateId) + " became " + words;
    }
    return "";
}

}  // namespace

StepResult PlayInsert(Player& player, const SessionStep& step, float) {
    SessionState& state = player.state;
    KVRDraggingInterface* dragging = DraggingInterface();
    if (!dragging) return player.Fail("insert: the home model has no dragging interface");
    KVRTask* task = GetTask();
    const std::string refused = "insert " + std::to_string(step.component) + " refused: ";
    // The crates come with the core assets: an insert that needs them while the program asks
    // for them again waits for that download, then inserts (unless it ended without them).
    constexpr const char* kPlaceholders =
        "(The placeholders come with the core assets, which the program downloads when it starts and asks for "
        "again when it gave up waiting for them.)";
    const bool first = player.clock.Start();
    if (!first) {
        if (task->AreCoreAssetsArriving()) return StepResult::Waiting;
        if (const std::string cause = task->CoreAssetsCause(); !cause.empty())
            return player.Fail(refused + Sentences(WithCause(UserText(u"APP_ERROR_ERROR101"), cause), kPlaceholders));
    }
    const Marks marks = player.Mark();
    const Pyx::Vector3 at{step.position[0], step.position[1], step.position[2]};
    task->InsertComponent(step.component, false, false, step.componentType, step.room, at,
                          PString(std::u16string_view(step.name)), false, 0.0);
    KVRObject* object = dragging->GetCarriedObject();
    if (!object && first && task->AreCoreAssetsArriving()) return StepResult::Waiting;
    if (!object) {
        // The crates are downloaded at start-up: why they are missing lies there.
        const std::string startUp =
            player.NotedSince(player.StepMarks(), u"APP_ERROR_ERROR101") ? player.StartUpCause() : std::string();
        std::string why = player.Why(startUp);
        if (!startUp.empty() && why.ends_with(WithCause({}, startUp))) why = Sentences(why, kPlaceholders);
        return player.Fail(refused + why);
    }
    state.NoteInserted(object->GetLocalUniqueID(), step.component, KVRDynamicCast<KVRCrate>(object) != nullptr, marks);
    // The user lets go of the object where the session says.
    object->GetParticle()->SetPosition(at);
    if (!dragging->Drop())
        return player.Fail("insert " + std::to_string(step.component) + ": the object could not be placed");
    player.Report("inserted component " + std::to_string(step.component) + " as " + Text(state.insertedId) +
                  (state.awaitingDownload ? " (a crate: its files are missing and are being downloaded)" : ""));
    return StepResult::Done;
}

StepResult PlaySetSlot(Player& player, const SessionStep& step, float) {
    // As the user's choice for an object's component slot: through the program's service
    // provider manager, which puts a crate there while the files are missing.
    KVRCore* core = GetCore();
    KVRServiceProviderManager* services = core ? core->GetServiceProviderManager() : nullptr;
    const std::string& named = step.texts[0];
    const std::string& slotName = step.texts[1];
    const std::string component = std::to_string(step.integers[0]);
    // "last" names the object the session inserted last; a crate that gave way to its
    // component names the component.
    const bool last = named == "last";
    PString owner = last ? player.state.insertedId : P(named);
    const PString slot = P(slotName);
    KVRObject* object = PlacedObject(owner);
    if (last && object) player.state.insertedId = owner;
    const Marks marks = player.Mark();
    if (!object) {
        const std::string which = last ? "the object inserted last (" + Text(owner) + ")" : "the object " + named;
        return player.Fail("set-slot: " + which +
                           (KVRObject::GetObjectByLocalUniqueID(owner)
                                ? " is no longer in the home (deleted, undone or replaced by a new home)"
                                : " does not exist (last names the object inserted last)"));
    }
    if (!services) return player.Fail("set-slot: there is no service provider manager");
    // What the slot takes is in the records of the object's component and of the component
    // offered, whether or not their files are here yet (a crate's component's come from the
    // catalogue): a slot the object lacks, or a component it does not take, is refused now.
    if (object->IsType(KVRObject::ComponentType) || object->IsType(KVRObject::CrateType)) {
        const std::string refused = "set-slot: component " + component + " refused in slot " + slotName + ": ";
        const std::string owned = std::to_string(ComponentOf(object));
        switch (CheckComponentSlot(core->GetLocalQueryGroup(), ComponentOf(object), slot, step.integers[0])) {
            case KVRSlotCheck::Takes: break;
            // The catalogue is asked beside the program, which goes on: the check again next frame.
            case KVRSlotCheck::Pending: return StepResult::Waiting;
            case KVRSlotCheck::NoSuchSlot:
                return player.Fail(refused + ObjectAndCrateWords(object) + " has no component slot " + slotName +
                                   " (component " + owned + " has none of that name)");
            case KVRSlotCheck::DoesNotTake:
                return player.Fail(refused + "the slot " + slotName + " of " + ObjectAndCrateWords(object) +
                                   " does not take component " + component);
            case KVRSlotCheck::ComponentUnknown:
                return player.Fail(refused + "the slots of component " + owned +
                                   " cannot be checked: its records are neither in the asset database nor to be had "
                                   "from the web service: " + KVRSlotCheckCause(ComponentOf(object), step.integers[0], false));
            case KVRSlotCheck::AssetUnknown:
                return player.Fail(refused + "component " + component +
                                   " cannot be checked: its records are neither in the asset database nor to be had "
                                   "from the web service: " + KVRSlotCheckCause(ComponentOf(object), step.integers[0], false));
        }
    }
    if (!services->SetServiceValue(owner, KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE, slot, P(component))) {
        // The home model keeps out a component whose asset types the slot does not take.
        if (object->IsType(KVRObject::ComponentType) &&
            !ComponentFitsSlot(core->GetLocalQueryGroup(), object->GetComponentID(), slot, step.integers[0]))
            return player.Fail("set-slot: component " + component + " refused in slot " + slotName + ": the slot " +
                               slotName + " of " + ObjectWords(object) + " does not take component " + component);
        return player.Fail("set-slot: component " + component + " refused in slot " + slotName + ": " + player.Why());
    }
    KVRObject* held = object->GetComponent(slot);
    if (held && held->IsType(KVRObject::CrateType)) {
        player.state.slotOwner = owner;
        player.state.slot = slot;
        player.state.download = marks;
    }
    player.Report(SlotHolds(object, slot));
    return StepResult::Done;
}

StepResult PlayWaitDownload(Player& player, const SessionStep& step, float seconds) {
    SessionState& state = player.state;
    if (!state.awaitingHome && state.slotOwner.Length() == 0 && !state.awaitingDownload) {
        player.Report("nothing to wait for: no inserted component, slot or loaded home is waiting for a download");
        return StepResult::Done;
    }
    if (state.awaitingHome) {
        const StepResult home = AwaitHome(player, step, seconds);
        if (home != StepResult::Done) return home;
    }
    if (state.slotOwner.Length()) {
        const StepResult slot = AwaitSlot(player, step, seconds);
        if (slot != StepResult::Done) return slot;
    }
    const bool done = !state.awaitingDownload || state.downloadCompleted;
    const std::string component = std::to_string(state.crateComponent);
    if (!done && PlaceholderDownloadFailed(player, state.download, state.crateId))
        return player.Fail("the download of component " + component + " failed: " + player.WhySince(state.download));
    const StepResult waited = player.Wait(step, seconds, done, "download of component " + component);
    if (waited != StepResult::Done) return waited;
    if (state.awaitingDownload) {
        player.Report("download of component " + component + " completed" + BecameWords(state));
        // A product a link opened: what its download did to the records already here.
        if (!state.recordVersions.empty()) player.Report(NewerRecords(state.recordVersions));
    }
    state.awaitingDownload = false;
    state.recordVersions.clear();
    return StepResult::Done;
}

}  // namespace velmora::ui
