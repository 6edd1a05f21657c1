#include "KVR/online/KVRHomeManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/online/KVRHomeFileName.h"
#include "KVR/online/KVRHomeManagerHost.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRSite.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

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

void Info(const char16_t* key) {
    if (KVRCore* core = GetCore())
        core->SendInfoNotification(Pyx::PString(key), 5.0f);
}

KVRWorldManager* World() {
    KVRCore* core = GetCore();
    return core ? core->GetWorldManager() : nullptr;
}

KVRHome* CurrentHome() {
    KVRWorldManager* world = World();
    return world ? world->GetSite()->GetCurrentHome() : nullptr;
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
bool CannotWrite(const std::u16string& file) {
    std::string path = Pyx::File::OsPathOf(file.c_str());
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0)
        return true;
    return (st.st_mode & S_IWUSR) == 0 || ::access(folder.c_str(), W_OK) != 0;
}

// Renames `from` over `to` in one step and flushes the folder so the rename lasts.
bool ReplaceWith(const std::u16string& from, const std::u16string& to) {
    std::string target = Pyx::File::OsPathOf(to.c_str());
    if (Pyx::FileSystem::Get().Rename(Pyx::File::OsPathOf(from.c_str()), target) != 0)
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

}  // namespace

KVRHomeManager::KVRHomeManager(KVRHomeManagerHost* host) : host_(host) {
    Pyx::EventSystem* events = Pyx::EventSystem::GetSingleton();
    for (const Registration& r : kHandlers)
        events->ExpressInterest(*r.name, Pyx::EventCallBackExternal(new Callback(Pyx::PString(u"KVRHomeManager"), this, r.handler)),
                                true);
}

KVRHomeManager::~KVRHomeManager() {
    ObjectLoadSaveListenerServer::RemoveObjectLoadSaveListener(this);
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        for (const Registration& r : kHandlers)
            events->RevokeInterest(*r.name,
                                   Pyx::EventCallBackExternal(new Callback(Pyx::PString(u"KVRHomeManager"), this, r.handler)));
}

bool KVRHomeManager::NewHome() {
    homeFileName_ = Pyx::PString(u"");
    KVRHome* home = CurrentHome();
    if (!home)
        return false;
    home->NewHome();
    if (KVRUndoManager* undo = GetCore()->GetUndoManager())
        undo->MarkSaved();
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
        return 1;
    }
    int32_t roomId = 0;
    Pyx::ConfigData* room = nullptr;
    if (host_->AllowHomeMerge() && KVRHome::GetRoomIDFromHomeFile(file, roomId, room)) {
        std::unique_ptr<Pyx::ConfigData> owned(room);
        host_->MergeRoom(roomId, *owned);
        return 0;
    }
    KVRHome* home = CurrentHome();
    if (!home || file.IsNull())
        return 1;
    loadInProgress_ = true;
    std::u16string terrainFile = kvr::online::HomeBaseName(file.View()) + u".terrain";
    host_->SetCursor(kCursorWait);
    Pyx::PString code = homeCode.IsNull() ? Pyx::PString(u"") : homeCode;
    HomeLoadResult result = home->LoadHome(file, false, afterDownload, code);
    if (result == 2) {
        pendingHomeCode_ = code;
        KVRAppMsgRequestDownloadMissingAssetsLoadHome request(file, code);
        Send(request, Pyx::EventScheduleDeferred);
    } else if (result == 3) {
        Error(u"APP_ERROR_ERROR208");
    } else if (result == 0) {
        if (Pyx::File::Exists(terrainFile.c_str()) == 0) {
            KVRTerrain* terrain = World()->GetSite()->GetTerrain();
            if (terrain && !terrain->LoadTerrain(Text(terrainFile), true))
                Error(u"APP_ERROR_ERROR202");
            else
                Info(u"APP_NOTIF_TERRAIN_LOADED");
        } else {
            Info(u"APP_NOTIF_HOME_LOADED");
        }
        ShowTitle(home);
    }
    host_->SetCursor(kCursorDefault);
    // A failed load leaves the current home, so its name stays.
    if (result == 0 || result == 2)
        homeFileName_ = file;
    loadInProgress_ = false;
    return result;
}

KVRHomeManager::HomeLoadResult KVRHomeManager::QuickLoadHome() {
    if (KVRWorldManager* world = World())
        world->GetLightmapManager()->CancelAll();
    std::u16string file(host_->GetHomesFolder().View());
    file += u"QuickSave.home";
    return LoadHome(Text(file), false, Pyx::PString(u""));
}

KVRHomeManager::HomeSaveResult KVRHomeManager::SaveHome(const Pyx::PString& file, bool allowLightmaps) {
    if (missingAssetsDownloadInProgress_) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"Unable to save home while downloading missing assets");
        return 1;
    }
    KVRHome* home = CurrentHome();
    if (!home || file.IsNull() || file.Length() == 0)
        return 1;
    saveInProgress_ = true;
    const std::u16string base = kvr::online::HomeBaseName(file.View());
    const std::u16string homeFile = base + u".home";
    const std::u16string tempFile = base + u".~tmp";
    const Pyx::PString oldName = homeFileName_;
    homeFileName_ = Text(homeFile);
    if (CannotWrite(homeFile) || CannotWrite(tempFile)) {
        Error(u"APP_ERROR_ERROR209");
        homeFileName_ = oldName;
        saveInProgress_ = false;
        return 1;
    }

    KVRTerrain* terrain = World()->GetSite()->GetTerrain();
    bool lightmaps = allowLightmaps && (!terrain || terrain->HasLightmaps() || home->HasLightmaps());
    home->SetSaveFlags(home->GetSaveFlags() | 1u);
    home->SetSaveLightmapsEnabled(lightmaps);
    HomeSaveResult result = home->SaveHome(Text(tempFile));
    home->SetSaveLightmapsEnabled(false);

    bool landed = false;
    if (result == 0) {
        if (ReplaceWith(tempFile, homeFile)) {
            landed = true;
            Pyx::File::Unlink((base + u".terrain").c_str());
            Pyx::File::Unlink((base + u".lightmapped.home").c_str());
            if (KVRUndoManager* undo = GetCore()->GetUndoManager())
                undo->MarkSaved();
            Info(u"APP_NOTIF_HOME_SAVED");
            ShowTitle(home);
        } else {
            // The previous home file is untouched and the temporary file keeps this save.
            Log()->OutputString(Pyx::LogClient::LevelError,
                                u"Home:Save - Unable to rename temporary home file to actual home file name");
            Error(u"APP_ERROR_ERROR209");
            result = 1;
        }
    } else if (result == 1) {
        Pyx::File::Unlink(tempFile.c_str());
        Error(u"APP_ERROR_ERROR204");
    } else if (result == 3) {
        Error(u"APP_ERROR_ERROR218");
    }
    host_->ResetInput();
    std::u16string_view now = homeFileName_.View();
    if (!landed || now.find(u"AutoSave") != std::u16string_view::npos ||
        now.find(u"TempHomeShare") != std::u16string_view::npos)
        homeFileName_ = oldName;
    saveInProgress_ = false;
    return result;
}

KVRHomeManager::HomeSaveResult KVRHomeManager::QuickSaveHome() {
    std::u16string file(host_->GetHomesFolder().View());
    file += u"QuickSave.home";
    return SaveHome(Text(file), true);
}

KVRHomeManager::HomeSaveResult KVRHomeManager::AutoSaveHome() {
    if (saveInProgress_ || missingAssetsDownloadInProgress_ || homeShareDownloadInProgress_ ||
        homeShareUploadInProgress_ || loadInProgress_)
        return 1;
    std::u16string file(host_->GetHomesFolder().View());
    file += u"AutoSave.home";
    return SaveHome(Text(file), true);
}

void KVRHomeManager::SaveAsRoomFile(const Pyx::PString& file) {
    if (file.IsNull() || file.Length() == 0)
        return;
    KVRHome* home = CurrentHome();
    if (home && home->SaveAsRoomFile(file))
        Info(u"APP_NOTIF_ROOM_SAVED");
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
    std::vector<int32_t> assets = home ? home->GetMissingAssets() : std::vector<int32_t>();
    missingAssetsJob_ = host_->StartMissingAssetsDownload(file, assets);
    if (!missingAssetsJob_) {
        // Nothing will complete: say so and load nothing.
        missingAssetsDownloadInProgress_ = false;
        pendingHomeCode_ = Pyx::PString(u"");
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
        LoadHome(pendingLoadFile_, true, pendingHomeCode_);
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
