// KVRDownloadManager: fetches the components and materials whose records or files
// are missing and swaps their placeholders for the real thing.
//
// Whoever places a placeholder (a crate for a component, a checkerboard material in
// a material slot) calls AddAssetToQueue with the waiting object's local unique id.
// Update (main thread, once a frame) starts one KVRDownloadAssetsJob at a time on the
// comms scheduler, taking the most recently queued asset first. When the job's
// TransportJobCompleted arrives, every request of that asset is answered, the last
// first: a crate becomes the component at the crate's place (ReplaceCrate: the
// component takes what the user made of the crate while it waited: its level, group,
// name, turn, flip and slots; GetReplacement names it by the crate's id) followed
// by KVRAppMsg::ComponentDownloadCompleted {object id, asset id} (schedule 2, so it
// arrives on the main thread), a material slot receives the material. A failed job
// shows "APP_NOTIF_DOWNLOAD_FAILED" once and leaves the placeholders; so does a
// crate that cannot be replaced (its ComponentDownloadCompleted is still sent).
// Assets downloaded in this run (and validated) are remembered: asking for one
// again replaces the placeholder at once.
//
// Init takes the web service's base address and reads the download settings
// ("download_settings_xml.jsp": FileDownloadURL, UseFileIDAsName,
// UseReleaseSubDirectory, UseLowerCase, ReleaseSubDirectorySeparator; a failed
// request or reply keeps the defaults; CancelSettings, from another thread, stops that
// request, which then keeps the defaults too). DownloadCoreAssets fetches the fixed set
// of core assets on the calling thread (the start-up thread) while the main thread
// goes on calling Update, which starts nothing while that job is set;
// CoreAssetsUnanswered tells afterwards whether it ended for want of an answer.
//
// The manager installs the "IsDownloadingAssets" answer (IsAnyJobActive) of the
// core container. The home model's insert request (KVRMsg::RequestInsertObject) is
// tracked through a safe handle, so a crate still being inserted is replaced inside
// the insertion. A home that starts loading empties the queue and cancels the job.
// The manager owns its job and deletes it when it goes; the program stops the comms
// worker first (KVRMainTask::Done).
// Log lines go to the channel "KVRDownloadManager".
//
// The manager keeps the program's catalogue (GetCatalogue, KVRCatalogueLookups.h), which
// the main task hands to the core for the home model's slot checks; the records each
// download job reads serve it too, and Update takes in what its look-ups brought.
//
// The manager is a download queue of the main program's message handler: once
// installed there (KVRAppMessageHandler::SetDownloadQueue), the home model's
// AddAssetToDownloadQueue and RemoveAssetFromDownloadQueue messages reach
// AddAssetToQueue and RemoveAssetFromQueue.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KVR/services/KVRAppMessageHandler.h"
#include "KVR/online/KVRCatalogueLookups.h"
#include "KVR/online/KVRDownloadAssetsJob.h"
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/KVRCore/KVRAssetKey.h"

namespace Pyx {
class EventMsgBase;
}
class KVRCommsScheduler;
class KVRComponentObject;
class KVRCrate;
class KVRObject;
struct KVRAppMsgTransportJobCompleted;

class KVRDownloadManager : public KVRAssetDownloadQueue {
public:
    struct AssetRequest {
        Pyx::PString objectId;  // local unique id of the waiting object
        Pyx::PString slotName;  // material slot to fill (kept for components too)
        Pyx::PString text;      // kept, never read
    };
    struct QueuedAsset {
        int32_t assetId = 0;
        AssetClass assetClass = AssetClassMaterial;
        std::vector<AssetRequest> requests;
    };

    KVRDownloadManager();
    ~KVRDownloadManager() override;
    KVRDownloadManager(const KVRDownloadManager&) = delete;
    KVRDownloadManager& operator=(const KVRDownloadManager&) = delete;

    // Always true; `fetchSettings` reads the download settings from the server.
    bool Init(const Pyx::PString& baseAddress, bool fetchSettings, bool multiThread);
    // Where jobs run (the main task's scheduler when none is set).
    void SetCommsScheduler(KVRCommsScheduler* scheduler) { scheduler_ = scheduler; }
    void Update(float seconds);
    void AddAssetToQueue(const Pyx::PString& objectId, int32_t assetId, AssetClass assetClass,
                         const Pyx::PString& slotName, const Pyx::PString& text) override;
    void RemoveAssetFromQueue(const Pyx::PString& objectId, int32_t assetId, AssetClass assetClass,
                              const Pyx::PString& slotName) override;
    void ClearQueue(bool flag);
    void Done();
    // Downloads the core assets on the calling thread.
    void DownloadCoreAssets();
    // Keeps Update from starting a queued download until the next DownloadCoreAssets has
    // ended (main thread, before the thread that runs it starts); false while a job runs.
    bool ReserveForCoreAssets();
    // Cancels the core assets' download, and no other (any thread); ClearQueue and a load
    // that starts leave it running, Done cancels it too.
    void CancelCoreAssets() VELMORA_EXCLUDES(jobLock_);
    // The last DownloadCoreAssets gave up a request for want of an answer (read once it
    // has returned).
    bool CoreAssetsUnanswered() const { return coreAssetsUnanswered_.load(std::memory_order_acquire); }
    bool IsAnyJobActive() const { return GetJob() != nullptr; }

    const Pyx::PString& GetFileDownloadURL() const { return settings_.fileDownloadURL; }
    bool GetUseFileIDAsName() const { return settings_.useFileIDAsName; }
    bool GetUseReleaseSubDirectory() const { return settings_.useReleaseSubDirectory; }
    bool GetUseLowerCase() const { return settings_.useLowerCase; }
    const Pyx::PString& GetReleaseSubDirectorySeparator() const { return settings_.releaseSubDirectorySeparator; }
    const KVRDownloadSettings& GetDownloadSettings() const { return settings_; }
    const Pyx::PString& GetBaseAddress() const { return baseAddress_; }
    KVRCatalogueLookups* GetCatalogue() { return &catalogue_; }
    // Stops the settings request of a running Init (any thread).
    void CancelSettings() VELMORA_EXCLUDES(jobLock_);
    bool GetMultiThread() const { return multiThread_; }

    // The object being inserted, or null (checked on each call).
    KVRObject* GetInsertObject() const { return insertObject_.Get(); }
    // Replaces the crate `objectId` by component `componentId`; false when the
    // component cannot be created (the crate stays).
    bool ReplaceCrate(const Pyx::PString& objectId, int32_t componentId);
    // Puts material `materialId` into the slot `slotName` of the object; always true.
    bool ReplaceCheckerboardMaterial(const Pyx::PString& objectId, const Pyx::PString& slotName, int32_t materialId);
    void DestroyCrate(const Pyx::PString& objectId);
    // The id of the object that replaced the crate `objectId` in this run (the empty text
    // when none did), so that whoever names the crate names its component now; a home that
    // starts loading forgets them.
    Pyx::PString GetReplacement(const Pyx::PString& objectId) const;

    // The fixed core-asset list, in download order.
    static const std::vector<AssetInfo>& GetCoreAssets();
    // The job name of one asset: "DownloadManager:AssetClass=C|M&AssetID=<id>".
    static Pyx::PString JobName(int32_t assetId, AssetClass assetClass);

    // Test interface.
    const std::vector<QueuedAsset>& GetQueue() const { return queue_; }
    const QueuedAsset& GetCurrentAsset() const { return current_; }
    bool IsDownloaded(int32_t assetId, AssetClass assetClass) const;
    KVRDownloadAssetsJob* GetJob() const VELMORA_EXCLUDES(jobLock_);

    // Event handlers.
    void OnAppTransportJobCompleted(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnLoadHomeStarted(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnRequestInsertObject(const Pyx::PString& name, Pyx::EventMsgBase* payload);

private:
    // Answers one request for an asset that is on the computer: a crate is replaced (and
    // ComponentDownloadCompleted follows), a material goes into its slot. False when a
    // crate could not be replaced.
    bool AnswerRequest(const AssetRequest& request, int32_t assetId, AssetClass assetClass);
    // The three ways a crate becomes its component (ReplaceCrate picks one): a crate whose
    // saved data rebuilds the object it names, one that stands in for the replacement of
    // another object, and a plain one; the last two take the component ReplaceCrate made
    // (its creation reference) and what ReplaceCrate noted of the crate. The first gives
    // the object rebuilt in the crate's place (null when none could be).
    KVRObject* RebuildFromCrate(KVRCrate* crate, int32_t componentId);
    void ReplaceAlternateCrate(KVRCrate* crate, KVRComponentObject* created, const Pyx::PString& displayName,
                               bool selected);
    void ReplacePlainCrate(KVRCrate* crate, KVRComponentObject* created, const Pyx::PString& objectId,
                           const Pyx::PString& displayName, bool selected);
    void AddDownloaded(const AssetInfo& asset);
    void NoteReplaced(const Pyx::PString& crateId, const KVRObject* by);
    // Crate id -> the id of the object that replaced it.
    std::map<std::u16string, Pyx::PString> replacedBy_;
    // Makes a download job that offers the records it reads to the catalogue.
    KVRDownloadAssetsJob* Offering(KVRDownloadAssetsJob* job);
    KVRCatalogueLookups catalogue_;
    // The settings request while Init makes it (cancelled by CancelSettings).
    KVRTransportHTTP* settingsTransport_ VELMORA_GUARDED_BY(jobLock_) = nullptr;
    std::atomic<bool> coreAssetsUnanswered_{false};
    std::atomic<bool> coreAssetsReserved_{false};
    // The job of DownloadCoreAssets while it runs (CancelCoreAssets reaches only it).
    KVRDownloadAssetsJob* coreJob_ VELMORA_GUARDED_BY(jobLock_) = nullptr;
    void CancelJob(bool flag) VELMORA_EXCLUDES(jobLock_);
    // Sets or clears the job field; a cancel never meets a deleted job.
    void SetJob(KVRDownloadAssetsJob* job) VELMORA_EXCLUDES(jobLock_);
    void DeleteJob() VELMORA_EXCLUDES(jobLock_);
    KVRCommsScheduler* Scheduler() const;

    KVRDownloadSettings settings_;
    Pyx::PString baseAddress_{u""};
    std::vector<AssetInfo> downloaded_;  // sorted by id
    std::vector<QueuedAsset> queue_;
    // The job is made and deleted on the thread that runs it (the main thread, or the
    // core-asset thread for the core assets) and cancelled from the main thread.
    mutable Pyx::CheckedMutex jobLock_;
    KVRDownloadAssetsJob* job_ VELMORA_GUARDED_BY(jobLock_) = nullptr;
    QueuedAsset current_;
    bool multiThread_ = false;
    Pyx::CacheSafePointer<KVRObject> insertObject_;
    KVRCommsScheduler* scheduler_ = nullptr;
};
