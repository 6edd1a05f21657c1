// KVRAppMessageHandler: the main program's listener for the home model's messages and
// for the user interface's video upload request.
//
// While the home model saves a home, saves terrain or builds a component it shows a busy
// cursor and afterwards restores the cursor it saved; it keeps the recent-home list
// (RecentHome1 most recent, five entries, no repeats) and LastSavedHome in the settings;
// it copies the visibility and editing-lock states into the settings; it turns a level
// change into ChangeLevelNotification or ChangeLevelNotificationWithMaximum (ordinal
// and count keys: "ORDINAL_2", "NUMBER_16"); it forwards database errors to the database
// system, download-queue requests to the download queue and video upload requests to
// the video upload it owns.
//
// The download manager installs itself as the download queue (SetDownloadQueue); the
// online services install the maker of the video upload (SetVideoUploadFactory), which
// the constructor calls. Without them those requests are logged and dropped.
//
// A message whose payload is missing, belongs to another message, or carries a text
// longer than kMaxPayloadText characters changes nothing and leaves a line on the log
// channel "KVRAppMessageHandler". A failed home save does not enter the recent list, nor does
// a copy of the home the program keeps, saved or loaded (KVRHomeCopies.h).
// Every handler runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"
#include "standins/KVRCore/KVRMsg.h"

namespace Pyx {
class EventMsgBase;
}

// Where download-queue requests go (the download manager).
class KVRAssetDownloadQueue {
public:
    virtual ~KVRAssetDownloadQueue() = default;
    virtual void AddAssetToQueue(const Pyx::PString& localUniqueId, int32_t assetId, AssetClass assetClass,
                                 const Pyx::PString& serviceId, const Pyx::PString& text) = 0;
    virtual void RemoveAssetFromQueue(const Pyx::PString& localUniqueId, int32_t assetId, AssetClass assetClass,
                                      const Pyx::PString& serviceId) = 0;
};

// The video upload: one upload at a time on its own thread. The password is an owned
// text, never interned.
class KVRVideoUpload {
public:
    virtual ~KVRVideoUpload() = default;
    // False while an upload runs.
    virtual bool UploadVideo(const Pyx::PString& videoPath, const Pyx::PString& userName, const Pyx::String& password,
                             const Pyx::PString& title, const Pyx::PString& keywords,
                             const Pyx::PString& description) = 0;
    // Releases the upload's global state; called once before the object is deleted.
    virtual void Done() = 0;
};

class KVRAppMessageHandler {
public:
    static constexpr uint32_t kMaxPayloadText = 32767;

    KVRAppMessageHandler();
    virtual ~KVRAppMessageHandler();
    KVRAppMessageHandler(const KVRAppMessageHandler&) = delete;
    KVRAppMessageHandler& operator=(const KVRAppMessageHandler&) = delete;

    static void SetDownloadQueue(KVRAssetDownloadQueue* queue);
    static KVRAssetDownloadQueue* GetDownloadQueue();
    static void SetVideoUploadFactory(std::function<std::unique_ptr<KVRVideoUpload>()> factory);

    KVRVideoUpload* GetVideoUpload() const { return video_.get(); }

    void OnLevelChanged(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnLoadHomeCompleted(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnSaveHomeStarted(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnSaveHomeCompleted(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnVisibilityAndEditingLocksUpdated(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnNewHomeCompleted(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnFloorPlanInitStarted(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnFloorPlanInitCompleted(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnTerrainSaveStarted();
    void OnTerrainSaveCompleted();
    void OnBuildComponentStarted();
    void OnBuildComponentCompleted();
    void OnDatabaseError(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnAddAssetToDownloadQueue(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnRemoveAssetFromDownloadQueue(const Pyx::PString& message, Pyx::EventMsgBase* payload);
    void OnUploadVideoRequest(const Pyx::PString& message, Pyx::EventMsgBase* payload);

private:
    void Listen(bool on);
    // Saves the current cursor in `slot` and, when `cursor` is not negative, shows it.
    void SaveCursor(int32_t& slot, int32_t cursor);
    void RestoreCursor(int32_t slot);
    void AddRecentHome(const Pyx::PString& file);

    int32_t saveHomeCursor_ = 0;
    int32_t floorPlanCursor_ = 0;
    int32_t terrainSaveCursor_ = 0;
    int32_t buildComponentCursor_ = 0;
    std::unique_ptr<KVRVideoUpload> video_;
};
