// KVRMainTask: the main task as the program runs it, over every unit of the program.
//
// Start-up (Init, called by the engine's task loop until it is done):
//   phase 0  the Direct3D helper check while it is pending, then Resume and state 1;
//   phase 1  core container, the application message handler (with the video upload it
//            makes through the installed factory), render kernel and display selector,
//            home-model core (with the OS and the kernel), render kernel started (the
//            renderer then places the window as ScreenResChanging announces it),
//            resource manager, settings (the start's first-run flags cleared in them and
//            saved), the core's Init with the core settings built on the static default
//            record, the object plug-in libraries opened, the behaviour coordinator
//            (render kernel, engine options), the application's service provider manager
//            with the options group (then the display selector is released), the input
//            manager; any failure ends Init with false (the selector released) and is
//            logged with the manager's name;
//   phase 2  one step per call (InitPhase2Step): step 0 registers the class types, makes
//            the debug control (its consoles with EnableDebugSupport), switches the portal
//            hacks, creates the database system, lets the coordinator make its behaviour
//            managers (none: the step fails), places the window (CoverScreen: the default
//            video mode; else ScreenResChanging with the saved position or the saved size
//            centred) and shows or maximises it, creates the downloads (the message
//            handler's download queue from then until Done deletes them, their catalogue
//            the core's) and reads the download settings, then the comms scheduler, then
//            the core-asset download, each of the two on a thread of its own while the
//            main thread pumps the engine (PumpWhile: about every 16 ms, with the real
//            time passed; the window shows what the start waits for after a moment, and
//            Escape stops that wait, the start going on without it; each wait has its
//            limit, the settings' SoapTimeoutShort for the download settings and
//            SoapTimeoutLong for the core assets, after which the start says it gave up
//            and what it goes on without, as it does when a request of the step was
//            given up sooner for want of an answer: when the download settings were
//            given up, the core assets are not asked for), then
//            the home manager and the world (with its camera, terrain, imposter and
//            performance settings); the current home then checks its components and
//            materials against the asset database (installed only with the message
//            handler, which passes the download requests of missing ones on); it sends
//            StartUserInterfaceInit and starts a new home;
//            step 1 pauses a frame; step 2 prepares the home's ground level and runs
//            InitComplete (lock manager, sound manager with the "Generic" database (a
//            failure is logged and the program runs without sound), undo manager, the lock
//            manager initialised from the settings, the window's style, the main view
//            port and the mouse bounds, StartupCompleted, the settings saved, crash
//            bookkeeping, an undo check point, the core's InitComplete; a lock manager
//            that fails to start stops the completion there). A failure of the database,
//            the coordinator's managers, comms, core-asset thread or world calls Quit;
//            Init still ends with true, and the next frame ends the task. While the
//            full-screen window is inactive, a phase-2 call maximises it and Init returns
//            to the task loop (state 5), which calls Init again on the next frame.
// Quitting during the core-asset download cancels it and joins its thread.
//
// When the start did not get the core assets (it gave up on them, the user stopped the
// wait, or it went on offline), the next need of a placeholder (an insert of a component
// not installed, a load whose parts are missing: AskForCoreAssets) asks for them again on
// the same thread with the same wait as the start's (its line, its limit, Escape), run frame
// by frame; a download of them that ends answered is not asked for again.
//
// Frames (Update): frame time clamped to 2 s; housekeeping on a 0.25 s tick (the
// watchdog, which quits when the user interface has not reported itself loaded 30 s
// after StartUserInterfaceInit; idle detection; link-file polling); the record cache
// trimmed; the input, resource, world, database and sound managers, the coordinator, the
// core and the comms scheduler updated in that order; the renderer's performance frame
// ended; autosave when due (the timer restarts only when the save was made or was not
// needed); after 5 s without input the thread sleeps 5 ms longer on every tick, up to
// 500 ms, while the world allows it; the next performance frame started; the string
// cache's and the core's garbage collected; the downloads updated.
//
// Shutdown (Done): a display selector still held is released; the core begins its
// shutdown, the coordinator shuts down and the core collects its garbage; then one
// ordered list in Done (its only statement of the order) ends the comms scheduler first
// and every other manager the task owns after everything that still uses it, each
// pointer cleared as its object goes, each step skipped (and not recorded in the steps)
// for a manager never made. RunOnExit
// starts "KVRPatch" (pending patch) or "Kickstand" (pending restart) by absolute path
// from the program's folder with an argument vector.
//
// Init, Update and Done run on the main thread (the engine's task loop), the only thread
// that may touch the managers the task owns.
//
// A termination signal (RequestQuitFromSignal, safe in a signal handler) makes the task
// quit at its next chance: in the start-up pump or the next frame, so the shutdown runs
// and the settings are saved.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KVR/KVRTaskDownloads.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRHomeManagerHost.h"
#include "standins/KVRCore/KVRCoreSettings.h"
#include "standins/KVRCore/KVRWorldSettings.h"

class KVRAppCoreContainer;
class KVRAppServiceProviderManager;
class KVRBehaviorCoordinator;
class KVRResourceManager;
class KVROptionsProviderGroup;
class KVRUndoManager;
class KVRSoundManager;
class KVRWorldManager;
class KVRHomeReadAhead;
class KVRVisibilityAndEditingLockManager;

class KVRMainTask : public KVRTask {
public:
    KVRMainTask();
    ~KVRMainTask() override;

    bool Init(Pyx::OS* os) override;
    UpdateCode Update(float dt) override;
    void Done() override;

    bool InitComplete();
    void LoadComplete();

    // The reading made ahead of the home named on the command line, which the task hands to
    // its home once the world is made (KVRHome::SetReadAhead); its owner keeps it alive
    // past the task.
    void SetHomeReadAhead(KVRHomeReadAhead* ahead) { homeReadAhead = ahead; }

    static void RequestQuitFromSignal();
    static void ForgetSignalForTesting();

    // Test interface: the start-up fault points and shut-down steps passed, in order, and a
    // hook that makes the fault point named fail ("messages", "display", "render.init", "resources",
    // "behaviors.init", "services.init", "input.init", "database.init", "behaviors.managers",
    // "comms.init", "coreassets.thread", "world.init", "sound.init", "locks.init"), and the
    // managers the task holds.
    const std::vector<std::string>& GetSteps() const { return steps; }
    void SetFaultForTesting(std::function<bool(std::string_view)> fails) { faults = std::move(fails); }
    KVRTaskDownloads* GetDownloads() const { return downloads.get(); }
    int32_t GetInitState() const { return initState; }
    static int32_t GetPhase2Step() { return phase2Step; }
    uint32_t GetIdleSleepMs() const { return idleSleepMs; }
    KVRAppMessageHandler* GetMessageHandler() const { return messageHandler; }
    KVRDisplaySelector* GetDisplaySelector() const { return displaySelector; }
    KVRVisibilityAndEditingLockManager* GetLockManager() const { return locks.get(); }
    KVRBehaviorCoordinator* GetBehaviorCoordinator() const { return behaviors.get(); }
    KVRAppServiceProviderManager* GetServiceProviders() const { return serviceProviders.get(); }

protected:
    bool InitPhase0();
    bool InitPhase1(Pyx::OS* os);
    bool InitPhase2Step(float dt) override;
    bool CheckD3DXVersion();
    int RunOnExit();

    // A point where a test may make start-up fail: recorded in the steps; false when the
    // test's hook fails it.
    bool FaultPoint(const char* name);
    void PumpWhile(const std::function<bool()>& running, KVRWebWaitStep& wait, bool downloadsReady);
    // The core assets asked for again when the start did not wait for them to the end
    // (KVRTask.h): the same thread and the same wait as the start's, run frame by frame.
    bool AskForCoreAssets() override;
    bool AreCoreAssetsArriving() const override;
    std::string CoreAssetsCause() const override;
    bool StartCoreAssetThread();
    std::unique_ptr<KVRWebWaitStep> MakeCoreAssetWait();
    void NoteCoreAssetsEnded(KVRWebWaitStep::Outcome outcome);
    void UpdateCoreAssetRetry();
    void JoinCoreAssetThread();
    void CancelCoreAssetThread();  // cancels until the core-asset thread has ended, then joins it
    bool CheckSignal();
    void ReleaseDisplaySelector();
    bool DeleteMessageHandler();
    void InstallAssetCheck();
    void FillCoreSettings(CoreSettings& settings) const;
    KVRWorldSettings MakeWorldSettings();
    void CreateDebugControl();
    void PlaceWindow();
    void AdjustWindowStyle();
    void LogFailure(const char16_t* what);

    std::vector<std::string> steps;
    std::function<bool(std::string_view)> faults;
    std::unique_ptr<KVRAppCoreContainer> container;
    std::unique_ptr<KVRResourceManager> resources;
    std::unique_ptr<KVRBehaviorCoordinator> behaviors;
    std::unique_ptr<KVRAppServiceProviderManager> serviceProviders;
    std::unique_ptr<KVROptionsProviderGroup> optionsGroup;
    std::unique_ptr<KVRWorldManager> world;
    std::unique_ptr<KVRUndoManager> undo;
    std::unique_ptr<KVRSoundManager> sound;
    std::unique_ptr<KVRVisibilityAndEditingLockManager> locks;
    std::unique_ptr<KVRTaskDownloads> downloads;
    KVRHomeManagerTaskHost homeHost;
    TerrainSettings terrainSettings;  // the world keeps a pointer to it for the run
    uint64_t uiInitTime = 0;  // when StartUserInterfaceInit went out; the watchdog counts from it
    bool uiInitSent = false;
    bool waitingForActivation = false;  // the last phase-2 call waited for the window
    KVRHomeReadAhead* homeReadAhead = nullptr;  // SetHomeReadAhead's, not owned
    // The core assets: still wanted (the last download of them was given up, stopped or
    // never made), why the last one ended without them, and the wait of a download of them
    // asked for again (starting: it waits for the download running now).
    bool coreAssetsWanted = false;
    std::string coreAssetsCause;
    std::unique_ptr<KVRWebWaitStep> coreAssetRetry;
    bool coreAssetsStarting = false;
};
