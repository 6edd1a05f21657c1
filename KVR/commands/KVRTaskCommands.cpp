// The main task's commands on the home: inserting components and rooms, tools,
// selection, flipping and levels, and the small operations of the user interface.
#include <cstdint>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRMainWindow.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCoreManagers.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRInfo.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

// Objects are carried into the home by the coordinator's dragging interface.
bool HasDraggingInterface(KVRCore* core) {
    // InsertComponent and MergeRoom ask this before they create anything, so no object is made
    // that could not be carried. The coordinator may be null, and it may also lack this manager;
    // both count as no.
    KVRBehaviorCoordinator* behaviors = core->GetBehaviorCoordinator();
    return behaviors && behaviors->GetManager(KVRDraggingInterface::Name);
}

using Pyx::PString;

// The client is looked up on the first call and kept for later ones, so nothing is asked of the
// log during static initialisation.
Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRTask");
    return client;
}

constexpr float kNotificationSeconds = 10.0f;
// Compared with "greater than": a scene of exactly 50000 elements still takes an insert, one of
// 50001 does not.
constexpr uint32_t kMaxSceneElements = 50000;
// Compared with "at least": with 79 rooms one more is accepted, with 80 it is refused.
constexpr uint32_t kMaxRooms = 80;
constexpr int32_t kCursorDrag = 2;
constexpr int32_t kRoofSurfaceRule = 10;

// Crates that stand in for components whose files are missing.
constexpr int32_t kCrateType0 = 15531;
constexpr int32_t kCrateType4 = 15530;
constexpr int32_t kCrateOther = 3328;

// One row ties a tool's id to its state text and its cursor number. Both conversions and
// SetToolState search these rows, so a tool without a row cannot be chosen by text and sets no
// cursor.
struct ToolEntry {
    ToolIDs id;
    const char16_t* text;
    int32_t cursor;
};

// Move has to stay the first row: ConvertToolIDToToolStateString falls back to row 0, while the
// opposite conversion names ToolMove outright, and the two fallbacks should agree.
constexpr ToolEntry kTools[] = {
    {ToolMove, u"Move", 1},           {ToolRotate, u"Rotate", 3},         {ToolInteract, u"Interact", 5},
    {ToolRuler, u"Ruler", 6},         {ToolProtractor, u"Protractor", 8}, {ToolEyedropper, u"Eyedropper", 12},
    {ToolPaintbrush, u"Paintbrush", 10}, {ToolWrench, u"Wrench", 17},
};

// Without a core the message is dropped silently, so callers need no check of their own.
void Warn(const char16_t* key) {
    if (KVRCore* core = GetCore()) core->SendWarningNotification(PString(key), kNotificationSeconds);
}

void Error(const char16_t* key) {
    if (KVRCore* core = GetCore()) core->SendErrorNotification(PString(key), kNotificationSeconds);
}

// The lock manager, when the program made one (without one nothing is locked).
KVRVisibilityAndEditingLockManager* Locks() {
    KVRCore* core = GetCore();
    return core ? core->GetVisibilityAndEditingLockManager() : nullptr;
}

bool EditingLocked(int32_t classification) {
    KVRVisibilityAndEditingLockManager* locks = Locks();
    return locks && locks->IsEditingLockSet(classification);
}

// The camera modes in which rooms may be placed. InsertComponent and MergeRoom both refuse a room
// in any other mode.
bool RoomCameraMode(int32_t mode) { return mode == 1 || mode == 2; }

// Shows the wait cursor while an insertion runs and puts the cursor that was asked for
// before back on every way out, unless the insertion handed the object on (Finish).
class WaitCursor {
public:
    // The earlier cursor is read in the initialiser list, before Set replaces the requested
    // cursor; read afterwards it would be the wait cursor itself. A null input makes the whole
    // object do nothing.
    explicit WaitCursor(KVRInput* input) : input_(input), previous_(input ? input->GetRequestedCursor() : 0) {
        Set(KVRInput::CursorWait);
        if (input_) input_->UpdateCursor();
    }
    ~WaitCursor() {
        // When no cursor had been requested the default one is set, so the wait cursor does not
        // stay behind.
        if (!finished_) Set(previous_ == KVRInput::CursorNone ? KVRInput::CursorDefault : previous_);
    }
    // A copy would restore the cursor a second time from its own destructor, even after Finish was
    // called on the original.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void Set(int32_t cursor) {
        if (input_) input_->SetCursor(cursor, true);
    }
    void Finish() { finished_ = true; }

private:
    KVRInput* input_;
    int32_t previous_;
    bool finished_ = false;
};

// The steps an inserted component and a merged room share once the object exists: the
// loading list, the editing lock, the room's walls and the hand-over to the dragging
// interface. The caller's reference is released by the caller's AutoReference either way.
void HandOver(KVRObject* object, bool isRoom, int32_t cameraMode, WaitCursor& cursor, const PString* displayName) {
    // Done ahead of the lock check, so the loading list is emptied for a refused object too.
    KVRObject::RemoveAllFromLoadingList();
    if (EditingLocked(object->GetClassification())) {
        if (isRoom) {
            // A refused room may already hang under a parent. It is taken out there, as the caller
            // giving up its own reference would not remove it from the parent.
            if (KVRObject* parent = object->GetParent()) parent->DetachObject(object);
            Warn(RoomCameraMode(cameraMode) ? u"APP_WARN_EDITING_LOCKS_ACTIVE"
                                            : u"APP_WARN_CANNOT_PLACE_ROOMS_CAMERA_MODE");
        } else {
            Warn(u"APP_WARN_EDITING_LOCKS_ACTIVE");
        }
        // Finish has not been called on this path, so the caller's WaitCursor puts the earlier
        // cursor back.
        return;
    }
    if (isRoom)
        if (auto* room = dynamic_cast<KVRRoomObject*>(object)) {
            // Toggle 1 decides whether the new room shows its walls; without a lock manager they
            // are shown. The cast guards this step because isRoom is only the caller's word about
            // the object.
            KVRVisibilityAndEditingLockManager* locks = Locks();
            room->SetWallsDualStateVisibility(locks ? locks->GetVisibilityDualStateToggle(1) : true);
        }
    cursor.Set(KVRInput::CursorWait);
    KVRMsgObject payload(object);
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    // Sent immediately, so the object is taken up while the caller still holds its reference, and
    // before the drag cursor is set below.
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
    cursor.Set(kCursorDrag);
    // Without this the WaitCursor's destructor would replace the drag cursor with the earlier one
    // as soon as the caller returns.
    cursor.Finish();
    // MergeRoom passes null here, which leaves the room's name as it is.
    if (displayName) object->SetObjectDisplayName(*displayName);
}

// The crate that stands in for a component of `componentType`, or null.
KVRObject* CreateCrate(KVRCore& core, int32_t componentType) {
    // Type 0 tries 15531 and type 4 tries 15530, each falling back to 3328. Any other type starts
    // at 3328, and the test below keeps that one from being tried twice. The caller takes over the
    // reference of the crate returned.
    const int32_t first = componentType == 0 ? kCrateType0 : componentType == 4 ? kCrateType4 : kCrateOther;
    KVRObject* created = nullptr;
    if (core.CreateComponentObject(first, true, false, created) == 0 && created) return created;
    if (first != kCrateOther && core.CreateComponentObject(kCrateOther, true, false, created) == 0 && created)
        return created;
    return nullptr;
}

}  // namespace

// Limits, camera mode and level are checked first; then CheckAsset decides between the component
// itself and a crate in its place, and both end in HandOver. On return the object is being
// carried, not yet dropped. The position, the three flags and the value reach only a crate; a
// component whose assets are present is created from its number alone and then given the display
// name.
void KVRTask::InsertComponent(int32_t componentNumber, bool flagA, bool flagB, int32_t componentType, bool isRoom,
                              const Pyx::Vector3& position, const PString& displayName, bool flagC, double value) {
    KVRCore* core = GetCore();
    KVRWorldManager* world = CurrentWorld();
    KVRHome* home = CurrentHome();
    if (!core || !world || !home) return;
    // The cache's full count is compared, so no number of elements wraps past the limit.
    if (Pyx::SafeElement::GetCache()->GetCount() > kMaxSceneElements) {
        Warn(u"APP_WARN_TOO_MANY_ASSETS_IN_SCENE");
        return;
    }
    const int32_t cameraMode = world->GetCamera().GetCameraMode();
    if (!HasDraggingInterface(core)) return;

    // Made after the checks above, so those returns never touch the cursor. From here on each
    // return restores it unless HandOver finished it.
    WaitCursor cursor(input);
    if (isRoom && !RoomCameraMode(cameraMode)) {
        Warn(u"APP_WARN_CANNOT_PLACE_ROOMS_CAMERA_MODE");
        return;
    }
    home->SetCancelLoadSave(false);
    // Types 8 and 9 are refused on any level but the ground level; for example type 8 is turned
    // away on level 1 where type 0 goes through.
    if (!home->IsGroundLevel() && (componentType == 8 || componentType == 9)) {
        Warn(u"APP_WARN_MUST_PLACE_ON_GROUND_LEVEL");
        return;
    }
    if (isRoom && home->GetRoomCount() >= kMaxRooms) {
        Warn(u"APP_WARN_TOO_MANY_ROOMS");
        return;
    }

    KVRInfoDynamicArray<KVRFileInfo> workList;
    Pyx::Array<AssetInfo> missing;
    const bool assetsPresent = KVRCore::CheckAsset(componentNumber, AssetClassComponent, -1, workList, missing,
                                                   core->GetLocalQueryGroup(), true, true);
    Pyx::AutoReference<KVRObject> object;  // the one reference made here, released on every way out
    if (assetsPresent) {
        KVRObject* created = nullptr;
        // A zero result with a null object is treated as a failure as well.
        if (core->CreateComponentObject(componentNumber, true, false, created) != 0 || !created) {
            // The object is not yet in the AutoReference, so a reference handed out by a failed
            // call must be released by hand.
            if (created) created->ReleaseReference();
            Error(u"APP_ERROR_ERROR103");
            return;
        }
        object.Attach(created);
    } else {
        // No room object exists whose classification could be asked, so the lock of classification
        // 0 is tested before a crate is made. HandOver later tests the crate's own classification.
        if (isRoom && EditingLocked(0)) {
            Warn(u"APP_WARN_EDITING_LOCKS_ACTIVE");
            return;
        }
        object.Attach(CreateCrate(*core, componentType));
        // The crates come with the core assets: when the start did not get them, they are
        // asked for again and the insert waits for them (the caller inserts once they came).
        if (!object && AskForCoreAssets()) {
            // This is logged but not shown to the user, unlike the failures below, because the
            // insert is expected to be repeated.
            Log()->OutputString(Pyx::LogClient::LevelError, u"InsertComponent - waiting for the core assets");
            return;
        }
        // Reached without an object only when no crate could be made and AskForCoreAssets answered
        // false, so there is nothing to wait for.
        if (!object) {
            Log()->OutputString(Pyx::LogClient::LevelError, u"InsertComponent - failed to create Crate");
            Error(u"APP_ERROR_ERROR101");
            return;
        }
        KVRCrate* crate = KVRDynamicCast<KVRCrate>(object.Get());
        if (!crate) {
            Log()->OutputString(Pyx::LogClient::LevelError, u"InsertComponent - failed to cast to Crate");
            Error(u"APP_ERROR_ERROR102");
            return;
        }
        // The crate keeps the placement values for the component it waits for and asks
        // for its download.
        crate->InitCrate(componentNumber, flagA, flagB, componentType, isRoom, position, flagC,
                         static_cast<float>(value));
        crate->SetObjectDisplayName(displayName);
    }

    // A locked object is left out because HandOver is about to refuse it, and the lock manager
    // must not be told of a roof item that never arrives. Crates are left out too.
    if (assetsPresent && !EditingLocked(object->GetClassification())) {
        auto* component = KVRDynamicCast<KVRComponentObject>(object.Get());
        // An object that is not a component yields an empty reference, so the single test of info
        // below covers both cases.
        const auto& info = component ? component->GetComponentInfo() : Pyx::AutoReference<KVRComponentInfo>();
        if (info && info->GetHorizontalSurfaceRuleID() == kRoofSurfaceRule && !home->IsRoofVisible()) {
            // This is a notice and not a refusal: the insert goes on to HandOver.
            Warn(u"APP_WARN_ROOF_SET_VISIBLE");
            if (KVRVisibilityAndEditingLockManager* locks = Locks()) locks->OnRoofItemAdded();
        }
    }
    HandOver(object.Get(), isRoom, cameraMode, cursor, &displayName);
}

// The room is built from the data passed in, so there is no asset check and no crate to fall back
// on: a failed creation ends in an error notification. The limit on scene elements is not applied
// here.
void KVRTask::MergeRoom(int32_t roomNumber, const Pyx::ConfigData& roomData) {
    KVRCore* core = GetCore();
    KVRWorldManager* world = CurrentWorld();
    KVRHome* home = CurrentHome();
    if (!core || !world || !home) return;
    if (!HasDraggingInterface(core)) return;
    WaitCursor cursor(input);
    const int32_t cameraMode = world->GetCamera().GetCameraMode();
    if (!RoomCameraMode(cameraMode)) {
        Warn(u"APP_WARN_CANNOT_PLACE_ROOMS_CAMERA_MODE");
        return;
    }
    home->SetCancelLoadSave(false);
    if (home->GetRoomCount() >= kMaxRooms) {
        Warn(u"APP_WARN_TOO_MANY_ROOMS");
        return;
    }
    KVRObject* created = nullptr;
    const int32_t result = core->CreateRoomObject(roomNumber, created, roomData);
    Pyx::AutoReference<KVRObject> room;
    // Attached before the result is looked at, so an object returned along with an error code is
    // released on the way out.
    room.Attach(created);
    if (result != 0 || !room) {
        Error(u"APP_ERROR_ERROR103");
        return;
    }
    // The object's own type decides whether the room steps of HandOver apply.
    HandOver(room.Get(), room->IsType(KVRObject::RoomType), cameraMode, cursor, nullptr);
}

// The text must match a row exactly, including case. Null or unknown text is logged and gives
// ToolMove, so callers always get a usable tool.
ToolIDs KVRTask::ConvertToolStateStringToToolID(const PString& stateText) {
    for (const ToolEntry& tool : kTools)
        if (!stateText.IsNull() && stateText.View() == tool.text) return tool.id;
    Log()->OutputString(Pyx::LogClient::LevelError, u"Invalid ToolState");
    return ToolMove;
}

// Takes a plain integer, so any number may arrive; one without a row gives "Move" and, unlike the
// conversion above, logs nothing.
PString KVRTask::ConvertToolIDToToolStateString(int32_t toolId) {
    for (const ToolEntry& tool : kTools)
        if (tool.id == toolId) return PString(tool.text);
    return PString(kTools[0].text);
}

void KVRTask::SetToolState(const PString& stateText) {
    // Unknown text therefore switches to Move rather than keeping the current tool. The event
    // below is sent even when the state stays the same.
    toolState = ConvertToolStateStringToToolID(stateText);
    for (const ToolEntry& tool : kTools)
        if (tool.id == toolState && input) input->SetCursor(tool.cursor, false);
    KVRAppMsgToolStateChanged payload(toolState);
    // Static, so the pointer stays valid however long the deferred event waits after this function
    // has returned.
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, nullptr, nullptr);
}

void KVRTask::DeleteSelectedObject() {
    KVRWorldManager* world = CurrentWorld();
    if (!world) return;
    // The instrument manager gets its turn only when the selection answers false, so one command
    // does not delete from both.
    if (!world->GetSelection()->UserDeleteSelectedObjects()) GetCore()->GetInstrumentManager()->RemoveSelectedObject();
}

// Works on the highlighted object alone, not on the whole selection.
void KVRTask::FlipSelectedObject() {
    KVRWorldManager* world = CurrentWorld();
    if (!world) return;
    auto* object = KVRDynamicCast<KVRComponentObject>(world->GetSelection()->GetHighlightedObject());
    if (!object || !object->CanFlip() || EditingLocked(object->GetClassification())) return;
    // Position and centre are taken before the flip, as both are needed afterwards to work out the
    // correction.
    const Pyx::Vector3 oldPosition = object->GetParticle()->GetGlobalPosition();
    const Pyx::Vector3 oldCentre = object->GetGlobalBoundingBoxCentre();
    const bool wasFlipped = object->IsFlipped();
    object->Flip(!wasFlipped);
    // If the flip did not take, there is nothing to correct and no undo step is made.
    if (object->IsFlipped() == wasFlipped) return;
    const Pyx::Vector3 newCentre = object->GetGlobalBoundingBoxCentre();
    if (newCentre.x != oldCentre.x || newCentre.y != oldCentre.y || newCentre.z != oldCentre.z) {
        // The box stays where it was: the object moves by the centre's shift, in the
        // parent's space.
        KVRObject* parent = object->GetParent();
        auto local = [&](const Pyx::Vector3& p) { return parent ? parent->GlobalToLocal(p) : p; };
        // Whole points are converted and then subtracted, because SetPosition works in the
        // parent's space, which may be turned or scaled. Without a parent, for x: position 5,
        // centre 6 before and 4 after the flip give 5 + (6 - 4) = 7, which brings the centre back
        // to 6.
        const Pyx::Vector3 p = local(oldPosition), a = local(oldCentre), b = local(newCentre);
        object->GetParticle()->SetPosition({p.x + (a.x - b.x), p.y + (a.y - b.y), p.z + (a.z - b.z)});
    }
    // Taken after the correction, so flip and move are undone as one step.
    if (KVRUndoManager* undo = GetCore()->GetUndoManager()) undo->CheckPoint();
}

void KVRTask::SelectGroupFromSelectedObject() {
    KVRWorldManager* world = CurrentWorld();
    if (!world) return;
    KVRSelection* selection = world->GetSelection();
    KVRObject* highlighted = selection->GetHighlightedObject();
    KVRObject* parent = highlighted ? highlighted->GetParent() : nullptr;
    // The group is looked for on the parent, not on the highlighted object itself.
    KVRObjectGroup* group = parent ? parent->GetSnappedObjectGroup() : nullptr;
    // An object of a loaded home belongs to the group its file gives it.
    if (!group && highlighted)
        if (KVRHome* home = CurrentHome()) group = home->ReachGroup(highlighted);
    // Leaving before the selection is cleared keeps it intact when there is no group.
    if (!group) return;
    // The highlighted object was fetched earlier because this call empties the selection, and
    // SelectGroup still needs it.
    selection->RemoveAllSelections(false);
    selection->SelectGroup(*group, highlighted);
    group->OnSelected();
}

void KVRTask::SetCurrentLevelToLevelAbove() {
    KVRWorldManager* world = CurrentWorld();
    KVRHome* home = CurrentHome();
    if (!world || !home || world->GetCamera().GetCameraMode() == 4) return;
    // With two levels, a call on level 0 goes to level 1. A call on level 1 finds 2 out of range
    // and turns on toggle 0 instead, as one more stop above the top level.
    const int32_t above = home->GetCurrentLevelInt() + 1;
    if (static_cast<uint32_t>(above) < home->GetNumLevels())
        home->SetCurrentLevel(above, true, true);
    else if (KVRVisibilityAndEditingLockManager* locks = Locks())
        locks->SetVisibilityDualStateToggle(0, true, false);
}

void KVRTask::SetCurrentLevelToLevelBelow() {
    KVRWorldManager* world = CurrentWorld();
    KVRHome* home = CurrentHome();
    if (!world || !home || world->GetCamera().GetCameraMode() == 4) return;
    // The reverse of the step above: while toggle 0 is on, the first call only turns it off and
    // the level stays; the next call goes down. On level 0 with the toggle off nothing happens.
    KVRVisibilityAndEditingLockManager* locks = Locks();
    if (locks && locks->GetVisibilityDualStateToggle(0))
        locks->SetVisibilityDualStateToggle(0, false, false);
    else if (home->GetCurrentLevelInt() > 0)
        home->SetCurrentLevel(home->GetCurrentLevelInt() - 1, true, true);
}

bool KVRTask::IsShuttingdownOrDeletingHome() const {
    // Before initialisation the answer is false, whatever the two flags hold.
    if (!IsInitialized()) return false;
    // The flags are tested first, so the home is not looked up once the program is closing.
    if (shuttingDown.load() || quitRequested.load()) return true;
    KVRHome* home = CurrentHome();
    return home && home->IsDeletingContents();
}

bool KVRTask::IsHomeLoadingFromFile() const {
    KVRHome* home = CurrentHome();
    return home && home->IsLoading();
}

void KVRTask::SetLoginUsernameAndPassword(int32_t id, const PString& name, const PString& password) {
    loginID = id;
    // Null becomes an empty string, so neither stored field is null afterwards. All three are
    // stored before the home refreshes its user ID and the options are saved, so both steps run
    // with the new login in place.
    loginUsername = name.IsNull() ? PString(u"") : name;
    loginPassword = password.IsNull() ? PString(u"") : password;
    if (KVRHome* home = CurrentHome()) home->RefreshUserID();
    if (config) config->SaveOptions();
}

uint32_t KVRTask::IncrementWelcomePageCount() {
    if (!config) return 0;
    // Returns the count after the increase, so the first call on a count of 0 gives 1. The options
    // are not saved here.
    return ++config->GetOptions().TimesWelcomeShown;
}

void KVRTask::ScreenShot() {
    if (renderKernel) renderKernel->DumpScreen(false);
}

void KVRTask::MinimiseApplication() {
    if (KVRMainWindow* window = KVRMainWindow::Get()) window->Show(velmora::platform::SW_MINIMIZE);
}

bool KVRTask::IsFullscreen() const {
    if (!renderKernel || !renderKernel->GetDisplay()) return false;
    // Screen modes 1 and 2 both count as full screen; without a kernel or a display the answer is
    // false.
    const int32_t mode = renderKernel->GetDisplay()->GetCurrentScreenMode();
    return mode == 1 || mode == 2;
}

void KVRTask::HidePersistentMessage() {
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    // Deferred, so listeners hear of it when the event queue is processed and not during this
    // call.
    Pyx::EventSystem::GetSingleton()->SendEvent(KVRAppMsg::HidePersistentMessage, Pyx::EventScheduleDeferred, &info,
                                                nullptr, nullptr);
}
