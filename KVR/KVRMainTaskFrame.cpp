// The main task's frames, its shutdown and what it starts on the way out.
#include <cinttypes>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "KVR/KVRMainTask.h"
#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRFileExists.h"
#include "KVR/core/KVRInput.h"
#include "KVR/services/KVRAppCoreContainer.h"
#include "KVR/services/KVRAppMessageHandler.h"
#include "KVR/services/KVRAppServiceProviderManager.h"
#include "KVR/services/KVROptionsProvider.h"
#include "KVR/core/slideshow/KVRSlideshow.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "KVR/online/KVRCommsScheduler.h"
#include "KVR/online/KVRDownloadManager.h"
#include "KVR/online/KVRHomeManager.h"
#include "KVR/online/KVRTransportJob.h"
#include "KVR/KVRTaskChannel.h"
#include "Pyx/PyxBasis/PyxCheck.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "standins/KVRCore/KVRBehaviorCoordinator.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRImageLoading.h"
#include "standins/KVRCore/KVRInfoCache.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRCoreManagers.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "standins/KVRRendererOriginal/KVRScreenPlacement.h"
#include "standins/PyxCore/PyxPlugin.h"
#include "standins/PyxDiagnostics/PyxDebugControl.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

using namespace velmora::platform;

namespace {

constexpr float kMaxFrameTime = 2.0f;
constexpr float kTickSeconds = 0.25f;
constexpr uint32_t kWatchdogSeconds = 30;
constexpr uint32_t kIdleAfterSeconds = 5;
constexpr uint32_t kIdleStepMs = 5;
constexpr uint32_t kIdleMaxMs = 500;

std::filesystem::path ProgramBeside(std::u16string_view name) {
    const Pyx::PString folder = KVRTask::GetApplicationFolderPath();
    return std::filesystem::path(Pyx::Utf16ToUtf8(folder.View())) / ProgramFile(name).value_or(std::string());
}

}  // namespace

Pyx::Task::UpdateCode KVRMainTask::Update(float dt) {
    PYX_CHECK(Pyx::EventSystem::GetSingleton()->IsMainThread(), "the main task's frames run on the main thread");
    CheckSignal();
    if (dt > kMaxFrameTime) dt = kMaxFrameTime;
    if (initState != kInitStateInitialised) {
        if (initState == kInitStateNew) {
            Resume();
            return UpdateContinue;
        }
        return quitRequested.load() ? UpdateDone : UpdateContinue;
    }
    housekeepingTime += dt;
    const bool tick = housekeepingTime > kTickSeconds;
    lastUpdateDelta = dt;
    const uint64_t now = Pyx::Time::TimeStamp();
    if (tick) {
        timeSinceAppStartSec = static_cast<uint32_t>(now - startTime);
        // The user interface has 30 s from the moment it was told to start.
        const uint64_t since = uiInitSent ? now - uiInitTime : 0;
        if (!userInterfaceLoaded && since > kWatchdogSeconds && !quitRequested.load()) {
            MessageBox(u"Unable to contact the server. Please verify you are connected to the Internet. If you are "
                       u"connected and this message appears, the server may down for maintenance. Please try again "
                       u"in a few minutes.",
                       u"Tarnwick", MB_TASKMODAL);
            Quit();
        }
        housekeepingTime = 0.0f;
    }
    KVRInfoCache::Get()->TrimCache();
    if (!quitRequested.load()) {
        if (input) input->Update(dt);
        if (resources) resources->Update(dt);
        if (world) world->Update(dt);
        if (databaseSystem) databaseSystem->Update(dt);
        if (sound) sound->Update(dt);
        if (KVRBehaviorCoordinator* coordinator = core ? core->GetBehaviorCoordinator() : nullptr)
            coordinator->Update(dt);
        if (core) core->Update(dt);
        if (commsScheduler) commsScheduler->Update(dt);
        // What the program waits for from the web service shows, and Escape stops it.
        webWaits.Frame(input && input->TakeEscapePressed());
    }
    if (tick) {
        if (input && input->HandledInputSinceLastCall()) {
            lastInputTime = now;
            idleSleepMs = 0;
            timeSinceLastInput = 0;
        } else {
            const uint32_t previous = timeSinceLastInput;
            timeSinceLastInput = static_cast<uint32_t>(now - lastInputTime);
            timeSinceLastMove = static_cast<uint32_t>(now - lastMoveTime);
            if (timeSinceLastInput > kIdleAfterSeconds && timeSinceLastInput > previous) {
                idleSleepMs += kIdleStepMs;
                if (idleSleepMs > kIdleMaxMs) idleSleepMs = kIdleMaxMs;
            }
        }
        KVRRenderResources::Get()->SetUserIdle(timeSinceLastInput != 0);
    }
    KVRPerformanceManager* performance = KVRRenderResources::Get()->GetPerformanceManager();
    performance->EndFrame();
    timeSinceLastSave += dt;
    if (!quitRequested.load() && config && config->GetOptions().AutoSave &&
        timeSinceLastSave > config->GetOptions().AutoSavePeriod) {
        KVRHome* home = world ? world->GetHome() : nullptr;
        if (home && (home->GetSaveFlags() & KVRHome::SaveFlagNoAutoSave) == 0 && !world->IsAnyElementBusy()) {
            if (undo && undo->HasChangedSinceSave() && !home->IsRestricted(KVRHome::RestrictionSave) && homeManager) {
                // The copy leaves the home unsaved: its own file still lacks the changes. A
                // home that AutoSave.home already holds as it is is not written again.
                const KVRHomeManager::AutoSaved& last = homeManager->GetLastAutoSave();
                if (last.landed && last.state == undo->GetStatePosition())
                    timeSinceLastSave = 0.0f;
                else if (homeManager->AutoSaveHome() == KVRHomeSaveResult::Saved)
                    timeSinceLastSave = 0.0f;
            } else {
                timeSinceLastSave = 0.0f;  // nothing to save
            }
        }
    }
    mainThreadSleeping.store(false);
    if (world && world->AllowsSleep() && timeSinceLastInput > kIdleAfterSeconds) {
        mainThreadSleeping.store(true);
        Pyx::Time::Sleep(idleSleepMs);
    }
    performance->StartFrame();
    if (Pyx::PStringCache* cache = Pyx::PString::Cache()) cache->CollectGarbage();
    if (core) core->ProcessGarbage();
    // The core assets asked for again: their download's start, its wait and its end.
    UpdateCoreAssetRetry();
    if (downloads) downloads->Update(dt);
    // A home-share transfer goes on with each answer as it comes.
    if (homeManager) homeManager->UpdateHomeShare();
    if (tick && !linkPollingStopped) {
        const Pyx::PString& user = GetFolder(FolderUser);
        if (!user.IsNull()) {
            const std::u16string path = std::u16string(user.View()) + u"TempKVRLink.kvrlink";
            if (KVRFileExists(path.c_str())) OpenKVRLinkFile(Pyx::PString(path), true);
        }
    }
    if (restartRequested) {
        static const Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventSystem::GetSingleton()->SendEvent(restartVersionChanged
                                                        ? KVRAppMsg::RequestRestartApplicationVersionChanged
                                                        : KVRAppMsg::RequestRestartApplicationSettingsChanged,
                                                    Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
        restartRequested = false;
        restartVersionChanged = false;
    }
    return quitRequested.load() ? UpdateDone : UpdateContinue;
}

namespace {

// Deletes what the task owns through `owned` and clears it; false when there was nothing.
template <class T>
bool Destroy(T*& owned) {
    if (!owned) return false;
    delete owned;
    owned = nullptr;
    return true;
}

template <class T>
bool Destroy(std::unique_ptr<T>& owned) {
    if (!owned) return false;
    owned.reset();
    return true;
}

// Ends what the task owns through `owned` (its Done) and deletes it; false when there
// was nothing.
template <class T>
bool End(T*& owned) {
    if (!owned) return false;
    owned->Done();
    return Destroy(owned);
}

// The core lets go of a manager it was handed (`set` with null), then the manager is
// deleted; false when there was none.
template <class T, class Setter>
bool Unhand(KVRCore& core, std::unique_ptr<T>& owned, Setter set) {
    if (!owned) return false;
    (core.*set)(nullptr);
    return Destroy(owned);
}

// One step of the shutdown: its name in the steps ("done.<name>") and what it does;
// `run` answers false when the step had nothing to end (a manager never made), and
// is then not recorded.
struct TeardownStep {
    const char* name;
    std::function<bool()> run;
};

}  // namespace

void KVRMainTask::Done() {
    PYX_CHECK(Pyx::EventSystem::GetSingleton()->IsMainThread(), "the main task ends on the main thread");
    shuttingDown.store(true);
    steps.emplace_back("done");
    KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask - Shutting down");
    // Quitting while the core assets still arrive: the download is cancelled and joined.
    CancelCoreAssetThread();
    coreAssetRetry.reset();
    ReleaseDisplaySelector();
    if (!core) {
        // The start-up ended before the core was made: what came before it goes.
        DeleteMessageHandler();
        Destroy(renderKernel);
        container.reset();
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask - Shutdown complete");
        return;
    }
    core->BeginShutdown();
    if (behaviors) behaviors->Shutdown();
    core->ForceGarbageCollection();
    // The shutdown's one order: every manager the task owns goes here and nowhere else,
    // its pointer cleared as it goes, after everything that still uses it.
    const TeardownStep order[] = {
        // The comms worker stops first: the managers below own the jobs it may be running.
        // Their jobs still waiting are taken back first, so that each manager deletes its
        // own job when it goes, whether the worker started it or not.
        {"comms",
         [this] {
             if (!commsScheduler) return false;
             if (downloadManager) commsScheduler->WithdrawCommsJob(downloadManager->GetJob());
             if (homeManager) commsScheduler->WithdrawCommsJob(homeManager->GetMissingAssetsJob());
             return End(commsScheduler);
         }},
        {"slideshow", [this] { return Destroy(slideshow); }},
        {"downloads",
         [this] {
             // The message handler outlives the downloads: it stops passing requests to them.
             KVRAppMessageHandler::SetDownloadQueue(nullptr);
             // So does the core's catalogue, which the download manager keeps.
             if (core) core->SetCatalogue(nullptr);
             const bool made = Destroy(downloads);
             downloadManager = nullptr;
             return made;
         }},
        {"settings",
         [this] {
             if (!config) return false;
             KVROptions& options = config->GetOptions();
             options.ShutDownProperly = true;
             options.AmountOfTimeUsed += static_cast<float>(timeSinceAppStartSec);
             options.RunningFirstTimeGracefulExit = false;
             config->SaveOptions();
             return true;
         }},
        {"homes", [this] { return Destroy(homeManager); }},
        {"debug",
         [] {
             Pyx::DebugControl::DestroyDebugControl();
             return true;
         }},
        {"world",
         [this] {
             if (world) world->Done();
             return Unhand(*core, world, &KVRCore::SetWorldManager);
         }},
        {"sound",
         [this] {
             if (sound) sound->Done();
             return Unhand(*core, sound, &KVRCore::SetSoundManager);
         }},
        {"undo", [this] { return Unhand(*core, undo, &KVRCore::SetUndoManager); }},
        {"locks",
         [this] {
             if (locks) locks->Done();
             return Unhand(*core, locks, &KVRCore::SetVisibilityAndEditingLockManager);
         }},
        {"behaviors", [this] { return Unhand(*core, behaviors, &KVRCore::SetBehaviorCoordinator); }},
        {"input", [this] { return End(input); }},
        {"runonexit",
         [this] {
             RunOnExit();
             return true;
         }},
        {"resources.end",
         [this] {
             if (!resources) return false;
             resources->Done();
             return true;
         }},
        {"plugins",
         [] {
             for (Pyx::PluginConfig* plugin : Pyx::PluginCollection(KVRObject::uid))
                 if (plugin->GetLibrary()->IsOpen()) plugin->GetLibrary()->Close();
             return true;
         }},
        {"render",
         [this] {
             KVRScreenPlacement::Get()->Detach();
             KVRPlanView::Get()->Detach();
             const bool made = Destroy(renderKernel);
             core->SetRenderKernel(nullptr);
             return made;
         }},
        {"resources", [this] { return Unhand(*core, resources, &KVRCore::SetResourceManager); }},
        {"database", [this] { return End(databaseSystem); }},
        {"container", [this] { return Unhand(*core, container, &KVRCore::SetCoreContainer); }},
        {"messages", [this] { return DeleteMessageHandler(); }},
        {"services",
         [this] {
             if (!serviceProviders) return false;
             core->SetServiceProviderManager(nullptr);
             serviceProviderManager = nullptr;
             Destroy(serviceProviders);
             Destroy(optionsGroup);
             return true;
         }},
        {"core",
         [this] {
             KVRTaskChannel()->OutputString(Pyx::LogClient::LevelWarning, u"KVRTask - Core: %u updates, %u garbage runs",
                                            core->GetUpdateCount(), core->GetGarbageRuns());
             core->Done();
             return Destroy(core);
         }},
        {"config", [this] { return Destroy(config); }},
        {"images",
         [] {
             KVRImageLoading::ShutDown();
             return true;
         }},
    };
    for (const TeardownStep& step : order)
        if (step.run()) steps.push_back(std::string("done.") + step.name);
    KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask - Shutdown complete");
}

// Withdraws the message handler's interests and ends the video upload it made; false
// when there was no handler.
bool KVRMainTask::DeleteMessageHandler() {
    const bool had = Destroy(messageHandler);
    KVRAppMessageHandler::SetVideoUploadFactory(nullptr);
    return had;
}

int KVRMainTask::RunOnExit() {
    if (patchOnExit) {
        const std::u16string line =
            u"KVRPatch.exe " + std::u16string(patchCommandLine.IsNull() ? u"" : patchCommandLine.View());
        const Pyx::PString folder = GetApplicationFolderPath();
        auto started = Process::StartCommandLine(line, std::filesystem::path(Pyx::Utf16ToUtf8(folder.View())));
        if (!started) {
            const std::string reason = started.status().message;
            if (reason.empty()) return -1;
            MessageBox(std::u16string_view(Pyx::Utf8ToUtf16(reason)), u"Error", MB_ICONINFORMATION);
        }
        return 0;
    }
    if (restartOnExit) {
        const std::filesystem::path kickstand = ProgramBeside(u"Kickstand.exe");
        const std::filesystem::path launcher = ProgramBeside(u"velmoraLauncher.exe");
        auto started = Process::Start(kickstand, {launcher.string(), "-restart"});
        if (!started) {
            KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"CreateProcess failed: GetLastError returned %u\n",
                                    static_cast<unsigned>(started.status().code));
            const std::string reason = started.status().message;
            if (reason.empty()) return -1;
            KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"%hs", reason.c_str());
        }
    }
    return 0;
}
