/*
 * Downloads missing assets from the web service one job at a time and puts each where its
 * placeholder stands in the home. Requests gather per asset in queue_; Update moves one entry into
 * current_ and hands a job to the scheduler, and the job's completion event answers the gathered
 * requests, by replacing a crate or filling a material slot. The core assets go another way:
 * ReserveForCoreAssets holds the queue back while DownloadCoreAssets runs its job in the calling
 * thread. The pointers to running work (job_, coreJob_, settingsTransport_) are shared under
 * jobLock_, so that a cancel from another thread can reach them. Init comes before the downloads,
 * since each job is given the address and settings stored there.
 */
#include "KVR/online/KVRDownloadManager.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "KVR/core/KVRAppMsg.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRTask.h"
#include "KVR/services/KVRAppCoreContainer.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "KVR/online/KVRCommsScheduler.h"
#include "KVR/online/KVRTransportHTTP.h"
#include "KVR/online/KVRXMLDocumentTinyXML.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

using Callback = Pyx::EventCallCppP<KVRDownloadManager>;
using Handler = void (KVRDownloadManager::*)(const Pyx::PString&, Pyx::EventMsgBase*);

// The constructor and the destructor walk the same table, so what is registered is also revoked.
// The name is held by address: the table can be initialised before the string it points to is
// constructed.
struct Registration {
    const Pyx::PString* name;
    Handler handler;
};
const Registration kHandlers[] = {
    {&KVRAppMsg::TransportJobCompleted, &KVRDownloadManager::OnAppTransportJobCompleted},
    {&KVRMsg::LoadHomeStarted, &KVRDownloadManager::OnLoadHomeStarted},
    {&KVRMsg::RequestInsertObject, &KVRDownloadManager::OnRequestInsertObject},
};

// Built once to register and built anew to revoke, so both calls must pass the same manager and
// handler.
Pyx::EventCallBackExternal MakeCallback(KVRDownloadManager* manager, Handler handler) {
    return Pyx::EventCallBackExternal(new Callback(Pyx::PString(u"KVRDownloadManager"), manager, handler));
}

// The client is looked up at the first call and kept for the later ones.
Pyx::LogClient* Log() {
    static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRDownloadManager");
    return log;
}

// The send info is static: it outlives a deferred event, and it names this helper's place in the
// source, not the caller's.
void Send(Pyx::EventMsgBase& payload, Pyx::EventSchedule schedule, Pyx::EventObsolescence* key = nullptr) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, schedule, &info, key, nullptr);
}

void NotifyDownloadFailed() {
    if (KVRCore* core = GetCore()) core->SendErrorNotification(Pyx::PString(u"APP_NOTIF_DOWNLOAD_FAILED"), 10.0f);
}

KVRSelection* Selection() {
    KVRWorldManager* world = CurrentWorld();
    return world ? world->GetSelection() : nullptr;
}

// Prefers the task's database and falls back to the core's group when a link of the chain is
// missing. A query manager that exists but has no group ends the search with null, without the
// fallback.
KVRLocalQueryGroup* MainQueryGroup() {
    if (KVRTask* task = GetTask())
        if (KVRDatabaseSystem* db = task->GetDatabaseSystem())
            if (KVRLocalQueryManager* manager = db->GetLocalQueryManager()) return manager->GetLocalQueryGroup();
    KVRCore* core = GetCore();
    return core ? core->GetLocalQueryGroup() : nullptr;
}

// Built once during static initialisation: 30 components, 8 materials, then 4 more components, 42
// in all. DownloadCoreAssets passes them on in this order.
const std::vector<AssetInfo> kCoreAssets = [] {
    std::vector<AssetInfo> assets;
    for (int id : {9781, 9780, 9779, 3328, 15530, 15531, 3189, 2245, 2246, 389, 312, 3639, 259, 3588, 3674,
                   138,  60,   390,  2766, 3487,  3625,  3730, 2234, 700,  699, 8811, 3665, 3576, 3578, 3579})
        assets.push_back({id, AssetClassComponent});
    for (int id : {11050, 142, 24, 12714, 10713, 11018, 17712, 17725}) assets.push_back({id, AssetClassMaterial});
    for (int id : {3673, 10541, 10542, 15392}) assets.push_back({id, AssetClassComponent});
    return assets;
}();

// What the user made of a crate while it waited (its level, group, turn, flip and slots:
// the crate's SaveState, taken while it still stood in the home) goes to the component that
// replaces it. The crate lets go of the objects in its component slots, which the component
// takes; the name and the place the replacement gives already.
struct CrateMade {
    KVRObject::State state;
    // Set whenever the crate's parent has a snapped group, whether or not the crate is in it;
    // inParentGroup tells the membership.
    KVRObjectGroup* parentGroup = nullptr;
    bool inParentGroup = false;
};

CrateMade TakeFromCrate(KVRObject* crate) {
    CrateMade made{crate->SaveState()};
    if (KVRObject* parent = crate->GetParent(); parent && parent->GetSnappedObjectGroup()) {
        made.parentGroup = parent->GetSnappedObjectGroup();
        const auto members = made.parentGroup->GetObjects();
        made.inParentGroup = std::find(members.begin(), members.end(), crate) != members.end();
    }
    // Walks the saved copy, not the crate's live slots, so emptying them leaves the list whole for
    // GiveToComponent, which puts the same objects into the component.
    for (const auto& [slot, held] : made.state.components)
        crate->SetServiceValue(crate->GetLocalUniqueID(), KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE,
                               Pyx::PString(std::u16string_view(slot)), Pyx::PString(u""));
    return made;
}

// Call it once the component has its parent, because the group is joined through that parent. A
// component without one still gets its level, turn, flip and slots.
void GiveToComponent(KVRObject* component, const CrateMade& made, const Pyx::Quaternion& orientation) {
    const KVRObject::State& s = made.state;
    const Pyx::PString id = component->GetLocalUniqueID();
    component->GetParticle()->SetOrientation(orientation);
    component->SetLevelNumber(s.level);
    // The flip is skipped when the component is already flipped, so the crate's flip is not
    // applied on top of it.
    if (s.flipped && component->CanFlip() && !component->IsFlipped()) component->Flip(true);
    if (s.snappedGroup) component->SetSnappedObjectGroup(s.snappedGroup);
    // The group is joined only if the component's parent still has the very group the crate was
    // in; under another parent, such as the level a cutter moves to, it stays out unless that
    // group is the same.
    if (made.inParentGroup && component->GetParent() &&
        component->GetParent()->GetSnappedObjectGroup() == made.parentGroup)
        made.parentGroup->Add(component);
    // A slot named in materialSlots goes out with the material service type, the rest with an
    // empty type.
    for (const auto& [slot, value] : s.values) {
        const bool material = std::find(s.materialSlots.begin(), s.materialSlots.end(), slot) != s.materialSlots.end();
        component->SetServiceValue(id, material ? KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE : Pyx::PString(u""),
                                   Pyx::PString(std::u16string_view(slot)), value);
    }
    // Slots that held nothing are skipped. TakeFromCrate must have emptied the crate's slots
    // before this, or crate and component would both claim the object.
    for (const auto& [slot, held] : s.components)
        if (held)
            component->SetServiceValue(id, KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE,
                                       Pyx::PString(std::u16string_view(slot)), held->GetLocalUniqueID());
}

}  // namespace

// The handlers and the download query all hold this pointer, so the destructor has to withdraw
// every one of them.
KVRDownloadManager::KVRDownloadManager() {
    queue_.reserve(16);
    Pyx::EventSystem* events = Pyx::EventSystem::GetSingleton();
    for (const Registration& r : kHandlers) events->ExpressInterest(*r.name, MakeCallback(this, r.handler), true);
    KVRAppCoreContainer::SetDownloadQuery([this] { return IsAnyJobActive(); });
}

KVRDownloadManager::~KVRDownloadManager() {
    // The query goes first: its lambda captures this and must not be called while the members are
    // being torn down.
    KVRAppCoreContainer::SetDownloadQuery(nullptr);
    // A download cut short by the program's end: its worker is done with the job by now.
    DeleteJob();
    // Tests the singleton pointer itself, as the event system may already be gone when the manager
    // ends.
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        for (const Registration& r : kHandlers) events->RevokeInterest(*r.name, MakeCallback(this, r.handler));
}

// ---------------------------------------------------------------- settings

bool KVRDownloadManager::Init(const Pyx::PString& baseAddress, bool fetchSettings, bool multiThread) {
    // A null address becomes an empty text, so the joined addresses below and the jobs work with a
    // real string. Init returns true on every path: a failed fetch or an unreadable reply leaves
    // settings_ as it was.
    baseAddress_ = baseAddress.IsNull() ? Pyx::PString(u"") : baseAddress;
    multiThread_ = multiThread;
    catalogue_.SetBaseAddress(baseAddress_);
    if (!fetchSettings) return true;
    KVRTransportHTTP transport;
    transport.Setup(baseAddress_ + u"download_settings_xml.jsp", false);
    {
        // The transport lives on this stack, and Perform blocks. Its address is published for
        // CancelSettings meanwhile and withdrawn under the same lock before the transport is
        // destroyed, so a cancel never meets a dead object.
        Pyx::MutexLock lock(jobLock_);
        settingsTransport_ = &transport;
    }
    const bool fetched = transport.Perform();
    {
        Pyx::MutexLock lock(jobLock_);
        settingsTransport_ = nullptr;
    }
    if (!fetched) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Error retrieving download settings from server. Using defaults");
        return true;
    }
    const char* body = transport.GetReceivedBuffer();
    KVRXMLDocumentTinyXML document;
    Pyx::AutoReference<KVRXMLNode> root;
    // A reply without a body is parsed as an empty text. The size is passed along, so the buffer's
    // length does not hang on a terminator.
    if (document.Init(Pyx::AnsiString(body ? body : "", body ? transport.GetReceivedBufferSize() : 0)))
        root = document.GetRootNode();
    if (!root) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Error parsing download settings XML from server. Using defaults");
        return true;
    }
    // Elements may come in any order. An unknown name is skipped, a setting that is not mentioned
    // keeps its value, and if one appears twice the later one wins.
    for (auto e = root->GetFirstChildElement(); e; e = e->GetNextSiblingElement()) {
        const std::u16string_view name = e->GetName().View();
        const Pyx::PString text = e->GetText();
        if (name == u"FileDownloadURL") {
            // An empty or null text is stored as an empty string, so settings_ never receives a
            // null one from here.
            settings_.fileDownloadURL = text.Length() ? text : Pyx::PString(u"");
        } else if (name == u"UseFileIDAsName") {
            settings_.useFileIDAsName = Pyx::IsTrueText(text.View());
        } else if (name == u"UseReleaseSubDirectory") {
            settings_.useReleaseSubDirectory = Pyx::IsTrueText(text.View());
        } else if (name == u"UseLowerCase") {
            settings_.useLowerCase = Pyx::IsTrueText(text.View());
        } else if (name == u"ReleaseSubDirectorySeparator") {
            settings_.releaseSubDirectorySeparator = text.Length() ? text : Pyx::PString(u"");
        }
    }
    return true;
}

void KVRDownloadManager::CancelSettings() {
    Pyx::MutexLock lock(jobLock_);
    if (settingsTransport_) settingsTransport_->Cancel();
}

// ---------------------------------------------------------------- queue

bool KVRDownloadManager::IsDownloaded(int32_t assetId, AssetClass assetClass) const {
    const AssetInfo wanted{assetId, assetClass};
    // downloaded_ is sorted by id alone, and a component and a material may share an id. The
    // search finds the first entry with the id and then walks over its equals: with component 60
    // before material 60, a lookup for the material compares twice.
    auto it = std::lower_bound(downloaded_.begin(), downloaded_.end(), assetId,
                               [](const AssetInfo& a, int32_t id) { return a.id < id; });
    for (; it != downloaded_.end() && it->id == assetId; ++it)
        if (*it == wanted) return true;
    return false;
}

void KVRDownloadManager::AddDownloaded(const AssetInfo& asset) {
    // A duplicate is dropped here. The sort after the append keeps the order that the binary
    // search in IsDownloaded relies on.
    if (IsDownloaded(asset.id, asset.assetClass)) return;
    downloaded_.push_back(asset);
    std::sort(downloaded_.begin(), downloaded_.end(), [](const AssetInfo& a, const AssetInfo& b) { return a.id < b.id; });
}

void KVRDownloadManager::AddAssetToQueue(const Pyx::PString& objectId, int32_t assetId, AssetClass assetClass,
                                         const Pyx::PString& slotName, const Pyx::PString& text) {
    // A request goes one of three ways: it joins the download already running for its asset, it is
    // answered within this call if the asset is here, or it waits in the queue. Two crates asking
    // for component 60 share one entry and so one download.
    const AssetRequest request{objectId, slotName, text};
    if (IsAnyJobActive() && current_.assetId == assetId && current_.assetClass == assetClass) {
        current_.requests.push_back(request);
        return;
    }
    if (IsDownloaded(assetId, assetClass)) {
        if (!AnswerRequest(request, assetId, assetClass)) NotifyDownloadFailed();
        return;
    }
    auto entry = std::find_if(queue_.begin(), queue_.end(), [&](const QueuedAsset& q) {
        return q.assetId == assetId && q.assetClass == assetClass;
    });
    // A new asset goes to the back, where Update takes its next job, so the latest asset asked for
    // is fetched first. A further request for a queued asset does not move its entry.
    if (entry == queue_.end()) {
        queue_.push_back(QueuedAsset{assetId, assetClass, {}});
        entry = queue_.end() - 1;
        entry->requests.reserve(16);
    }
    entry->requests.push_back(request);
}

void KVRDownloadManager::RemoveAssetFromQueue(const Pyx::PString& objectId, int32_t assetId, AssetClass assetClass,
                                              const Pyx::PString& slotName) {
    // Searches the waiting entries alone: a request that Update has moved to current_ stays there
    // and is answered with its download.
    auto entry = std::find_if(queue_.begin(), queue_.end(), [&](const QueuedAsset& q) {
        return q.assetId == assetId && q.assetClass == assetClass;
    });
    if (entry == queue_.end()) return;
    auto request = std::find_if(entry->requests.begin(), entry->requests.end(), [&](const AssetRequest& r) {
        return r.objectId == objectId && r.slotName == slotName;
    });
    if (request != entry->requests.end()) entry->requests.erase(request);
    // An entry without requests is dropped, or Update would download an asset nobody waits for.
    // While other objects still want the asset, it stays.
    if (entry->requests.empty()) queue_.erase(entry);
}

KVRCommsScheduler* KVRDownloadManager::Scheduler() const {
    // A scheduler set on the manager wins over the task's. Null means there is none yet, and
    // Update then leaves the queue untouched.
    if (scheduler_) return scheduler_;
    KVRTask* task = GetTask();
    return task ? task->GetCommsScheduler() : nullptr;
}

Pyx::PString KVRDownloadManager::JobName(int32_t assetId, AssetClass assetClass) {
    // Component 60 gives "DownloadManager:AssetClass=C&AssetID=60"; a material has M in place of
    // C.
    const std::string name = "DownloadManager:AssetClass=" + std::string(assetClass == AssetClassMaterial ? "M" : "C") +
                             "&AssetID=" + std::to_string(assetId);
    return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(name)));
}

KVRDownloadAssetsJob* KVRDownloadManager::Offering(KVRDownloadAssetsJob* job) {
    // The listener captures this, so the manager must outlive the job. The whole set of records is
    // offered once for each asset of the job; the same job is returned so that the call can wrap
    // its creation.
    job->SetRecordsListener([this](const Pyx::Array<AssetInfo>& assets, const KVRInfoDynamicArray<KVRInfo>& records) {
        for (uint32_t i = 0; i < assets.GetCount(); ++i)
            catalogue_.Offer(assets[i].id, static_cast<AssetClass>(assets[i].assetClass), records);
    });
    return job;
}

void KVRDownloadManager::Update(float) {
    catalogue_.Update();
    // One job at a time: the queue waits while a job is active or the core assets have reserved
    // the place. The acquire pairs with the release stores that set and lift the reservation.
    if (IsAnyJobActive() || queue_.empty() || coreAssetsReserved_.load(std::memory_order_acquire)) return;
    KVRCommsScheduler* scheduler = Scheduler();
    // Leaves before the entry is taken from the queue, so nothing is lost while there is no
    // scheduler.
    if (!scheduler) return;
    current_ = std::move(queue_.back());
    queue_.pop_back();
    auto* job = Offering(new KVRDownloadAssetsJob(KVRTask::GetFolder(FolderCommonData),
                                                  JobName(current_.assetId, current_.assetClass), current_.assetId,
                                                  current_.assetClass, settings_, baseAddress_, multiThread_));
    // The job is recorded before the scheduler gets it, because the completion handler recognises
    // its own job by comparing with job_.
    SetJob(job);
    scheduler->AddCommsJob(job);
}

KVRDownloadAssetsJob* KVRDownloadManager::GetJob() const {
    // The lock covers reading the pointer, not what the caller does with the job. Code that must
    // keep the job from being deleted holds the lock throughout, as CancelJob does.
    Pyx::MutexLock lock(jobLock_);
    return job_;
}

void KVRDownloadManager::SetJob(KVRDownloadAssetsJob* job) {
    Pyx::MutexLock lock(jobLock_);
    job_ = job;
}

void KVRDownloadManager::DeleteJob() {
    // Deletes with the lock held, so a cancel from another thread finds either a whole job or
    // null. A second call deletes null, which does nothing.
    Pyx::MutexLock lock(jobLock_);
    delete std::exchange(job_, nullptr);
}

void KVRDownloadManager::CancelJob(bool flag) {
    Pyx::MutexLock lock(jobLock_);
    // The core assets are the program's, not the queue's: a load that empties the queue
    // leaves them be (Done and CancelCoreAssets end them).
    if (job_ && job_ != coreJob_) job_->Cancel(flag);
}

void KVRDownloadManager::ClearQueue(bool flag) {
    // Drops what waits. The requests of the running download stay in current_ until its completion
    // event clears them, and the cancelled job stays in job_ until it is deleted.
    queue_.clear();
    CancelJob(flag);
}

void KVRDownloadManager::Done() {
    ClearQueue(false);
    CancelCoreAssets();
}

const std::vector<AssetInfo>& KVRDownloadManager::GetCoreAssets() { return kCoreAssets; }

// Blocks until the job has run, since Run is called here and not through the scheduler. The
// results are read from the job before it is deleted.
void KVRDownloadManager::DownloadCoreAssets() {
    Pyx::Array<AssetInfo> assets;
    for (const AssetInfo& a : kCoreAssets) assets.Add(a);
    auto* job = Offering(new KVRDownloadAssetsJob(KVRTask::GetFolder(FolderCommonData), Pyx::PString(u"DownloadCoreAssets"),
                                                  assets, settings_, baseAddress_, multiThread_));
    SetJob(job);
    {
        // Marks the job as the core assets' own, which keeps CancelJob off it and lets
        // CancelCoreAssets find it.
        Pyx::MutexLock lock(jobLock_);
        coreJob_ = job;
    }
    job->Run();
    coreAssetsUnanswered_.store(job->GetUnanswered(), std::memory_order_release);
    // One line for the start-up's report (its level passes every threshold).
    Log()->OutputString(Pyx::LogClient::LevelError, u"Core assets: %u %hs, %hs", assets.GetCount(),
                        assets.GetCount() == 1 ? "asset" : "assets",
                        job->AllAssetsValidated() ? "all present and checked" : "some are missing");
    {
        // Cleared before the deletion, so coreJob_ never points to a deleted job.
        Pyx::MutexLock lock(jobLock_);
        coreJob_ = nullptr;
    }
    DeleteJob();
    // Lifted last: from here on Update may put a job of its own into job_, which must be empty by
    // then.
    coreAssetsReserved_.store(false, std::memory_order_release);
}

bool KVRDownloadManager::ReserveForCoreAssets() {
    // There is room for one job, so a running download refuses the reservation. After a true
    // result DownloadCoreAssets must follow, as it lifts the reservation; until then the queue
    // stands still.
    if (IsAnyJobActive()) return false;
    coreAssetsReserved_.store(true, std::memory_order_release);
    return true;
}

void KVRDownloadManager::CancelCoreAssets() {
    Pyx::MutexLock lock(jobLock_);
    if (coreJob_ && coreJob_ == job_) coreJob_->Cancel(false);
}

// ---------------------------------------------------------------- completion

void KVRDownloadManager::OnAppTransportJobCompleted(const Pyx::PString&, Pyx::EventMsgBase* payload) {
    auto* done = static_cast<KVRAppMsgTransportJobCompleted*>(payload);
    KVRDownloadAssetsJob* job = GetJob();
    // The event tells of any transport job; one that is not the manager's current job is ignored.
    if (!done || !job || done->job != job) return;
    if (done->success && job->AllAssetsValidated()) {
        // Recorded before the requests are answered, so a later request for the same asset is
        // answered at once without a download.
        AddDownloaded(AssetInfo{current_.assetId, current_.assetClass});
        Log()->OutputString(Pyx::LogClient::LevelDiag, u"Sending ComponentDownloadCompletedMsg %u times",
                            static_cast<unsigned>(current_.requests.size()));
        // Collects failures over all requests, so three crates that could not be replaced give the
        // user one notification, not three.
        bool crateLeft = false;
        for (auto r = current_.requests.rbegin(); r != current_.requests.rend(); ++r)
            if (!AnswerRequest(*r, current_.assetId, current_.assetClass)) crateLeft = true;
        if (crateLeft) NotifyDownloadFailed();
    } else {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Failed to download assets");
        NotifyDownloadFailed();
    }
    // Cleared after a failure too: the placeholders stay, and the asset is fetched again only if
    // it is requested anew.
    current_.requests.clear();
    DeleteJob();
}

void KVRDownloadManager::OnLoadHomeStarted(const Pyx::PString&, Pyx::EventMsgBase*) {
    ClearQueue(false);
    // The crates of the home that goes gave way to objects that go with it: their ids name
    // nothing of the home that comes (which may hold objects of the same ids).
    replacedBy_.clear();
}

void KVRDownloadManager::OnRequestInsertObject(const Pyx::PString&, Pyx::EventMsgBase* payload) {
    auto* request = static_cast<KVRMsgObject*>(payload);
    // Remembers the object being inserted, which ReplacePlainCrate and DestroyCrate treat apart
    // from placed ones. An event without a payload forgets it.
    insertObject_.Set(request ? request->object.Get() : nullptr);
}

// ---------------------------------------------------------------- placeholders

bool KVRDownloadManager::AnswerRequest(const AssetRequest& request, int32_t assetId, AssetClass assetClass) {
    // False means the component could not be created and the crate still stands. The completed
    // event goes out for a component either way, and the caller tells the user of the failure.
    KVRCore* core = GetCore();
    KVRUndoManager* undo = core ? core->GetUndoManager() : nullptr;
    // An edit the user is still making (a drag not let go) when the asset arrives: undo
    // holds the component wherever it held the crate (ReplaceCrate), and the edit's step,
    // made when the edit ends, takes what the user did with the component. Joined to the
    // latest step now, the edit's first part would go along.
    const bool editing = undo && undo->HasChangesNotCheckedIn();
    bool replaced = true;
    if (assetClass != AssetClassComponent) {
        ReplaceCheckerboardMaterial(request.objectId, request.slotName, assetId);
    } else {
        replaced = ReplaceCrate(request.objectId, assetId);
        KVRAppMsgComponentDownloadCompleted done(request.objectId, assetId);
        Send(done, Pyx::EventScheduleDeferred);
    }
    // The placeholder's place is the asset's now: what the user undoes next starts here.
    if (undo && !editing) undo->Refresh();
    return replaced;
}

bool KVRDownloadManager::ReplaceCrate(const Pyx::PString& objectId, int32_t componentId) {
    KVRCrate* crate = KVRDynamicCast<KVRCrate>(KVRObject::GetObjectByLocalUniqueID(objectId));
    KVRCore* core = GetCore();
    // The crate may have been deleted while its files downloaded, or the id may name something
    // else. Nothing is left to replace then, which counts as answered.
    if (!crate || !core) {
        KVRObject::RemoveAllFromLoadingList();
        return true;
    }
    if (crate->IsDragging()) crate->EndDrag();
    // Undo holds the component wherever it held the crate: no undo or redo brings back a
    // crate whose component is here (it would ask for it again and place a second copy).
    const KVRObject::State crateState = crate->SaveState();
    // The replacement lets go of the crate, so what follows asks this handle whether the crate
    // still exists.
    const Pyx::CacheSafePointer<KVRObject> crateHandle(crate);
    KVRUndoManager* undo = core->GetUndoManager();
    // The component takes the crate's place among the user's choices too (the highlight
    // and the group commands follow the object chosen last).
    KVRSelection* selection = Selection();
    const auto givenWay = [&](KVRObject* by) {
        if (undo && by && crateHandle.Get()) undo->GiveWay(*crateHandle.Get(), crateState, *by);
        if (selection && by) selection->GiveWay(crateHandle, *by);
    };
    // A crate made of a record of the home's file: the record follows the component, with
    // what the user changed of the crate.
    KVRHome* home = CurrentHome();
    // Kept as a key that ties NoteReplaced to the earlier NoteGivingWay. The crate may be gone by
    // then, so the pointer must not be followed.
    const KVRObject* const crateKey = crate;
    if (home) home->NoteGivingWay(*crate);
    const bool alternate = static_cast<bool>(crate->GetAlternateObject());
    // Three ways to replace: a crate with an alternate object swaps with a new component, one with
    // a replacement object and saved data is rebuilt from that data, and the rest get a new
    // component in their place.
    if (!alternate && crate->GetReplacementObject() && crate->GetSavedData().Length() != 0) {
        KVRObject* rebuilt = RebuildFromCrate(crate, componentId);
        const Pyx::CacheSafePointer<KVRObject> rebuiltHandle(rebuilt);
        givenWay(rebuilt);
        // The record follows the rebuilt object as it follows a component made afresh.
        if (home && home == CurrentHome()) home->NoteReplaced(crateKey, rebuiltHandle.Get());
        return true;
    }
    // The crate's id names the component from now on.
    const Pyx::PString crateId = objectId;
    // Read now, because the crate may no longer exist once the component is in.
    const Pyx::PString displayName = crate->GetObjectDisplayName();
    const bool selected = crate->IsSelected();
    KVRComponentObject* created = nullptr;
    // A result other than 0 is a failure. The crate has not been detached yet, so returning here
    // leaves it in the home.
    if (core->CreateComponentObject(componentId, true, false, created) != 0 || !created) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"ReplaceCrate: failed to create component.");
        return false;
    }
    const Pyx::CacheSafePointer<KVRObject> component(created);
    if (alternate) {
        ReplaceAlternateCrate(crate, created, displayName, selected);
        givenWay(component.Get());
        if (undo) undo->CheckPoint();
    } else {
        ReplacePlainCrate(crate, created, objectId, displayName, selected);
        givenWay(component.Get());
    }
    NoteReplaced(crateId, component.Get());
    if (home && home == CurrentHome()) home->NoteReplaced(crateKey, component.Get());
    return true;
}

KVRObject* KVRDownloadManager::RebuildFromCrate(KVRCrate* crate, int32_t componentId) {
    const Pyx::PString displayName = crate->GetObjectDisplayName();
    KVRObject* replacement = crate->GetReplacementObject();
    crate->AddReference();  // the crate's data is read after its parent let it go
    // The crate leaves its parent before the new object is built. The new one goes under the
    // replacement's logical parent, which need not be the crate's; without such a parent nothing
    // is built and null is returned.
    if (KVRObject* parent = crate->GetParent()) parent->DetachObject(crate);
    KVRObject* parent = replacement->GetLogicalParent();
    KVRObject* rebuilt = parent ? parent->RebuildObject(crate->GetSavedData(), componentId, 0, 0) : nullptr;
    if (rebuilt) rebuilt->SetObjectDisplayName(displayName);
    NoteReplaced(crate->GetLocalUniqueID(), rebuilt);
    crate->ReleaseReference();
    KVRObject::RemoveAllFromLoadingList();
    return rebuilt;
}

void KVRDownloadManager::ReplaceAlternateCrate(KVRCrate* crate, KVRComponentObject* created,
                                               const Pyx::PString& displayName, bool selected) {
    KVRSelection* selection = Selection();
    // The component is followed through a safe handle: once its creation reference is
    // released only its new owner keeps it alive.
    const Pyx::CacheSafePointer<KVRObject> component(created);
    const Pyx::CacheSafePointer<KVRObject> crateHandle(crate);
    KVRObject* alternate = crate->GetAlternateObject().Get();
    KVRObject* parent = crate->GetParent();
    // Taken while the crate still has its parent, through which its group is found.
    const CrateMade made = TakeFromCrate(crate);
    if (parent) parent->AttachObject(created, crate->GetAttachmentName());
    // Both hang under the same parent here, so the crate's local position and orientation can be
    // copied unchanged.
    created->GetParticle()->SetPosition(crate->GetParticle()->GetPosition());
    created->GetParticle()->SetOrientation(crate->GetParticle()->GetOrientation());
    created->SetObjectDisplayName(displayName);
    GiveToComponent(created, made, crate->GetParticle()->GetOrientation());
    if (parent && parent->IsType(KVRObject::LogicalWallType)) created->SetLogicalWall(parent);
    created->SetReplacedObject(alternate, true);
    created->ReleaseReference();
    if (selected && selection && component) {
        selection->RemoveAllSelections(false);
        selection->AddSelection(component.Get());
    }
    auto* alternateComponent = KVRDynamicCast<KVRComponentObject>(alternate);
    if (component && component->CanFlip() && alternateComponent && alternateComponent->IsFlipped())
        component->Flip(true);
    if (KVRObject* crateParent = crate->GetParent()) crateParent->DetachObject(crate);
    // Detaching may already have destroyed the crate. The handle then gives null, and no reference
    // is released twice.
    if (KVRObject* left = crateHandle.Get()) left->ReleaseReference();
}

void KVRDownloadManager::ReplacePlainCrate(KVRCrate* crate, KVRComponentObject* created, const Pyx::PString& objectId,
                                           const Pyx::PString& displayName, bool selected) {
    KVRSelection* selection = Selection();
    const Pyx::CacheSafePointer<KVRObject> component(created);
    Pyx::Vector3 offset;
    // The box centre shifts the drag below. Without an X the offset stays zero altogether; with an
    // X but no Y, Y counts as 0.
    if (const auto& info = created->GetComponentInfo(); info && !info->GetBoxCentreX().IsNull()) {
        offset.x = static_cast<float>(info->GetBoxCentreX().GetValue());
        offset.y = info->GetBoxCentreY().IsNull() ? 0.0f : static_cast<float>(info->GetBoxCentreY().GetValue());
    }
    const Pyx::Vector3 cratePosition = crate->GetParticle()->GetGlobalPosition();
    Pyx::Quaternion orientation = crate->GetParticle()->GetOrientation();
    const bool insertObject = crate->IsInsertObject();
    const CrateMade made = TakeFromCrate(crate);
    // A selected crate that gives way leaves the selection to its component.
    if (selected && selection) selection->RemoveSelection(crate);
    KVRObject* inserting = insertObject_.Get();
    // The crate is still being inserted, not placed. Its component takes over the insertion, and
    // the event is sent immediately, so a handler can take hold of the component before its
    // creation reference is released.
    if (inserting && inserting->GetLocalUniqueID() == objectId) {
        KVRMsgObject insert(created);
        Send(insert, Pyx::EventScheduleImmediate);
    } else {
        KVRObject* parent = crate->GetKVRParent();
        const Pyx::PString attachmentName = crate->GetAttachmentName();
        // Keeps the crate alive past its detachment while its sub-component and alignment plane
        // are read.
        crate->AddReference();
        if (parent) parent->DetachObject(crate);
        if (KVRObject* sub = crate->GetSubComponentObject().Get()) created->SetSubComponentObject(sub);
        created->SetObjectDisplayName(displayName);
        const int32_t plane = crate->GetCurrentAlignmentPlane();
        crate->ReleaseReference();
        crate = nullptr;
        const bool room = created->IsType(KVRObject::RoomType);
        if (room) {
            // A room is not attached to a parent here; this extra reference makes up for the
            // creation reference released further down.
            created->AddReference();
        } else if (parent && created->IsType(KVRObject::LogicalCutterType)) {
            // A cutter goes to the parent's level instead of the parent, so its orientation is
            // converted from the parent's frame to the level's.
            KVRObject* level = parent->GetLevel();
            level->AttachObject(created, attachmentName);
            orientation = Pyx::Particle::LocalToLocal(parent->GetParticle(), level->GetParticle(), orientation);
        } else if (parent) {
            parent->AttachObject(created, attachmentName);
        }
        // An object on an attachment point has its place already. Any other is moved by a
        // simulated drag: with the crate at (5, 2, 0), the component at (1, 0, 0) and an offset of
        // (0.5, 0, 0), delta is (4, 2, 0) and the drag moves by (3.5, 2, 0).
        if (attachmentName.Length() == 0) {
            const Pyx::Vector3 delta = cratePosition - created->GetParticle()->GetGlobalPosition();
            const Pyx::Vector3 angles = orientation.GetEulerAngles();
            const Pyx::Vector3 dragOffset = room ? Pyx::Vector3{} : offset;
            const auto& info = created->GetComponentInfo();
            if (info && info->GetHorizontalSurfaceRuleID() == 10) created->SetCurrentAlignmentPlane(plane);
            created->SetPlacementEnabled(false);
            created->SetForceValidDrag(true);
            created->BeginDrag(Pyx::Vector3{}, angles, true, dragOffset);
            created->Drag(delta - dragOffset);
            created->SetForceValidDrag(false);
            // Moves by nothing: the drag step runs once more at the final place with the forcing
            // off, before the drag ends.
            created->Drag(Pyx::Vector3{});
            created->EndDrag();
            created->SetPlacementEnabled(true);
        }
    }
    created->ReleaseReference();
    // With the creation reference gone, the component lives only if something else took it;
    // otherwise the handle is null and the rest is skipped.
    if (KVRObject* placed = component.Get()) {
        GiveToComponent(placed, made, orientation);
        placed->SetInsertObject(insertObject);
        // Needed for the insertion path, which has not set the name before.
        placed->SetObjectDisplayName(displayName);
        if (selected && selection) selection->AddSelection(placed);
    }
    KVRObject::RemoveAllFromLoadingList();
}

void KVRDownloadManager::NoteReplaced(const Pyx::PString& crateId, const KVRObject* by) {
    // A failed rebuild or a component that did not survive leaves no entry, so GetReplacement
    // answers with an empty text for that crate.
    if (!by || crateId.IsNull()) return;
    replacedBy_[std::u16string(crateId.View())] = by->GetLocalUniqueID();
}

Pyx::PString KVRDownloadManager::GetReplacement(const Pyx::PString& objectId) const {
    if (objectId.IsNull()) return Pyx::PString(u"");
    const auto found = replacedBy_.find(std::u16string(objectId.View()));
    return found != replacedBy_.end() ? found->second : Pyx::PString(u"");
}

bool KVRDownloadManager::ReplaceCheckerboardMaterial(const Pyx::PString& objectId, const Pyx::PString& slotName,
                                                     int32_t materialId) {
    Pyx::AutoReference<KVRMaterialInfo> material;
    if (KVRLocalQueryGroup* group = MainQueryGroup()) group->GetMaterialInfo(materialId, material, 0, true);
    // A crate painted while its own files downloaded has since given way to its component,
    // which took the crate's slots: the material goes there.
    Pyx::PString target = objectId;
    KVRObject* object = KVRObject::GetObjectByLocalUniqueID(target);
    // Follows the replacements until the id names an object that is not a crate without a parent:
    // if A gave way to B and B to C, two hops lead from A to C. The limit of 64 ends the walk
    // should ids ever lead back to each other.
    for (int hop = 0; hop < 64 && (!object || (object->IsType(KVRObject::CrateType) && !object->GetParent())); ++hop) {
        const Pyx::PString next = GetReplacement(target);
        if (next.Length() == 0) break;
        target = next;
        object = KVRObject::GetObjectByLocalUniqueID(target);
    }
    if (object)
        object->SetServiceValue(target, KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE, slotName,
                                Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(std::to_string(materialId)))));
    static Pyx::EventObsolescence* key =
        Pyx::EventSystem::GetSingleton()->RegisterObsolescenceKey(Pyx::PString(u"VisibilityAndEditingLocksUpdatedPerfMgr"));
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(KVRGlobalEvents::PerformanceSceneUpdated, Pyx::EventScheduleNextFrame,
                                                &info, key, nullptr);
    return true;
}

void KVRDownloadManager::DestroyCrate(const Pyx::PString& objectId) {
    KVRCrate* crate = KVRDynamicCast<KVRCrate>(KVRObject::GetObjectByLocalUniqueID(objectId));
    if (!crate) return;
    // A placed crate leaves the selection first and is then deleted. A crate still being inserted
    // is not deleted here; a deferred event asks for its insertion to be cancelled.
    if (crate != insertObject_.Get()) {
        if (KVRSelection* selection = Selection()) selection->RemoveSelection(crate);
        crate->DeleteObject();
        return;
    }
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(KVRAppMsg::RequestCancelInsertObject, Pyx::EventScheduleDeferred, &info,
                                                noKey, nullptr);
}
