// KVRHomeManager: creates, loads, saves, quick-saves, autosaves and exports the current
// home as files, hands a home with missing assets to their download before loading it,
// and reports the progress of loads and saves.
//
// The home model (the world's site and its current home) reads and writes the files; the
// manager picks the names, the temporary file and its replacement of the home, the terrain
// beside it, the user's notifications, the window title and the guards against overlap.
//
// Saving writes base + ".~tmp" completely, then renames it over base + ".home" in one step
// and flushes the folder, so a failure at any point leaves the previous home file whole:
// a failed write is "APP_ERROR_ERROR204" (the temporary file is removed), a failed rename
// "APP_ERROR_ERROR209" (both files stay; the temporary file holds the new save) and both
// answer 1. A home file that is a symbolic link is saved into the file the link names (the
// temporary file beside that one, renamed over it) and the link stays; the home keeps the
// link's name. A home file with other hard links is replaced whole all the same (never
// written in place, which a process that dies would leave half written): its other names
// keep the earlier home, and GetLastSave says how many there were, with the files of an
// earlier save that the save deleted. A home or temporary file that cannot be written refuses the save at once
// ("APP_ERROR_ERROR209"), and so does a target, named or reached through links, that is
// not a regular file (a named pipe, a device, a socket, a folder), a loop of links or a
// link into a folder that does not exist: nothing is written, and the log line "Home:Save -
// not saved there: ..." says why. The home model streams the home's text into a file of its
// own beside the temporary file (past the size bound it stops writing and only counts) and
// checks every bound of a home file once the text is made; only a home within them all
// becomes the temporary file, so a home too large for its file is refused as a failed write,
// its text is discarded and the previous home file stays byte for byte. SaveAsRoomFile names its
// file as a save does (base + ".home", KVRHomeFileName.h) and tells "APP_NOTIF_ROOM_SAVED", or "APP_ERROR_ERROR204" when the room file was not written (an
// earlier one stays as it was); a target that takes no home is refused as the home's save
// refuses it ("APP_ERROR_ERROR209", the same log line). The home file name changes only when a save landed and,
// on loading, only when the file became the current home. Only a save to the home's own file (the
// file the user named) marks the home saved (KVRUndoManager::MarkSaved) and names it: a
// copy (AutoSaveHome, QuickSaveHome, the home-share upload, a SaveHome to "AutoSave" or
// "TempHomeShare") leaves the home unsaved, its file name and its title as they were.
// SaveNewHome saves as SaveHome does to a file that must not exist yet (a never-saved home's
// "Untitled.home"): when a file of that name appears before the save lands, that file stays
// as it was, the save fails (APP_ERROR_ERROR209) and leaves no temporary file behind.
// GetLastAutoSave tells which state of the home the last autosave of this run holds, so
// the user interface can say what AutoSave.home holds.
//
// Home share: DownloadHomeShareLoadHome fetches a
// shared home into the home-share folder (or takes the file already there when asked to),
// makes it read-only and loads it, keeping the home code ("RESET:" + code for a home taken
// as a starting point) in the home's data. The manager, made at the start, removes from the
// home-share folder the temporary files that fetches cut off by the end of their process
// left (those no living transfer holds); the homes fetched before stay. The file name must be a plain name; any other
// is refused. UploadCurrentHomeToHomeShare publishes the current home for the signed-in
// account: with `checkExisting` and a known code it first asks whether the code exists
// (then RequestHomeShareOverwrite asks the user; a second call with overwrite true and
// checkExisting false replaces it); it saves the home to "TempHomeShare.home" with a
// "TempHomeSharePreview.jpg" preview in the homes folder, posts both and removes them.
// Only a reply with Result "SUCCESS" stores the returned code and sends HomeShareUploaded;
// a refused or failed upload tells the user and keeps the code the home had. The
// password travels only in the query the web service expects and is never logged.
// Each request runs on a thread of its own (KVRBackgroundTransfer: after a moment the
// window shows what it waits for, Escape stops it, and it is given up at its limit: the
// settings' short one for the check of a code, the long one for a fetch or an upload,
// which then fails with that cause): the two exported operations wait
// for their requests and return when the transfer is over; StartHomeShareFetch and
// StartHomeShareUpload do the same steps without waiting, UpdateHomeShare (once a frame)
// taking each answer as it comes, while IsHomeShareBusy. One transfer at a time: another
// is refused while one is under way. GetHomeShareCause says why the last request failed.
//
// A load answers what it came to (KVRHomeLoadResult): loaded, loaded with assets missing,
// a room file merged into the current home (with the setting AllowHomeMerge: the home model
// reads the file once, and a room file is merged instead of loaded), busy (refused while a
// home's missing assets download) or failed with its cause ("APP_ERROR_ERROR208"). Saves
// answer a KVRHomeSaveResult: saved, failed (also a refusal) or stopped by the home model
// ("APP_ERROR_ERROR218").
// Main thread only; the object callbacks run on the thread that loads or saves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVR/online/KVRBackgroundTransfer.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRHomeLoadResult.h"
#include "standins/KVRCore/KVRHomeSaveResult.h"
#include "standins/KVRCore/KVRObjectLoadSaveListener.h"

namespace Pyx {
class EventMsgBase;
}
class KVRHome;
class KVRHomeManagerHost;
class KVRTransportJob;

class KVRHomeManager : public ObjectLoadSaveListener {
public:
    using HomeLoadResult = KVRHomeLoadResult;
    using HomeSaveResult = KVRHomeSaveResult;

    // `host` is not null, not owned, and outlives the manager.
    explicit KVRHomeManager(KVRHomeManagerHost* host);
    ~KVRHomeManager() override;
    KVRHomeManager(const KVRHomeManager&) = delete;
    KVRHomeManager& operator=(const KVRHomeManager&) = delete;

    void Done() {}
    bool NewHome();
    HomeLoadResult LoadHome(const Pyx::PString& file, bool afterDownload, const Pyx::PString& homeCode);
    HomeLoadResult QuickLoadHome();
    HomeSaveResult SaveHome(const Pyx::PString& file, bool allowLightmaps);
    HomeSaveResult SaveNewHome(const Pyx::PString& file);
    HomeSaveResult QuickSaveHome();
    HomeSaveResult AutoSaveHome();
    void SaveAsRoomFile(const Pyx::PString& file);
    void DownloadMissingAssetsLoadHome(const Pyx::PString& file);
    void DownloadHomeShareLoadHome(const Pyx::PString& homeCode, const Pyx::PString& fileName, int32_t homeId,
                                   bool reset, bool useCached);
    void UploadCurrentHomeToHomeShare(bool checkExisting, bool overwrite);
    void StartHomeShareFetch(const Pyx::PString& homeCode, const Pyx::PString& fileName, int32_t homeId, bool reset,
                             bool useCached);
    void StartHomeShareUpload(bool checkExisting, bool overwrite);
    void UpdateHomeShare();
    bool IsHomeShareBusy() const { return homeShareDownloadInProgress_ || homeShareUploadInProgress_; }
    // Why the last home-share request failed, in words (empty: the last one did not fail).
    const std::string& GetHomeShareCause() const { return shareCause_; }
    void CancelDownloadMissingAssetsLoadHome();
    const Pyx::PString& GetHomeFilename() const { return homeFileName_; }
    // While a home's missing assets download, loads and saves are refused (until the
    // download's completion has loaded the home).
    bool IsDownloadingMissingAssets() const { return missingAssetsDownloadInProgress_; }
    // The running download's job, which the manager owns (null when none runs).
    KVRTransportJob* GetMissingAssetsJob() const { return missingAssetsJob_; }
    Pyx::PString GetHomeSaveFilename() const;
    // The last autosave that landed in this run since the home was new, loaded or saved to
    // its own file: its file and the undo manager's state then
    // (KVRUndoManager::GetStatePosition); `landed` false when there is none.
    struct AutoSaved {
        bool landed = false;
        uint64_t state = 0;
        std::u16string file;
    };
    const AutoSaved& GetLastAutoSave() const { return lastAutoSave_; }
    // What the last save did besides writing the home: the file written (base + ".home"),
    // the file a symbolic link of that name led the save to (empty when it is no link), the
    // files of an earlier save deleted beside it (base + ".terrain", base +
    // ".lightmapped.home"), and how many other hard links the earlier file had (they keep
    // the earlier home: a save replaces the file whole).
    struct SaveReport {
        std::u16string file;
        std::u16string linkedFile;
        std::vector<std::u16string> removed;
        uint64_t otherNames = 0;
    };
    const SaveReport& GetLastSave() const { return lastSave_; }

    void OnLoadHomeStarted(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnSaveHomeStarted(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnLoadHomeCompleted(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnSaveHomeCompleted(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnTransportJobCompleted(const Pyx::PString& name, Pyx::EventMsgBase* payload);

    void OnObjectLoadFinish(const KVRHomeObject* object) override;
    void OnObjectSaveFinish(const KVRHomeObject* object) override;

protected:
    KVRHomeManagerHost* host_;
    KVRTransportJob* missingAssetsJob_ = nullptr;
    Pyx::PString pendingLoadFile_{u""};
    Pyx::PString pendingHomeCode_{u""};
    bool resetHomeCode_ = false;
    int32_t objectCount_ = 0;
    int32_t objectsProcessed_ = 0;
    Pyx::PString homeFileName_{u""};
    bool homeShareDownloadInProgress_ = false;
    bool homeShareUploadInProgress_ = false;
    bool loadInProgress_ = false;
    bool saveInProgress_ = false;
    bool missingAssetsDownloadInProgress_ = false;

private:
    enum class SaveKind { Own, OwnNew, Copy };  // OwnNew: the home's own, to a file not there yet
    HomeSaveResult Save(const Pyx::PString& file, bool allowLightmaps, SaveKind kind);
    void ObjectProcessed(int32_t every);
    AutoSaved lastAutoSave_;
    SaveReport lastSave_;
    void ShowTitle(KVRHome* home);
    // The home share's chain of requests (see the .cpp).
    void Ask(std::unique_ptr<KVRBackgroundTransfer> transfer, std::string what, KVRBackgroundTransfer::Length length,
             std::string without, std::function<void(KVRBackgroundTransfer&, bool answered)> then);
    void Proceed(bool wait);
    // An answered request whose reply is none the home share gives: its cause, logged.
    void NoteUnreadableReply(KVRBackgroundTransfer& transfer);
    void LoadSharedHome(const std::u16string& target, const Pyx::PString& code, bool reset);
    void UploadHome(const std::u16string& account, const std::u16string& code, bool overwrite);
    std::unique_ptr<KVRBackgroundTransfer> shareTransfer_;
    std::function<void(KVRBackgroundTransfer&, bool)> shareThen_;
    std::string shareCause_;
};
