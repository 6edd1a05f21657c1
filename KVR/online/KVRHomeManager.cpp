#include "KVR/online/KVRHomeManager.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "KVR/core/KVRAppMsg.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRFileExists.h"
#include "KVR/online/KVRHomeFileName.h"
#include "KVR/online/KVRHomeManagerHost.h"
#include "KVR/online/KVRJpegFile.h"
#include "KVR/online/KVRTransportHTTP.h"
#include "KVR/online/KVRXMLDocumentTinyXML.h"
#include "platform/AtomicFile.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxCheck.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRHomeFileFormat.h"
#include "standins/KVRCore/KVRHomeReader.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRSite.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

constexpr uint32_t kTitleString = 173;
constexpr int32_t kCursorDefault = 0;
constexpr int32_t kCursorWait = 15;

using Callback = Pyx::EventCallCppP<KVRHomeManager>;
using Handler = void (KVRHomeManager::*)(const Pyx::PString&, Pyx::EventMsgBase*);

struct Registration {
    const Pyx::PString* name;
    Handler handler;
};
const Registration kHandlers[] = {
    {&KVRAppMsg::TransportJobCompleted, &KVRHomeManager::OnTransportJobCompleted},
    {&KVRMsg::LoadHomeStarted, &KVRHomeManager::OnLoadHomeStarted},
    {&KVRMsg::LoadHomeCompleted, &KVRHomeManager::OnLoadHomeCompleted},
    {&KVRMsg::SaveHomeStarted, &KVRHomeManager::OnSaveHomeStarted},
    {&KVRMsg::SaveHomeCompleted, &KVRHomeManager::OnSaveHomeCompleted},
};

Pyx::LogClient* Log() {
    static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRHomeManager");
    return log;
}

void Error(const char16_t* key) {
    if (KVRCore* core = GetCore())
        core->SendErrorNotification(Pyx::PString(key), 10.0f);
}

void Warning(const char16_t* key) {
    if (KVRCore* core = GetCore())
        core->SendWarningNotification(Pyx::PString(key), 10.0f);
}

void Info(const char16_t* key) {
    if (KVRCore* core = GetCore())
        core->SendInfoNotification(Pyx::PString(key), 5.0f);
}

Pyx::PString Text(const std::u16string& text) { return Pyx::PString(std::u16string_view(text)); }

void Send(Pyx::EventMsgBase& payload, Pyx::EventSchedule schedule) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, schedule, &info, noKey, nullptr);
}

// Whether a file cannot be written: it, or the folder a new file would go into, is
// write-protected (no owner write right, which holds even for the superuser) or refused
// by the system.
bool Unwritable(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home:Save - %hs: %hs", path.c_str(), std::strerror(errno));
        return true;
    }
    errno = EACCES;
    if ((st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home:Save - %hs is not writable: %hs", path.c_str(),
                            std::strerror(errno));
        return true;
    }
    return false;
}

bool CannotWrite(const std::u16string& file) {
    std::string path = Pyx::File::OsPathOf(file.c_str());
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return Unwritable(path);
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return Unwritable(folder);
}

// Why a chain of links that cannot be followed leads nowhere, in words.
std::string LinkTrouble(int error) {
    if (error == ELOOP) return "its symbolic links run in a loop (or in a chain longer than the system follows)";
    return std::string("its symbolic link cannot be followed: ") + std::strerror(error);
}

// Why the home may not be saved to `target` (the home file `homeFile` with its links
// followed) by way of `tempFile`, in words that name the paths; empty when it may. The
// temporary file is looked at too unless `withTemp` is false (once it is written).
std::string NotThere(const std::u16string& homeFile, const std::u16string& target, const std::u16string& tempFile,
                     bool withTemp = true) {
    const std::string named = Pyx::File::OsPathOf(homeFile.c_str()), resolved = Pyx::File::OsPathOf(target.c_str());
    if (const velmora::platform::Status status = velmora::platform::CheckReplaceable(resolved); !status)
        return named == resolved ? named + " " + status.message
                                 : named + " is a symbolic link to " + resolved + ", which " + status.message;
    // A link left where the temporary file goes is replaced, never followed.
    const std::string temp = Pyx::File::OsPathOf(tempFile.c_str());
    struct stat st;
    if (withTemp && !(::lstat(temp.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
        if (const velmora::platform::Status status = velmora::platform::CheckReplaceable(temp); !status)
            return "the save's temporary file " + temp + " " + status.message;
    return {};
}

// Why a home or a room may not be saved to `file`, whose links were followed to `target`
// (`followed` false: they could not be, for `linkError`), by way of `tempFile` (unless it
// is empty); empty when it may. Logged as the line "Home:Save - not saved there: ...", whose
// words the user interface gives as the cause: the one check of a save's target.
std::string NotSavedThere(const std::u16string& file, bool followed, int linkError, const std::u16string& target,
                          const std::u16string& tempFile) {
    const std::string refused = followed ? NotThere(file, target, tempFile, !tempFile.empty())
                                         : Pyx::File::OsPathOf(file.c_str()) + ": " + LinkTrouble(linkError);
    if (!refused.empty())
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home:Save - not saved there: %hs", refused.c_str());
    return refused;
}

// Renames `from` over `to` in one step (with `newFile`, only while no `to` exists: false,
// errno EEXIST, when one does) and flushes the folder so the rename lasts. Not through
// Pyx::AtomicFile: the home model writes the save itself, by path, to the "~tmp" file
// beside the home, and when the rename fails that file keeps the save.
bool ReplaceWith(const std::u16string& from, const std::u16string& to, bool newFile = false) {
    const std::string target = Pyx::File::OsPathOf(to.c_str());
    const std::string source = Pyx::File::OsPathOf(from.c_str());
    Pyx::FileSystem& fs = Pyx::FileSystem::Get();
    if ((newFile ? fs.RenameNew(source, target) : fs.Rename(source, target)) != 0)
        return false;
    std::size_t slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int dir = Pyx::FileSystem::Get().Open(folder, O_RDONLY | O_DIRECTORY, 0);
    if (dir >= 0) {
        Pyx::FileSystem::Get().Sync(dir);
        Pyx::FileSystem::Get().Close(dir);
    }
    return true;
}

// Whether a logical room of the home holds baked lighting; asked from the last room to
// the first, stopping at the first that does.
bool AnyRoomHasLightmaps(KVRHome& home) {
    const auto& rooms = home.GetLogicalRooms();
    for (auto room = rooms.rbegin(); room != rooms.rend(); ++room)
        if ((*room)->HasLightmaps())
            return true;
    return false;
}

}  // namespace

KVRHomeManager::KVRHomeManager(KVRHomeManagerHost* host) : host_(host) {
    PYX_CHECK(host != nullptr, "a home manager has a host");
    Pyx::EventSystem* events = Pyx::EventSystem::GetSingleton();
    for (const Registration& r : kHandlers)
        events->ExpressInterest(*r.name, Pyx::EventCallBackExternal(new Callback(Pyx::PString(u"KVRHomeManager"), this, r.handler)),
                                true);
    // What fetches cut off by the end of their process left in the home-share folder (the
    // transfer's temporary files, which no one holds any more) goes; the homes fetched stay.
    if (const Pyx::PString shares = host_->GetHomeShareFolder(); shares.Length() != 0)
        Pyx::AtomicFile::RemoveStaleIn(Pyx::File::OsPathOf(shares.Text()));
}

KVRHomeManager::~KVRHomeManager() {
    ObjectLoadSaveListenerServer::RemoveObjectLoadSaveListener(this);
    // A download cut short by the program's end: the worker is done with the job by now.
    if (missingAssetsJob_) host_->DeleteMissingAssetsJob(missingAssetsJob_);
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        for (const Registration& r : kHandlers)
            events->RevokeInterest(*r.name,
                                   Pyx::EventCallBackExternal(new Callback(Pyx::PString(u"KVRHomeManager"), this, r.handler)));
}

bool KVRHomeManager::NewHome() {
    homeFileName_ = Pyx::PString(u"");
    lastAutoSave_ = AutoSaved();
    KVRHome* home = CurrentHome();
    if (!home)
        return false;
    home->NewHome();
    // The new home starts without the history of the one the user left.
    if (KVRUndoManager* undo = GetCore()->GetUndoManager()) {
        undo->ResetUndoLevels();
        undo->CheckPoint();
        undo->ResetChangedSinceSave();
    }
    return true;
}

void KVRHomeManager::ShowTitle(KVRHome* home) {
    Pyx::PString name = home->GetFileName(true);
    std::u16string title(host_->GetString(kTitleString).View());
    title += u" - ";
    title += kvr::online::TitleName(name.View());
    host_->SetTitle(Text(title));
}

KVRHomeManager::HomeLoadResult KVRHomeManager::LoadHome(const Pyx::PString& file, bool afterDownload,
                                                        const Pyx::PString& homeCode) {
    if (missingAssetsDownloadInProgress_) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Unable to load home while downloading missing assets");
        return {KVRHomeLoad::Busy, "the missing parts of a home are being downloaded"};
    }
    // A load of its own ends whatever load a home-share fetch had asked to reset.
    if (!afterDownload)
        resetHomeCode_ = false;
    KVRHome* home = CurrentHome();
    if (!home || file.IsNull())
        return {KVRHomeLoad::Failed, home ? "no file was named" : "there is no home to load into"};
    // With merging on, the home model reads the file once: a room file joins the current
    // home (and changes neither its name nor its title), any other is loaded as a home.
    const bool merge = host_->AllowHomeMerge();
    loadInProgress_ = true;
    std::u16string terrainFile = kvr::online::HomeBaseName(file.View()) + u".terrain";
    host_->SetCursor(kCursorWait);
    Pyx::PString code = homeCode.IsNull() ? Pyx::PString(u"") : homeCode;
    HomeLoadResult result = home->LoadHome(file, merge, afterDownload, code);
    if (result == KVRHomeLoad::PartsMissing) {
        pendingHomeCode_ = code;
        KVRAppMsgRequestDownloadMissingAssetsLoadHome request(file, code);
        Send(request, Pyx::EventScheduleDeferred);
    } else if (result == KVRHomeLoad::Failed) {
        Error(u"APP_ERROR_ERROR208");
    } else if (result == KVRHomeLoad::Loaded) {
        if (KVRFileExists(terrainFile.c_str())) {
            KVRTerrain* terrain = CurrentWorld()->GetSite()->GetTerrain();
            if (terrain && !terrain->LoadTerrain(Text(terrainFile), true))
                Error(u"APP_ERROR_ERROR202");
            else
                Info(u"APP_NOTIF_TERRAIN_LOADED");
        } else {
            Info(u"APP_NOTIF_HOME_LOADED");
        }
        ShowTitle(home);
        CurrentWorld()->GetLightmapManager()->SetUserInformedAboutLightingDone();
    }
    host_->SetCursor(kCursorDefault);
    // A failed load leaves the current home, and a merged room joins it: its name stays.
    if (result.HomeLoaded()) {
        homeFileName_ = file;
        lastAutoSave_ = AutoSaved();
    }
    loadInProgress_ = false;
    return result;
}

KVRHomeManager::HomeLoadResult KVRHomeManager::QuickLoadHome() {
    if (KVRWorldManager* world = CurrentWorld())
        world->GetLightmapManager()->CancelAll();
    std::u16string file(host_->GetHomesFolder().View());
    file += u"QuickSave.home";
    return LoadHome(Text(file), false, Pyx::PString(u""));
}

KVRHomeManager::HomeSaveResult KVRHomeManager::SaveHome(const Pyx::PString& file, bool allowLightmaps) {
    // The names of the program's own copies keep their meaning when a caller hands them.
    const std::u16string_view name = file.IsNull() ? std::u16string_view() : file.View();
    const bool copy = name.find(u"AutoSave") != std::u16string_view::npos ||
                      name.find(u"TempHomeShare") != std::u16string_view::npos;
    return Save(file, allowLightmaps, copy ? SaveKind::Copy : SaveKind::Own);
}

KVRHomeManager::HomeSaveResult KVRHomeManager::Save(const Pyx::PString& file, bool allowLightmaps, SaveKind kind) {
    if (missingAssetsDownloadInProgress_) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Unable to save home while downloading missing assets");
        return HomeSaveResult::Failed;
    }
    KVRHome* home = CurrentHome();
    if (!home || file.IsNull() || file.Length() == 0)
        return HomeSaveResult::Failed;
    saveInProgress_ = true;
    const std::u16string base = kvr::online::HomeBaseName(file.View());
    const std::u16string homeFile = kvr::online::HomeFileName(file.View());
    lastSave_ = SaveReport{homeFile, {}, {}, 0};
    // A home file that is a symbolic link is saved into the file the link names: the
    // temporary file is written beside that file and renamed over it, and the link stays.
    std::string linked;
    const bool followed = Pyx::FollowLinks(Pyx::File::OsPathOf(homeFile.c_str()), linked);
    const int linkError = followed ? 0 : errno;
    const bool link = followed && linked != Pyx::File::OsPathOf(homeFile.c_str());
    const std::u16string target = link ? Pyx::W(linked) : homeFile;
    const std::u16string tempFile = (link ? kvr::online::HomeBaseName(target) : base) + u".~tmp";
    if (link) lastSave_.linkedFile = target;
    // The earlier file's other hard links keep the earlier home: the save replaces the file
    // whole (a file written in place would be left half written by a process that dies).
    if (struct stat st; followed && Pyx::FileSystem::Get().Stat(linked, st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        lastSave_.otherNames = static_cast<uint64_t>(st.st_nlink) - 1;
    const Pyx::PString oldName = homeFileName_;
    const Pyx::PString modelName = home->GetFileName(true);
    const bool own = kind != SaveKind::Copy;
    homeFileName_ = Text(homeFile);
    // Only a regular file, or a new one in a folder that exists, takes the home: a named
    // pipe, a device, a socket or a folder (named, or reached through links) is refused
    // before anything is written, and stays as it is.
    const std::string refused = NotSavedThere(homeFile, followed, linkError, target, tempFile);
    if (!refused.empty() || CannotWrite(target) || CannotWrite(tempFile)) {
        Error(u"APP_ERROR_ERROR209");
        homeFileName_ = oldName;
        saveInProgress_ = false;
        return HomeSaveResult::Failed;
    }

    KVRTerrain* terrain = CurrentWorld()->GetSite()->GetTerrain();
    const bool lightmaps = allowLightmaps && (!terrain || terrain->HasLightmaps() || AnyRoomHasLightmaps(*home));
    home->SetPreviewImage(home->GetScreenShotAsThumbnail());
    home->SetSaveFlags(home->GetSaveFlags() | KVRHome::SaveFlagSaved);
    if (lightmaps)
        home->SetSaveLightmapsEnabled(true);
    home->SetSavingCopy(!own);
    // Saved through a link, the home keeps the link's name (the recent homes name it too).
    if (link) home->SetSaveName(Text(homeFile));
    HomeSaveResult result = home->SaveHome(Text(tempFile));
    home->SetSaveName(Pyx::PString(u""));
    home->SetSavingCopy(false);
    if (lightmaps)
        home->SetSaveLightmapsEnabled(false);

    bool landed = false;
    // What stood at the target while the home was written is looked at again: the rename
    // must not put the home in the place of a special file made meanwhile.
    std::string madeMeanwhile;
    if (result == HomeSaveResult::Saved && !(madeMeanwhile = NotThere(homeFile, target, tempFile, false)).empty()) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home:Save - not saved there: %hs", madeMeanwhile.c_str());
        Pyx::File::Unlink(tempFile.c_str());
        Error(u"APP_ERROR_ERROR209");
        result = HomeSaveResult::Failed;
    } else if (result == HomeSaveResult::Saved) {
        if (ReplaceWith(tempFile, target, kind == SaveKind::OwnNew)) {
            landed = true;
            // Files of an earlier save that the new home file stands in for.
            for (const std::u16string& companion : {base + u".terrain", base + u".lightmapped.home"})
                if (Pyx::File::Unlink(companion.c_str())) lastSave_.removed.push_back(companion);
            // Only the home's own file makes it saved; a copy leaves it as it was.
            if (own) {
                if (KVRUndoManager* undo = GetCore()->GetUndoManager())
                    undo->MarkSaved();
                lastAutoSave_ = AutoSaved();
                Info(u"APP_NOTIF_HOME_SAVED");
                ShowTitle(home);
            }
        } else {
            // The previous home file is untouched and the temporary file keeps this save,
            // unless another file took the name meant for a new one: the caller saves to
            // another name then.
            const bool taken = errno == EEXIST && kind == SaveKind::OwnNew;
            Log()->OutputString(Pyx::LogClient::LevelError,
                                taken ? u"Home:Save - Another file took the new home's name first"
                                      : u"Home:Save - Unable to rename temporary home file to actual home file name");
            if (taken) Pyx::File::Unlink(tempFile.c_str());
            Error(u"APP_ERROR_ERROR209");
            result = HomeSaveResult::Failed;
        }
    } else if (result == HomeSaveResult::Failed) {
        Pyx::File::Unlink(tempFile.c_str());
        Error(u"APP_ERROR_ERROR204");
    } else if (result == HomeSaveResult::Stopped) {
        Error(u"APP_ERROR_ERROR218");
    }
    host_->ResetInput();
    if (!landed || !own) {
        homeFileName_ = oldName;
        home->SetFileName(modelName);
    }
    saveInProgress_ = false;
    return result;
}

KVRHomeManager::HomeSaveResult KVRHomeManager::SaveNewHome(const Pyx::PString& file) {
    return Save(file, false, SaveKind::OwnNew);
}

KVRHomeManager::HomeSaveResult KVRHomeManager::QuickSaveHome() {
    std::u16string file(host_->GetHomesFolder().View());
    file += u"QuickSave.home";
    return Save(Text(file), true, SaveKind::Copy);
}

KVRHomeManager::HomeSaveResult KVRHomeManager::AutoSaveHome() {
    if (saveInProgress_ || missingAssetsDownloadInProgress_ || homeShareDownloadInProgress_ ||
        homeShareUploadInProgress_ || loadInProgress_)
        return HomeSaveResult::Failed;
    std::u16string file(host_->GetHomesFolder().View());
    file += u"AutoSave.home";
    const HomeSaveResult result = Save(Text(file), true, SaveKind::Copy);
    if (result == HomeSaveResult::Saved) {
        KVRUndoManager* undo = GetCore()->GetUndoManager();
        lastAutoSave_ = AutoSaved{true, undo ? undo->GetStatePosition() : 0, file};
    }
    return result;
}

void KVRHomeManager::SaveAsRoomFile(const Pyx::PString& file) {
    if (file.IsNull() || file.Length() == 0)
        return;
    KVRHome* home = CurrentHome();
    if (!home)
        return;
    // A room file is named as a home's save names its file, goes where a home would (the file
    // its links name), and a target that takes no home is refused as the home's save refuses
    // it, with the same words.
    const std::u16string roomFile = kvr::online::HomeFileName(file.View());
    std::string linked;
    const bool followed = Pyx::FollowLinks(Pyx::File::OsPathOf(roomFile.c_str()), linked);
    const int linkError = followed ? 0 : errno;
    if (!NotSavedThere(roomFile, followed, linkError, followed ? Pyx::W(linked) : roomFile, u"").empty()) {
        Error(u"APP_ERROR_ERROR209");
        return;
    }
    // A room file that was not written is told like a home that was not: the user must not
    // take the file for saved (the earlier file, if any, is as it was; the log says why).
    if (home->SaveAsRoomFile(Text(roomFile)))
        Info(u"APP_NOTIF_ROOM_SAVED");
    else
        Error(u"APP_ERROR_ERROR204");
}

Pyx::PString KVRHomeManager::GetHomeSaveFilename() const {
    KVRHome* home = CurrentHome();
    return home ? home->GetFileName(false) : Pyx::PString(u"");
}

void KVRHomeManager::DownloadMissingAssetsLoadHome(const Pyx::PString& file) {
    if (missingAssetsDownloadInProgress_) {
        Log()->OutputString(Pyx::LogClient::LevelError,
                            u"Unable to download missing assets while a missing-assets download runs");
        return;
    }
    Log()->OutputString(Pyx::LogClient::LevelError, u"XXXX - HOMESHARE DOWNLOAD START - XXXX");
    missingAssetsDownloadInProgress_ = true;
    KVRHome* home = CurrentHome();
    const std::vector<AssetInfo> assets = home ? home->GetMissingAssets() : std::vector<AssetInfo>();
    const KVRInfoDynamicArray<KVRFileInfo> files = home ? home->GetMissingFiles() : KVRInfoDynamicArray<KVRFileInfo>();
    missingAssetsJob_ = host_->StartMissingAssetsDownload(file, assets, files);
    if (!missingAssetsJob_) {
        // Nothing will complete: say so and load nothing.
        missingAssetsDownloadInProgress_ = false;
        pendingHomeCode_ = Pyx::PString(u"");
        resetHomeCode_ = false;
        Error(u"APP_ERROR_ERROR216");
        return;
    }
    pendingLoadFile_ = file;
}

void KVRHomeManager::CancelDownloadMissingAssetsLoadHome() {
    if (missingAssetsJob_)
        host_->CancelMissingAssetsDownload(missingAssetsJob_);
}

void KVRHomeManager::OnTransportJobCompleted(const Pyx::PString&, Pyx::EventMsgBase* payload) {
    auto* completed = static_cast<KVRAppMsgTransportJobCompleted*>(payload);
    if (!completed || completed->GetName() != KVRAppMsg::TransportJobCompleted || !missingAssetsJob_ ||
        completed->job != missingAssetsJob_)
        return;
    Log()->OutputString(Pyx::LogClient::LevelError, u"XXXX - HOMESHARE DOWNLOAD END - XXXX");
    missingAssetsDownloadInProgress_ = false;
    if (completed->success && !completed->cancelled) {
        // The home is read again with its parts in place, unless the user changed it
        // meanwhile (or is changing it: an object held in a drag not let go yet): then it
        // stays as the user left it, and only what it misses is found anew.
        KVRHome* current = CurrentHome();
        KVRUndoManager* undo = GetCore() ? GetCore()->GetUndoManager() : nullptr;
        if (current && undo && (undo->HasChangedSinceSave() || undo->HasChangesNotCheckedIn()) &&
            current->GetFileName(true) == pendingLoadFile_) {
            current->CheckAssetsAgain();
            Info(u"APP_NOTIF_HOME_LOADED");
        } else {
            // The level the user went to while the parts came stays the one worked on.
            const int32_t workingOn = current ? current->GetCurrentLevelInt() : -1;
            LoadHome(pendingLoadFile_, true, pendingHomeCode_);
            KVRHome* reloaded = CurrentHome();
            if (reloaded && workingOn >= 0 && reloaded->GetCurrentLevelInt() != workingOn)
                reloaded->SetCurrentLevel(workingOn, true, false);
        }
        bool shared = pendingHomeCode_.Length() != 0;
        if (shared)
            homeFileName_ = Pyx::PString(u"");
        if (KVRHome* home = CurrentHome()) {
            KVRHomeData info = home->GetHomeInfo();
            if (resetHomeCode_)
                info.texts[KVRHomeData::kHomeCode] = Text(u"RESET:" + std::u16string(pendingHomeCode_.View()));
            else if (shared)
                info.texts[KVRHomeData::kHomeCode] = pendingHomeCode_;
            home->SetHomeInfo(info);
        }
    } else {
        Error(u"APP_ERROR_ERROR216");
    }
    pendingHomeCode_ = Pyx::PString(u"");
    pendingLoadFile_ = Pyx::PString(u"");
    // The reset belonged to this load alone.
    resetHomeCode_ = false;
    host_->DeleteMissingAssetsJob(missingAssetsJob_);
    missingAssetsJob_ = nullptr;
}

void KVRHomeManager::OnLoadHomeStarted(const Pyx::PString&, Pyx::EventMsgBase* payload) {
    if (payload && payload->GetName() == KVRMsg::LoadHomeStarted)
        objectCount_ = static_cast<KVRMsgLoadHomeStarted*>(payload)->objectCount;
    objectsProcessed_ = 0;
    ObjectLoadSaveListenerServer::AddObjectLoadSaveListener(this);
}

void KVRHomeManager::OnSaveHomeStarted(const Pyx::PString&, Pyx::EventMsgBase* payload) {
    if (payload && payload->GetName() == KVRMsg::SaveHomeStarted)
        objectCount_ = static_cast<KVRMsgSaveHomeStarted*>(payload)->objectCount;
    objectsProcessed_ = 0;
    ObjectLoadSaveListenerServer::AddObjectLoadSaveListener(this);
}

void KVRHomeManager::OnLoadHomeCompleted(const Pyx::PString&, Pyx::EventMsgBase*) {
    ObjectLoadSaveListenerServer::RemoveObjectLoadSaveListener(this);
}

void KVRHomeManager::OnSaveHomeCompleted(const Pyx::PString&, Pyx::EventMsgBase*) {
    ObjectLoadSaveListenerServer::RemoveObjectLoadSaveListener(this);
}

void KVRHomeManager::ObjectProcessed(int32_t every) {
    if (objectsProcessed_ % every == 0) {
        KVRAppMsgHomeLoadSaveObjectProcessed progress(objectCount_, objectsProcessed_);
        Send(progress, Pyx::EventScheduleImmediate);
    }
    ++objectsProcessed_;
}

void KVRHomeManager::OnObjectLoadFinish(const KVRHomeObject*) { ObjectProcessed(50); }

void KVRHomeManager::OnObjectSaveFinish(const KVRHomeObject*) { ObjectProcessed(10); }

// ---------------------------------------------------------------------------------------
// Home share
// ---------------------------------------------------------------------------------------

namespace {

std::u16string Number(int64_t value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string Encoded(const Pyx::PString& text) {
    return std::u16string(KVRTransportHTTP::URLEncode(text.IsNull() ? Pyx::PString(u"") : text).View());
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) { return Pyx::EqualNoCase(a, b); }

// The reply of "homeshare_xml.jsp": the root's Result and HomeCode children (the last of
// each counts); false when the reply is no XML.
struct HomeShareReply {
    std::u16string result;
    std::u16string homeCode;
    bool Succeeded() const { return SameIgnoringCase(result, u"SUCCESS"); }
    // The result as a log may show it: the server's word when it is a plain word.
    Pyx::PString Shown() const {
        const bool plain = !result.empty() && result.size() <= 64 &&
                           std::all_of(result.begin(), result.end(), [](char16_t c) {
                               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                                      c == u'_';
                           });
        return Text(plain ? result : u"an answer that is no plain word");
    }
};

// A reply the program stopped waiting for (Escape, the limit, no bytes for too long) is not
// read: what came of it may be any part of it.
bool ReadHomeShareReply(const KVRBackgroundTransfer& transfer, HomeShareReply& reply) {
    const KVRTransportHTTP& transport = transfer.Transport();
    if (transfer.Cancelled() || transfer.GaveUp() || transport.GetTimedOut() || !transport.GetReceivedBuffer())
        return false;
    KVRXMLDocumentTinyXML document;
    if (!document.Init(transport.GetReceivedBuffer(), transport.GetReceivedBufferSize()))
        return false;
    Pyx::AutoReference<KVRXMLNode> root = document.GetRootNode();
    if (!root)
        return false;
    for (Pyx::AutoReference<KVRXMLNode> child = root->GetFirstChildElement(); child; child = child->GetNextSiblingElement()) {
        Pyx::PString name = child->GetName();
        if (name.View() == u"Result")
            reply.result = std::u16string(child->GetText().View());
        else if (name.View() == u"HomeCode")
            reply.homeCode = std::u16string(child->GetText().View());
    }
    return true;
}

// Why an answer of the home share is no reply it gives (ReadHomeShareReply refused it).
std::string UnreadableReply(const KVRTransportHTTP& transport) {
    return transport.GetReceivedBuffer() && transport.GetReceivedBufferSize() != 0
               ? "the home share's answer is not a reply the program can read"
               : "the home share's answer was empty";
}

void SetHomeCode(KVRHome* home, const std::u16string& code) {
    KVRHomeData info = home->GetHomeInfo();
    info.texts[KVRHomeData::kHomeCode] = Text(code);
    home->SetHomeInfo(info);
}

// What a file holds for a load: a home it takes, no home file at all, or a home file that a
// load refuses (`problem` then says why, as the load would).
struct HomeCheck {
    enum class Holds { AHome, NoHomeFile, ARefusedHome } holds = Holds::AHome;
    std::string problem;
};

// The reading a load makes of `file`, read into a home of its own.
HomeCheck HoldsAHome(const std::u16string& file) {
    const std::shared_ptr<KVRHomeReading> reading = KVRHome::ReadHomeFile(Text(file), {});
    HomeCheck check;
    if (reading->parsed) {
        const Pyx::ConfigData& root = *reading->parser.GetConfig();
        if (!root(KVRHomeFormat::kHome)) return {HomeCheck::Holds::NoHomeFile, {}};
        KVRHome scratch;
        const auto objectsOf = [&reading](const Pyx::ConfigData& section, std::vector<KVRHomeObject>& objects,
                                          std::string& damage) { return reading->ObjectsOf(section, objects, damage); };
        if (KVRHomeFile::Read(root, scratch, check.problem, objectsOf)) return check;
    } else if (reading->parser.RefusedByLimits()) {
        check.problem = KVRHomeFormat::RefusalOf(reading->facts);
    }
    check.holds = check.problem.empty() ? HomeCheck::Holds::NoHomeFile : HomeCheck::Holds::ARefusedHome;
    return check;
}

// Why a fetched file that is no home the program takes is refused, in words.
std::string FetchedNoHome(const HomeCheck& check) {
    return check.holds == HomeCheck::Holds::NoHomeFile
               ? "the web service's answer is not a home file"
               : "the web service's answer is no home the program can load (" + check.problem + ")";
}

// The area as a whole number, cut towards zero (0 for what no 32-bit number holds).
int32_t WholeArea(float area) {
    return area > -2147483648.0f && area < 2147483648.0f ? static_cast<int32_t>(area) : 0;
}

}  // namespace

// ---------------------------------------------------------------- home share
// Each transfer is a chain of steps: a step on the main thread may make one request (Ask),
// whose answer the next step takes; the request runs on a thread of its own while the main
// thread goes on. The exported operations wait for each request in turn (FinishHomeShare);
// the Start forms leave the chain to UpdateHomeShare.

void KVRHomeManager::Ask(std::unique_ptr<KVRBackgroundTransfer> transfer, std::string what,
                         KVRBackgroundTransfer::Length length, std::string without,
                         std::function<void(KVRBackgroundTransfer&, bool)> then) {
    shareCause_.clear();
    transfer->Start(std::move(what), KVRBackgroundTransfer::LimitMs(length), std::move(without));
    shareTransfer_ = std::move(transfer);
    shareThen_ = std::move(then);
}

void KVRHomeManager::Proceed(bool wait) {
    while (shareTransfer_ && (wait || shareTransfer_->IsFinished())) {
        std::unique_ptr<KVRBackgroundTransfer> transfer = std::move(shareTransfer_);
        auto then = std::move(shareThen_);
        const bool answered = transfer->Finish();
        if (!answered) {
            shareCause_ = transfer->Cause();
            Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: %hs", shareCause_.c_str());
        }
        then(*transfer, answered);
    }
}

void KVRHomeManager::UpdateHomeShare() { Proceed(false); }

void KVRHomeManager::NoteUnreadableReply(KVRBackgroundTransfer& transfer) {
    if (!shareCause_.empty()) return;  // the request itself failed, and Proceed said why
    shareCause_ = UnreadableReply(transfer.Transport());
    Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: %hs", shareCause_.c_str());
}

void KVRHomeManager::DownloadHomeShareLoadHome(const Pyx::PString& homeCode, const Pyx::PString& fileName,
                                               int32_t homeId, bool reset, bool useCached) {
    StartHomeShareFetch(homeCode, fileName, homeId, reset, useCached);
    Proceed(true);
}

void KVRHomeManager::UploadCurrentHomeToHomeShare(bool checkExisting, bool overwrite) {
    StartHomeShareUpload(checkExisting, overwrite);
    Proceed(true);
}

void KVRHomeManager::StartHomeShareFetch(const Pyx::PString& homeCode, const Pyx::PString& fileName, int32_t homeId,
                                         bool reset, bool useCached) {
    if (IsHomeShareBusy()) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: a transfer is already under way");
        Error(u"APP_ERROR_ERROR139");
        return;
    }
    homeShareDownloadInProgress_ = true;
    shareCause_.clear();
    // The name comes from a page: it must name a file inside the home-share folder.
    if (fileName.IsNull() || !kvr::online::IsPlainFileName(fileName.View())) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: refused a file name that is not a plain name");
        Error(u"APP_ERROR_ERROR139");
        homeShareDownloadInProgress_ = false;
        return;
    }
    const std::u16string target = std::u16string(host_->GetHomeShareFolder().View()) + std::u16string(fileName.View());
    const Pyx::PString code = homeCode.IsNull() ? Pyx::PString(u"") : homeCode;
    if (useCached && KVRFileExists(target.c_str())) {
        LoadSharedHome(target, code, reset);
        return;
    }
    std::u16string url(host_->GetDataURL().View());
    url += u"home_file.jsp?loginID=" + Number(host_->GetLoginID()) + u"&password=" +
           Encoded(host_->GetLoginPassword()) + u"&home_id=" + Number(homeId);
    // The answer goes to a file of its own beside the target and replaces the target only
    // when it holds a home: a fetch that fails leaves a home fetched before as it was. What
    // fetches cut off by the end of their process left goes first (the folder holds a few
    // homes; downloads do not sweep their folders themselves).
    Pyx::AtomicFile::RemoveStaleIn(Pyx::File::OsPathOf(host_->GetHomeShareFolder().Text()));
    const std::u16string fetched = target + u".~fetch";
    auto transfer = std::make_unique<KVRBackgroundTransfer>();
    transfer->Transport().Setup(Text(url), Text(fetched), false);
    Ask(std::move(transfer), "the shared home " + std::to_string(homeId), KVRBackgroundTransfer::Length::Long,
        "the shared home is not fetched and the home stays as it was",
        [this, target, fetched, code, reset](KVRBackgroundTransfer&, bool answered) {
            const std::string fetchedPath = Pyx::File::OsPathOf(fetched.c_str());
            const std::string targetPath = Pyx::File::OsPathOf(target.c_str());
            if (const HomeCheck check = answered ? HoldsAHome(fetched) : HomeCheck();
                check.holds != HomeCheck::Holds::AHome) {
                shareCause_ = FetchedNoHome(check);
                Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: %hs", shareCause_.c_str());
                answered = false;
            } else if (answered && Pyx::FileSystem::Get().Rename(fetchedPath, targetPath) != 0) {
                shareCause_ = std::string("the fetched home could not take its place in the home-share folder: ") +
                              std::strerror(errno);
                Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: %hs", shareCause_.c_str());
                answered = false;
            }
            if (!answered) {
                Pyx::File::Unlink(fetched.c_str());
                Error(u"APP_ERROR_ERROR139");
                homeShareDownloadInProgress_ = false;
                return;
            }
            ::chmod(targetPath.c_str(), 0444);
            LoadSharedHome(target, code, reset);
        });
}

void KVRHomeManager::LoadSharedHome(const std::u16string& target, const Pyx::PString& code, bool reset) {
    const HomeLoadResult loaded = LoadHome(Text(target), false, code);
    if (loaded == KVRHomeLoad::Loaded) {
        if (KVRHome* home = CurrentHome())
            SetHomeCode(home, reset ? u"RESET:" + std::u16string(code.View()) : std::u16string(code.View()));
    } else if (loaded == KVRHomeLoad::PartsMissing) {
        // The load goes on once the missing assets are in; the reset goes with it, and
        // is cleared when that load ends.
        resetHomeCode_ = reset;
    }
    // A shared home is not a file of the user's.
    homeFileName_ = Pyx::PString(u"");
    homeShareDownloadInProgress_ = false;
}

void KVRHomeManager::StartHomeShareUpload(bool checkExisting, bool overwrite) {
    if (IsHomeShareBusy()) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: a transfer is already under way");
        Error(u"APP_ERROR_ERROR139");
        return;
    }
    shareCause_.clear();
    const int32_t loginId = host_->GetLoginID();
    const Pyx::PString password = host_->GetLoginPassword();
    if (loginId < 0 || password.IsNull() || password.Length() == 0)
        return;
    KVRHome* home = CurrentHome();
    if (!home)
        return;
    const KVRHomeData info = home->GetHomeInfo();
    if (home->IsRestricted(KVRHome::RestrictionUpload)) {
        Warning(u"APP_WARN_HOME_OWNER_RESTRICTION_UPLOAD");
        return;
    }
    homeShareUploadInProgress_ = true;

    std::u16string code;
    if ((checkExisting || overwrite) && info.texts[KVRHomeData::kHomeCode].Length() != 0)
        code = std::u16string(info.texts[KVRHomeData::kHomeCode].Trim().View());
    // A home fetched as a starting point is published as a new home.
    if (code.find(u"RESET:") != std::u16string::npos)
        code.clear();

    const std::u16string account = std::u16string(host_->GetDataURL().View()) + u"homeshare_xml.jsp?loginID=" +
                                   Number(loginId) + u"&password=" + Encoded(password);
    if (code.empty() || !checkExisting) {
        UploadHome(account, code, overwrite);
        return;
    }
    auto check = std::make_unique<KVRBackgroundTransfer>();
    check->Transport().Setup(Text(account + u"&home_code=" + Encoded(Text(code)) + u"&action=check"), false);
    Ask(std::move(check), "the home share's check of the code " + Pyx::Utf16ToUtf8(code),
        KVRBackgroundTransfer::Length::Short, "the home is not shared",
        [this, account, code, overwrite](KVRBackgroundTransfer& done, bool) {
            HomeShareReply reply;
            if (!ReadHomeShareReply(done, reply)) {
                NoteUnreadableReply(done);
                Error(u"APP_ERROR_ERROR139");
                homeShareUploadInProgress_ = false;
                return;
            }
            if (reply.Succeeded()) {
                KVRAppMsgRequestHomeShareOverwrite ask(Text(code));
                Send(ask, Pyx::EventScheduleDeferred);
                homeShareUploadInProgress_ = false;
                return;
            }
            if (!SameIgnoringCase(reply.result, u"HOMESHARE_HOME_CODE_NOT_FOUND")) {
                Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: code check refused (%s)",
                                    reply.Shown().Text());
                Error(u"APP_ERROR_HOMESHARE_ACCESS_DENIED");
                homeShareUploadInProgress_ = false;
                return;
            }
            UploadHome(account, std::u16string(), overwrite);
        });
}

void KVRHomeManager::UploadHome(const std::u16string& account, const std::u16string& code, bool overwrite) {
    KVRHome* home = CurrentHome();
    if (!home) {
        homeShareUploadInProgress_ = false;
        return;
    }
    const KVRHomeData info = home->GetHomeInfo();
    const std::u16string folder(host_->GetHomesFolder().View());
    const std::u16string tempHome = folder + u"TempHomeShare.home";
    const std::u16string preview = folder + u"TempHomeSharePreview.jpg";
    home->SetUploadFlag(false);
    home->SetSaveFlags(home->GetSaveFlags() & ~KVRHome::SaveFlagSaved);
    const HomeSaveResult saved = Save(Text(tempHome), false, SaveKind::Copy);
    home->SetUploadFlag(true);
    home->SetSaveFlags(home->GetSaveFlags() | KVRHome::SaveFlagSaved);
    if (saved != HomeSaveResult::Saved) {
        // Nothing half-written is sent; SaveHome has told the user why.
        Pyx::File::Unlink(tempHome.c_str());
        Pyx::File::Unlink((kvr::online::HomeBaseName(tempHome) + u".~tmp").c_str());
        if (saved != HomeSaveResult::Failed)
            Error(u"APP_ERROR_ERROR204");
        homeShareUploadInProgress_ = false;
        return;
    }

    std::u16string url = account + u"&action=update";
    if (!code.empty())
        url += u"&home_code=" + Encoded(Text(code));
    url += u"&description=" + Encoded(info.texts[KVRHomeData::kDescription]) + u"&area=" +
           Number(WholeArea(home->GetArea()));
    auto upload = std::make_unique<KVRBackgroundTransfer>();
    upload->Transport().Setup(Text(url), false);
    bool withPreview = false;
    if (std::unique_ptr<Pyx::Bitmap> picture = home->TakePreviewImage())
        withPreview = kvr::online::SaveJpeg(*picture, preview);
    upload->Transport().AddFormElement(Pyx::PString(u"home_file"), Text(tempHome), true);
    if (withPreview)
        upload->Transport().AddFormElement(Pyx::PString(u"preview_file"), Text(preview), true);
    Ask(std::move(upload), "the upload of the home", KVRBackgroundTransfer::Length::Long,
        "the program goes on without the home share's answer: whether the home is shared is not known",
        [this, tempHome, preview, code, overwrite](KVRBackgroundTransfer& done, bool) {
            Pyx::File::Unlink(tempHome.c_str());
            Pyx::File::Unlink(preview.c_str());
            homeShareUploadInProgress_ = false;
            HomeShareReply reply;
            if (!ReadHomeShareReply(done, reply)) {
                NoteUnreadableReply(done);
                Error(u"APP_ERROR_ERROR139");
                return;
            }
            if (!reply.Succeeded()) {
                // The home keeps the code it had: nothing was published under a new one.
                Log()->OutputString(Pyx::LogClient::LevelError, u"Home share: upload refused (%s)",
                                    reply.Shown().Text());
                Error(u"APP_ERROR_HOMESHARE_ACCESS_DENIED");
                return;
            }
            KVRHome* home = CurrentHome();
            const std::u16string stored = reply.homeCode.empty() ? code : reply.homeCode;
            if (home) SetHomeCode(home, stored);
            KVRAppMsgHomeShareUploaded uploaded(Text(stored), overwrite ? 1 : 0);
            Send(uploaded, Pyx::EventScheduleDeferred);
        });
}
