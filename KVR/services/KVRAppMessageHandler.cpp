/*
 * Listens to sixteen messages for as long as a KVRAppMessageHandler lives and turns them into
 * cursor changes, settings, notices or calls to other services. One table drives both registering
 * and revoking, so the two cannot drift apart. Handlers that read a payload check its type, name
 * and text lengths before they act. Started and completed messages work in pairs through a cursor
 * slot for each operation. The video upload is made once, in the constructor, so its factory must
 * be installed earlier; the download queue is looked up at each request and may arrive later.
 */
#include "KVR/services/KVRAppMessageHandler.h"

#include <string>
#include <string_view>
#include <typeinfo>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRHomeCopies.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRTask.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventCallBack.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

constexpr int32_t kWaitCursor = 15;
constexpr int32_t kBuildCursor = 16;
// A bit within the camera mode, tested with a mask, so other bits may be set beside it.
constexpr int32_t kCameraWalkThrough = 4;
constexpr float kNotificationSeconds = 10.0f;

// Not owned. Whoever installs a queue must install null before deleting it, or the next request
// calls an object that is gone.
KVRAssetDownloadQueue* g_downloadQueue = nullptr;
// Held inside a function so that it is built on first use. A factory can then be installed even
// while other files' static objects are still being made.
std::function<std::unique_ptr<KVRVideoUpload>()>& VideoFactory() {
    static std::function<std::unique_ptr<KVRVideoUpload>()> factory;
    return factory;
}

Pyx::LogClient* Log() {
    static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRAppMessageHandler");
    return log;
}

// The limit itself is allowed: 32767 characters pass and 32768 do not. The second overload serves
// the password, which is a Pyx::String.
bool Oversized(const Pyx::PString& text) { return text.Length() > KVRAppMessageHandler::kMaxPayloadText; }
bool Oversized(const Pyx::String& text) { return text.Length() > KVRAppMessageHandler::kMaxPayloadText; }

// The payload as the message's own type, or null with a log line when it is missing or
// belongs to another message.
template <class T>
const T* PayloadOf(const Pyx::PString& message, Pyx::EventMsgBase* payload, const char16_t* handler) {
    if (!payload) {
        Log()->OutputString(Pyx::LogClient::LevelWarning, u"%s: no payload, ignored", handler);
        return nullptr;
    }
    // Both tests are needed. The cast proves that the fields can be read as T, and the name proves
    // that the payload was made for the message being delivered, since a matching type alone does
    // not say so.
    const T* typed = dynamic_cast<const T*>(payload);
    if (!typed || payload->GetName() != message) {
        Log()->OutputString(Pyx::LogClient::LevelWarning, u"%s: payload of another message, ignored", handler);
        return nullptr;
    }
    return typed;
}

void LogOversized(const char16_t* handler) {
    Log()->OutputString(Pyx::LogClient::LevelWarning, u"%s: payload text too long, ignored", handler);
}

using PayloadMember = void (KVRAppMessageHandler::*)(const Pyx::PString&, Pyx::EventMsgBase*);
using PlainMember = void (KVRAppMessageHandler::*)();

// Exactly one of withPayload and without is set in a row, and CallbackOf chooses by the first. The
// message is held by address because the key constants are static objects elsewhere and may be
// made after this table; they are read when Listen runs.
struct Listener {
    const Pyx::PString* message;
    const char16_t* name;
    PayloadMember withPayload;
    PlainMember without;
};

// The sixteen listeners, in the order they are registered and revoked.
const Listener kListeners[] = {
    {&KVRMsg::LevelChanged, u"KVRAppMessageHandler::OnLevelChanged", &KVRAppMessageHandler::OnLevelChanged, nullptr},
    {&KVRMsg::LoadHomeCompleted, u"KVRAppMessageHandler::OnLoadHomeCompleted",
     &KVRAppMessageHandler::OnLoadHomeCompleted, nullptr},
    {&KVRMsg::SaveHomeStarted, u"KVRAppMessageHandler::OnSaveHomeStarted", &KVRAppMessageHandler::OnSaveHomeStarted,
     nullptr},
    {&KVRMsg::SaveHomeCompleted, u"KVRAppMessageHandler::OnSaveHomeCompleted",
     &KVRAppMessageHandler::OnSaveHomeCompleted, nullptr},
    {&KVRMsg::VisibilityAndEditingLocksUpdated, u"KVRAppMessageHandler::OnVisibilityAndEditingLocksUpdated",
     &KVRAppMessageHandler::OnVisibilityAndEditingLocksUpdated, nullptr},
    {&KVRMsg::NewHomeCompleted, u"KVRAppMessageHandler::OnNewHomeCompleted", &KVRAppMessageHandler::OnNewHomeCompleted,
     nullptr},
    {&KVRMsg::FloorPlanInitStarted, u"KVRAppMessageHandler::OnFloorPlanInitStarted",
     &KVRAppMessageHandler::OnFloorPlanInitStarted, nullptr},
    {&KVRMsg::FloorPlanInitCompleted, u"KVRAppMessageHandler::OnFloorPlanInitCompleted",
     &KVRAppMessageHandler::OnFloorPlanInitCompleted, nullptr},
    {&KVRMsg::TerrainSaveStarted, u"KVRAppMessageHandler::OnTerrainSaveStarted", nullptr,
     &KVRAppMessageHandler::OnTerrainSaveStarted},
    {&KVRMsg::TerrainSaveCompleted, u"KVRAppMessageHandler::OnTerrainSaveCompleted", nullptr,
     &KVRAppMessageHandler::OnTerrainSaveCompleted},
    {&KVRMsg::BuildComponentStarted, u"KVRAppMessageHandler::OnBuildComponentStarted", nullptr,
     &KVRAppMessageHandler::OnBuildComponentStarted},
    {&KVRMsg::BuildComponentCompleted, u"KVRAppMessageHandler::OnBuildComponentCompleted", nullptr,
     &KVRAppMessageHandler::OnBuildComponentCompleted},
    {&KVRMsg::DatabaseError, u"KVRAppMessageHandler::OnDatabaseError", &KVRAppMessageHandler::OnDatabaseError, nullptr},
    {&KVRMsg::AddAssetToDownloadQueue, u"KVRAppMessageHandler::OnAddAssetToDownloadQueue",
     &KVRAppMessageHandler::OnAddAssetToDownloadQueue, nullptr},
    {&KVRMsg::RemoveAssetFromDownloadQueue, u"KVRAppMessageHandler::OnRemoveAssetFromDownloadQueue",
     &KVRAppMessageHandler::OnRemoveAssetFromDownloadQueue, nullptr},
    {&KVRAppMsg::UploadVideoRequest, u"KVRAppMessageHandler::OnUploadVideoRequest",
     &KVRAppMessageHandler::OnUploadVideoRequest, nullptr},
};

// Revoking builds a new callback instead of keeping the registered one. Name, handler and member
// must therefore be the same both times, which holds because both come from the same table row.
Pyx::EventCallBackExternal CallbackOf(const Listener& l, KVRAppMessageHandler* handler) {
    if (l.withPayload)
        return Pyx::EventCallBackExternal(
            new Pyx::EventCallCppP<KVRAppMessageHandler>(Pyx::PString(l.name), handler, l.withPayload));
    return Pyx::EventCallBackExternal(new Pyx::EventCallCppN<KVRAppMessageHandler>(Pyx::PString(l.name), handler, l.without));
}

// Asked anew for each message, since the task or its input manager may not exist yet or may be
// gone. The cursor methods do nothing on null.
KVRInput* Input() {
    KVRTask* task = GetTask();
    return task ? task->GetInputManager() : nullptr;
}

KVROptions* Settings() {
    KVRTask* task = GetTask();
    return task && task->GetConfig() ? &task->GetConfig()->GetOptions() : nullptr;
}

// The event is deferred, so it is not handled inside the handler that sends it. The SendInfo is
// static so that its address stays good after this function has returned.
void Send(Pyx::EventMsgBase& payload) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
}

}  // namespace

void KVRAppMessageHandler::SetDownloadQueue(KVRAssetDownloadQueue* queue) { g_downloadQueue = queue; }
KVRAssetDownloadQueue* KVRAppMessageHandler::GetDownloadQueue() { return g_downloadQueue; }
// Affects handlers constructed afterwards; an existing one keeps the upload it has.
void KVRAppMessageHandler::SetVideoUploadFactory(std::function<std::unique_ptr<KVRVideoUpload>()> factory) {
    VideoFactory() = std::move(factory);
}

// The upload is made before listening starts, so the first request already finds it. With no
// factory video_ stays null and OnUploadVideoRequest drops its requests.
KVRAppMessageHandler::KVRAppMessageHandler() {
    if (VideoFactory())
        video_ = VideoFactory()();
    Listen(true);
}

// The reverse of the constructor: listening ends first, so no request can reach an upload that is
// being taken down. Done comes before the object is deleted because it is a call on that object.
KVRAppMessageHandler::~KVRAppMessageHandler() {
    Listen(false);
    if (video_) {
        video_->Done();
        video_.reset();
    }
}

// With no event system nothing is registered, and a handler that outlives the system has nothing
// to revoke.
void KVRAppMessageHandler::Listen(bool on) {
    Pyx::EventSystem* events = Pyx::EventSystem::GetSingleton();
    if (!events)
        return;
    for (const Listener& l : kListeners) {
        if (on)
            events->ExpressInterest(*l.message, CallbackOf(l, this), true);
        else
            events->RevokeInterest(*l.message, CallbackOf(l, this));
    }
}

// Without an input manager the slot keeps its former value, 0 at first.
void KVRAppMessageHandler::SaveCursor(int32_t& slot, int32_t cursor) {
    KVRInput* input = Input();
    if (!input)
        return;
    slot = input->GetCursor();
    if (cursor >= 0) {
        input->SetCursor(cursor, false);
        input->UpdateCursor();
    }
}

// Pairs may nest if the inner one ends first. With cursor 3, a build stores 3 and shows 16, and a
// save within it stores 16 and shows 15; the save's end brings back 16 and the build's end 3.
// Ended in the other order, the last restore would leave 16 showing.
void KVRAppMessageHandler::RestoreCursor(int32_t slot) {
    if (KVRInput* input = Input()) {
        input->SetCursor(slot, false);
        input->UpdateCursor();
    }
}

// Moves the file to the front without repeating it. From A B C D E, opening C gives found = 2 and
// the list C A B D E; opening a new F gives found = 4 and F A B C D. Names are compared as they
// stand, so another spelling of the same path is another entry. The file must not be a reference
// to one of the five settings, as the shift could overwrite it before it is stored.
void KVRAppMessageHandler::AddRecentHome(const Pyx::PString& file) {
    KVROptions* o = Settings();
    if (!o)
        return;
    Pyx::PString* list[5] = {&o->RecentHome1, &o->RecentHome2, &o->RecentHome3, &o->RecentHome4, &o->RecentHome5};
    int found = 4;  // not found: the last entry drops out
    for (int k = 4; k >= 0; --k)
        if (*list[k] == file) {
            found = k;
            break;
        }
    // Runs from the back so that an entry is copied on before it is overwritten. When the file is
    // already first, found is 0 and nothing moves.
    for (int i = found; i > 0; --i)
        *list[i] = *list[i - 1];
    *list[0] = file;
}

void KVRAppMessageHandler::OnLevelChanged(const Pyx::PString& message, Pyx::EventMsgBase* payload) {
    const auto* level = PayloadOf<KVRMsgLevelChanged>(message, payload, u"OnLevelChanged");
    if (!level || !level->announce)
        return;
    KVRHome* home = level->home.Get();
    if (!home)
        return;
    // The count is unsigned and the current level signed, so the check below rules out a negative
    // level before casting it.
    const uint32_t count = home->GetNumLevels();
    const int32_t current = home->GetCurrentLevelInt();
    // The notice names the level and the count as they are, on a home of any number of
    // levels: the keys run on past five ("ORDINAL_9", "NUMBER_16"). A current level the home
    // does not have is named by no notice.
    if (count == 0 || current < 0 || static_cast<uint32_t>(current) >= count)
        return;
    // Decimal digits are plain ASCII, so widening them one by one gives valid UTF-16.
    const auto key = [](std::u16string_view word, uint32_t number) {
        std::u16string text(word);
        for (const char c : std::to_string(number)) text += static_cast<char16_t>(c);
        return Pyx::PString(std::u16string_view(text));
    };
    // Levels count from 0 and notices from 1. Level 1 of a home with three levels gives the number
    // 2 with "ORDINAL_2" and "NUMBER_3"; a home with a single level gets the notice without a
    // count.
    const Pyx::PString ordinal = key(u"ORDINAL_", static_cast<uint32_t>(current) + 1);
    if (count == 1) {
        KVRAppMsgChangeLevelNotification note(current + 1, ordinal);
        Send(note);
    } else {
        KVRAppMsgChangeLevelNotificationWithMaximum note(current + 1, ordinal, key(u"NUMBER_", count));
        Send(note);
    }
}

void KVRAppMessageHandler::OnLoadHomeCompleted(const Pyx::PString& message, Pyx::EventMsgBase* payload) {
    const auto* loaded = PayloadOf<KVRMsgLoadHomeCompleted>(message, payload, u"OnLoadHomeCompleted");
    if (!loaded)
        return;
    if (loaded->fileName.IsNull() || Oversized(loaded->fileName)) {
        LogOversized(u"OnLoadHomeCompleted");
        return;
    }
    // A missing world skips the notice alone; the recent homes are still updated below. The notice
    // appears when the walk-through bit is set and the current level is not the basement.
    if (KVRWorldManager* world = CurrentWorld()) {
        KVRHome* home = world->GetSite()->GetCurrentHome();
        if ((world->GetCamera().GetCameraMode() & kCameraWalkThrough) != 0 &&
            home->GetBasementLevel() != home->GetCurrentLevelInt())
            GetCore()->SendInfoNotification(Pyx::PString(u"APP_NOTIF_WALLS_WALK_THROUGH_MESSAGE"), kNotificationSeconds);
    }
    // A copy of the home the program keeps (the autosave a start after a crash opens, say)
    // is no home of the user's to reopen, as on a save.
    if (!KVRIsProgramHomeCopy(loaded->fileName.View()))
        AddRecentHome(loaded->fileName);
}

// Acts on the message alone and does not look at the payload, unlike the completed handler.
void KVRAppMessageHandler::OnSaveHomeStarted(const Pyx::PString&, Pyx::EventMsgBase*) {
    SaveCursor(saveHomeCursor_, kWaitCursor);
}

void KVRAppMessageHandler::OnSaveHomeCompleted(const Pyx::PString& message, Pyx::EventMsgBase* payload) {
    const auto* saved = PayloadOf<KVRMsgSaveHomeCompleted>(message, payload, u"OnSaveHomeCompleted");
    if (!saved)
        return;
    if (saved->fileName.IsNull() || Oversized(saved->fileName)) {
        LogOversized(u"OnSaveHomeCompleted");
        return;
    }
    // Comes before the test of the result, so the busy cursor also goes away after a failed save.
    RestoreCursor(saveHomeCursor_);
    KVRTask* task = GetTask();
    KVRCore* core = GetCore();
    KVRUndoManager* undo = core ? core->GetUndoManager() : nullptr;
    // A check point of the undo manager is not counted as a save, so it leaves the timer running.
    // Failed saves and saved copies do restart it, as they return further down.
    if (task && !(undo && undo->IsCheckPointing()))
        task->ResetTimeSinceLastSave();
    if (!saved->saved) {
        Log()->OutputString(Pyx::LogClient::LevelWarning, u"OnSaveHomeCompleted: the save failed; recent homes kept");
        return;
    }
    // A copy of the home (an autosave, a quick save, a share upload) is no home of the
    // user's to reopen: the recent homes and the last saved home stay the user's files.
    if (KVRHome* home = CurrentHome(); home && home->IsSavingCopy())
        return;
    AddRecentHome(saved->fileName);
    if (KVROptions* o = Settings())
        o->LastSavedHome = saved->fileName;
    // Saved last, so that the new recent list and LastSavedHome are both in what is stored.
    // OnLoadHomeCompleted changes the list in the settings without saving them.
    if (task && task->GetConfig())
        task->GetConfig()->SaveOptions();
}

void KVRAppMessageHandler::OnVisibilityAndEditingLocksUpdated(const Pyx::PString& message,
                                                              Pyx::EventMsgBase* payload) {
    // The payload serves as a check only; the states themselves are read from the lock manager.
    if (!PayloadOf<KVRMsgVisibilityAndEditingLocksUpdated>(message, payload, u"OnVisibilityAndEditingLocksUpdated"))
        return;
    KVRCore* core = GetCore();
    KVRVisibilityAndEditingLockManager* locks = core ? core->GetVisibilityAndEditingLockManager() : nullptr;
    KVROptions* o = Settings();
    if (!locks || !o)
        return;
    using L = KVRVisibilityAndEditingLockManager;
    // Walls and furniture have state getters of their own, while the other six settings are
    // dual-state toggles. The values go into the settings object, and this handler does not save
    // it.
    o->WallVisibility = locks->GetWallVisibilityState();
    o->FurnitureVisibility = locks->GetFurnitureVisibilityState();
    o->TerrainGridVisible = locks->GetVisibilityDualStateToggle(L::ToggleTerrainGrid);
    o->FloorTextureVisible = locks->GetVisibilityDualStateToggle(L::ToggleFloorTexture);
    o->FloorPlanVisible = locks->GetVisibilityDualStateToggle(L::ToggleFloorPlan);
    o->RoomLabelsVisible = locks->GetVisibilityDualStateToggle(L::ToggleRoomLabels);
    o->ObjectLabelsVisible = locks->GetVisibilityDualStateToggle(L::ToggleObjectLabels);
    o->MeasurementsVisible = locks->GetVisibilityDualStateToggle(L::ToggleMeasurements);
}

void KVRAppMessageHandler::OnNewHomeCompleted(const Pyx::PString&, Pyx::EventMsgBase*) {}

// The -1 records the cursor and shows no other. Whatever cursor is set during the initialisation
// is undone when the completed message restores this one.
void KVRAppMessageHandler::OnFloorPlanInitStarted(const Pyx::PString&, Pyx::EventMsgBase*) {
    SaveCursor(floorPlanCursor_, -1);
}

void KVRAppMessageHandler::OnFloorPlanInitCompleted(const Pyx::PString&, Pyx::EventMsgBase*) {
    RestoreCursor(floorPlanCursor_);
}

// This pair and the build pair carry no payload, so they stand in the table's last column. A slot
// for each operation keeps one pair from overwriting the cursor another has stored.
void KVRAppMessageHandler::OnTerrainSaveStarted() { SaveCursor(terrainSaveCursor_, kWaitCursor); }
void KVRAppMessageHandler::OnTerrainSaveCompleted() { RestoreCursor(terrainSaveCursor_); }
void KVRAppMessageHandler::OnBuildComponentStarted() { SaveCursor(buildComponentCursor_, kBuildCursor); }
void KVRAppMessageHandler::OnBuildComponentCompleted() { RestoreCursor(buildComponentCursor_); }

void KVRAppMessageHandler::OnDatabaseError(const Pyx::PString& message, Pyx::EventMsgBase* payload) {
    const auto* error = PayloadOf<KVRMsgDatabaseError>(message, payload, u"OnDatabaseError");
    if (!error)
        return;
    if (error->text.IsNull() || Oversized(error->text)) {
        LogOversized(u"OnDatabaseError");
        return;
    }
    KVRTask* task = GetTask();
    KVRDatabaseSystem* database = task ? task->GetDatabaseSystem() : nullptr;
    if (!database) return;
    // The record keeps the first error until the user has seen it; the log says which.
    const bool kept = database->SetError(Pyx::String(error->text.Text()));
    // The bracket has two forms: "(kept for the user)" when this error was taken, or "(the error
    // kept for the user is ...)" followed by the earlier text when it was not.
    Log()->OutputString(Pyx::LogClient::LevelWarning, u"Database error from the home model: %s (%s%s)",
                        error->text.Text(), kept ? u"kept for the user" : u"the error kept for the user is ",
                        kept ? u"" : database->GetErrorText().c_str());
}

void KVRAppMessageHandler::OnAddAssetToDownloadQueue(const Pyx::PString& message, Pyx::EventMsgBase* payload) {
    const auto* add = PayloadOf<KVRMsgAddAssetToDownloadQueue>(message, payload, u"OnAddAssetToDownloadQueue");
    if (!add)
        return;
    if (Oversized(add->localUniqueId) || Oversized(add->serviceId) || Oversized(add->text)) {
        LogOversized(u"OnAddAssetToDownloadQueue");
        return;
    }
    // Looked up at the time of the request, so a queue installed after this handler was made is
    // used from then on.
    if (!g_downloadQueue) {
        Log()->OutputString(Pyx::LogClient::LevelWarning, u"OnAddAssetToDownloadQueue: no download manager");
        return;
    }
    g_downloadQueue->AddAssetToQueue(add->localUniqueId, add->assetId, add->assetClass, add->serviceId, add->text);
}

void KVRAppMessageHandler::OnRemoveAssetFromDownloadQueue(const Pyx::PString& message, Pyx::EventMsgBase* payload) {
    const auto* remove =
        PayloadOf<KVRMsgRemoveAssetFromDownloadQueue>(message, payload, u"OnRemoveAssetFromDownloadQueue");
    if (!remove)
        return;
    if (Oversized(remove->localUniqueId) || Oversized(remove->serviceId)) {
        LogOversized(u"OnRemoveAssetFromDownloadQueue");
        return;
    }
    if (!g_downloadQueue) {
        Log()->OutputString(Pyx::LogClient::LevelWarning, u"OnRemoveAssetFromDownloadQueue: no download manager");
        return;
    }
    // Names the asset by the same four values that OnAddAssetToDownloadQueue passes on; the text
    // is not needed to remove it.
    g_downloadQueue->RemoveAssetFromQueue(remove->localUniqueId, remove->assetId, remove->assetClass,
                                          remove->serviceId);
}

void KVRAppMessageHandler::OnUploadVideoRequest(const Pyx::PString& message, Pyx::EventMsgBase* payload) {
    const auto* r = PayloadOf<KVRAppMsgUploadVideoRequest>(message, payload, u"OnUploadVideoRequest");
    if (!r)
        return;
    if (Oversized(r->videoPath) || Oversized(r->userName) || Oversized(r->password) || Oversized(r->title) ||
        Oversized(r->keywords) || Oversized(r->description)) {
        // The log line names the handler and no field of the request, which keeps the password out
        // of the log.
        LogOversized(u"OnUploadVideoRequest");
        return;
    }
    if (!video_) {
        Log()->OutputString(Pyx::LogClient::LevelWarning, u"OnUploadVideoRequest: no video upload");
        return;
    }
    video_->UploadVideo(r->videoPath, r->userName, r->password, r->title, r->keywords, r->description);
}
