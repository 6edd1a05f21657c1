// KVRTask: the one engine task of the main program.
//
// The program entry creates it; from then on GetTask answers it (null before, and again
// after it is destroyed). The engine's task loop initialises it, updates it each frame
// and ends it. The task owns the managers the program makes; the accessors below answer
// them (null before initialisation). Quit ends the application once: it announces
// ShuttingDown (schedule 2), empties the current home and cancels the lightmap jobs when
// the start-up had completed, and makes the next frame end the task.
//
// Program folders and run types (static, no task needed): CheckAndCreateFolderStructure
// fixes the run type and the table of eleven folders once, at start-up, before any other
// thread exists; afterwards the table is read-only and GetFolder may be called from any
// thread. Each folder is a path text ending with a backslash; it is converted to an OS
// path only when a file is opened (platform/PathText.h). An internal run keeps everything
// below the application folder; a distribution install keeps per-user files under
// "<user application data>\Velmora\", shared files under "<common application data>\Velmora\"
// and homes under "<documents>\Velmora\". A distribution install whose known folders cannot
// be had fails with GetFolderStructureError telling why, and its folder entries stay null,
// so nothing falls back to the current folder.
//
// GetString answers the program's string table in the user's language ("KVRLanguage"
// under HKEY_CURRENT_USER "Software\Tarnwick\Tarnwick", 9 English when missing), by value,
// from any thread. The registry helpers read and write values of the registry store.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "KVR/core/KVRWebWaits.h"
#include "KVR/core/KVRToolIDs.h"
#include "Pyx/PyxBasis/PyxCheck.h"
#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxProtectedLong.h"
#include "Pyx/PyxBasis/PyxString.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "platform/Registry.h"
#include "standins/KVRCore/KVRVersion.h"
#include "standins/PyxCore/PyxTask.h"

namespace Pyx {
class ConfigData;
class OS;
class RenderKernel;
struct VideoMode;
}  // namespace Pyx
class KVRCore;
class KVRAppMessageHandler;
class KVRInput;
class KVRDatabaseSystem;
class KVRDownloadManager;
class KVRHomeManager;
class KVRCommsScheduler;
class KVRAppServiceProviderManager;
class KVRConfig;
class KVRDisplaySelector;
class KVRSlideshow;

enum KVRRunType : int32_t { RunInternal = 0, RunDistribution = 1 };

enum KVRFolderType : int32_t {
    FolderUser = 0,
    FolderLog = 1,
    FolderUserConfig = 2,
    FolderUserData = 3,
    FolderDocuments = 4,
    FolderHomes = 5,
    FolderCommon = 6,
    FolderCommonConfig = 7,
    FolderCommonData = 8,
    FolderDatabase = 9,
    FolderHomeShares = 10,
    FolderCount = 11,
};

// Value types of SetRegistryKeyValue.
enum KVRRegistryType : uint32_t { RegistryText = 1, RegistryDword = 4 };

class KVRTask : public Pyx::Task {
public:
    // The states of the start-up (initState), in the order it passes them.
    static constexpr int32_t kInitStateNew = 0;                 // constructed, nothing run
    static constexpr int32_t kInitStatePhase0Done = 1;          // phase 0 ran; phases 1 and 2 next
    static constexpr int32_t kInitStateAwaitingWindow = 5;      // phase 2 waits for the window to be active
    static constexpr int32_t kInitStateInitialised = 6;         // the start-up is complete

    KVRTask();
    ~KVRTask() override;

    void Quit();

    uint32_t GetTimeSinceAppStartSec() const { return timeSinceAppStartSec; }
    uint32_t GetTimeSinceLastInput() const { return timeSinceLastInput; }
    uint32_t GetTimeSinceLastMove() const { return timeSinceLastMove; }
    void ResetTimeSinceLastInput() { timeSinceLastInput = 0; }
    void ResetTimeSinceLastSave() { timeSinceLastSave = 0.0f; }
    float GetLastUpdateDelta() const { return lastUpdateDelta; }
    bool IsMainThreadSleeping() const { return mainThreadSleeping.load(); }
    bool IsShuttingdown() const { return shuttingDown.load(); }
    bool IsQuitRequested() const { return quitRequested.load(); }  // Quit was called: the program is ending
    bool IsInitialized() const { return initState == kInitStateInitialised; }
    // The run before this one did not end through Done (a crash, a kill): what it saved
    // (the settings' LastSavedHome, AutoSave.home) is for the user interface to offer.
    bool LastRunEndedUncleanly() const { return lastRunUnclean; }

    KVRConfig* GetConfig() const { return config; }
    KVRInput* GetInputManager() const { return input; }
    KVRDatabaseSystem* GetDatabaseSystem() const { return databaseSystem; }
    KVRDownloadManager* GetDownloadManager() const { return downloadManager; }
    KVRHomeManager* GetHomeManager() const { return homeManager; }
    KVRCommsScheduler* GetCommsScheduler() const { return commsScheduler; }
    Pyx::OS* GetOS() const { return os; }
    // What the program waits for from the web service (KVRWebWaits.h).
    KVRWebWaits& GetWebWaits() { return webWaits; }
    // The core assets (the crates that stand in for missing components among them) when
    // the start did not get them: AskForCoreAssets asks the web service for them again,
    // once at a time, and answers true while that download runs (AreCoreAssetsArriving),
    // false when they are not wanted or cannot be asked for now. CoreAssetsCause says why
    // the last download of them ended without them ("the web service did not answer within
    // 60 s", "you stopped waiting for the web service"), empty when it did not.
    virtual bool AskForCoreAssets() { return false; }
    virtual bool AreCoreAssetsArriving() const { return false; }
    virtual std::string CoreAssetsCause() const { return {}; }

    ToolIDs GetToolStateID() const { return toolState; }
    void StartOnlineAnimation() { ++onlineAnimationCount; }
    void StopOnlineAnimation();
    bool IsAccessingInternet() const { return onlineAnimationCount > 0; }
    Pyx::PString GetInvalidMaterialMessage() const { return invalidMaterialMessage; }
    Pyx::Size GetWindowSize() const { return windowSize; }
    void SetUserInterfaceLoaded() { userInterfaceLoaded = true; }

    // Start-up phase 2, one step per call. The start-up fills the step
    // (InitPhase2Step); a picture slide also calls this when its fade-in ends. A
    // call made while a step runs (the step's pump updates the user interface,
    // whose slides may end a fade-in) answers true at once, so no step runs twice.
    bool InitPhase2(float dt);

    // Negative while nobody is signed in.
    int32_t GetLoginID() const { return loginID; }
    const Pyx::PString& GetLoginUsername() const { return loginUsername; }
    const Pyx::PString& GetLoginPassword() const { return loginPassword; }

    void SetRequestRestartApplication(bool requested, bool versionChanged);
    bool WasApplicationRestartRequested() const { return restartRequested; }
    bool WasApplicationRestartVersionChanged() const { return restartVersionChanged; }
    static void SetPatchOnExit(bool patch, const Pyx::PString& commandLine);
    static void SetRestartOnExit(bool restart) { restartOnExit = restart; }

    static bool GetSameSession() { return sameSession; }
    static bool GetMergedSameSession() { return mergedSameSession; }
    static bool GetUpdatedSameSession() { return updatedSameSession; }
    static void SetSameSession() { sameSession = true; }
    static void SetMergedSameSession() { mergedSameSession = true; }
    static void SetUpdatedSameSession() { updatedSameSession = true; }

    bool SetPersistentMessage(const Pyx::PString& text, bool flag) { return true; }
    Pyx::PString GetPersistentMessage() const { return Pyx::PString(u""); }
    bool IsPersistentMessageVisible() const { return false; }

    // Commands of the user interface (KVR/commands/, target kvr_commands). Main
    // thread only; refusals reach the user as 10 s notifications of the core.
    //
    // InsertComponent places a component of the asset database, or a crate standing in
    // for it while its files are missing (the crate asks for the download itself), and
    // hands it to the dragging interface. Flags a, b, c and the value go to the crate
    // unchanged. MergeRoom inserts a room of a home or room file the same way. Both put
    // the cursor asked for before back on every refusal after they set the wait cursor,
    // and release their own reference to the object they made on every path.
    void InsertComponent(int32_t componentNumber, bool flagA, bool flagB, int32_t componentType, bool isRoom,
                         const Pyx::Vector3& position, const Pyx::PString& displayName, bool flagC, double value);
    void MergeRoom(int32_t roomNumber, const Pyx::ConfigData& roomData);
    void SetToolState(const Pyx::PString& stateText);
    static ToolIDs ConvertToolStateStringToToolID(const Pyx::PString& stateText);
    static Pyx::PString ConvertToolIDToToolStateString(int32_t toolId);
    void DeleteSelectedObject();
    void FlipSelectedObject();
    void SelectGroupFromSelectedObject();
    void SetCurrentLevelToLevelAbove();
    void SetCurrentLevelToLevelBelow();
    bool IsShuttingdownOrDeletingHome() const;
    bool IsHomeLoadingFromFile() const;
    void SetLoginUsernameAndPassword(int32_t id, const Pyx::PString& name, const Pyx::PString& password);
    uint32_t IncrementWelcomePageCount();
    void ScreenShot();
    void MinimiseApplication();
    bool IsFullscreen() const;
    void HidePersistentMessage();
    const Pyx::PString& GetResolutionSuffix() const { return resolutionSuffix; }
    // Window modes and resolutions (KVRTaskDisplayModes.cpp).
    static void GetWindowArea(Pyx::Rect& area);
    bool SelectWindowArea(Pyx::Rect& area);
    bool SelectFullscreenMode(Pyx::VideoMode& mode);
    void ToggleWindowedMode();
    void SetResolution(int32_t index);
    void SelectNextMode(bool up);
    // A window `area` (client size) moved as little as it takes for its frame to lie on
    // `screen`; one larger than the screen starts at its top left (KVRTaskScreenFit.cpp).
    static Pyx::Rect OnScreen(Pyx::Rect area, const Pyx::VideoMode& screen);
    // A window `area` made no larger than `screen` (a size stored for a larger screen, a
    // size the user or the settings ask for); a size that fits stays.
    static Pyx::Rect FitOnScreen(Pyx::Rect area, const Pyx::VideoMode& screen);
    // "-1024", "-1280" or "-1600" for a window width (any other width: "-1024").
    static Pyx::PString ResolutionSuffixForWidth(int32_t width);
    // Lets dialog boxes show over an exclusive full-screen Direct3D 9 display. The mode
    // is on while dialogBoxModeOn is set: a second enable changes nothing, a disable
    // restores the remembered present parameters (KVRTaskDialogBoxMode.cpp).
    void SetDialogBoxMode(bool enable, bool resetMode);
    bool IsDialogBoxModeOn() const { return dialogBoxModeOn; }

    // The system's text for the calling thread's last error, or the empty text.
    static Pyx::PString GetLastWindowsError();

    // Folders and run types.
    static bool CheckAndCreateFolderStructure(KVRRunType runType);
    static const std::string& GetFolderStructureError();
    static const Pyx::PString& GetFolder(KVRFolderType type) {
        PYX_CHECK(type >= 0 && type < FolderCount, "GetFolder with a folder type of the table");
        return kvrFolders[type];
    }
    static KVRRunType GetRunType() { return kvrRunType; }
    // The folder of the running program, without a trailing separator.
    static Pyx::PString GetApplicationFolderPath();

    // String-table entry `id` in the user's language, or the empty text.
    static Pyx::PString GetString(uint32_t id);
    // Tests only: makes the next GetString read the language again.
    static void ForgetStringLanguage();

    // Link files and share codes (KVRTaskLink.cpp). CheckCommandLineForKVRLink copies the
    // file that follows a whole "-KVRLinkFile" switch (the quoted path up to its closing
    // quote) to FolderUser + "TempKVRLink.kvrlink", replacing it atomically; false when
    // there was no switch or the copy failed (logged, with a message box). OpenKVRLinkFile
    // reads a link file and sends KVRLinkOpened; with deleteAfterwards it first claims the
    // file by renaming it, so that of two readers only one acts on it, and deletes it
    // afterwards (when that fails, polling for hand-over files stops for the run).
    static bool CheckCommandLineForKVRLink(const Pyx::PString& commandLine);
    void OpenKVRLinkFile(const Pyx::PString& path, bool deleteAfterwards);
    static bool IsHomeShareCode(const Pyx::PString& code);
    static bool GetComponentProductCode(const Pyx::PString& code, int32_t& number);
    static bool GetMaterialProductCode(const Pyx::PString& code, int32_t& number);

    // Text values longer than 256 bytes (128 characters) are refused, as the program's
    // buffers were. Writing takes RegistryText (UTF-16 data, an ending zero optional) or
    // RegistryDword (4 bytes).
    static bool GetRegistryKeyValue(velmora::platform::RegistryRoot root, const char16_t* keyPath,
                                    const char16_t* valueName, Pyx::String& out);
    static bool GetRegistryKeyValue(velmora::platform::RegistryRoot root, const char16_t* keyPath,
                                    const char16_t* valueName, uint32_t& out);
    static bool SetRegistryKeyValue(velmora::platform::RegistryRoot root, const char16_t* keyPath,
                                    const char16_t* valueName, uint32_t valueType, const void* data, uint32_t dataSize);

    static const KVRVersion version;  // 5.0.174, offered to the user interface
    static KVRRunType kvrRunType;
    static Pyx::PString kvrFolders[FolderCount];  // read with GetFolder
    static Pyx::PString patchCommandLine;

protected:
    // The end of the "was not shut down properly" message: the task has nothing left to do.
    void OnMessageDialogWasnotShutDownProperlyDone() {}
    bool lastRunUnclean = false;
    // One step of start-up phase 2 (nothing until the start-up provides it).
    virtual bool InitPhase2Step(float dt);
    bool phase2StepRunning = false;
    // After a display change: windowSize, view port and mouse bounds follow the
    // display, and ScreenResChanged (schedule 0) tells the renderer.
    void AnnounceDisplaySize(bool fullScreen);

    Pyx::OS* os = nullptr;                    // not owned
    Pyx::RenderKernel* renderKernel = nullptr;
    Pyx::Size windowSize;
    KVRCore* core = nullptr;
    KVRAppMessageHandler* messageHandler = nullptr;
    KVRInput* input = nullptr;
    KVRDatabaseSystem* databaseSystem = nullptr;
    KVRDownloadManager* downloadManager = nullptr;
    KVRHomeManager* homeManager = nullptr;
    KVRCommsScheduler* commsScheduler = nullptr;
    KVRAppServiceProviderManager* serviceProviderManager = nullptr;
    KVRConfig* config = nullptr;
    KVRDisplaySelector* displaySelector = nullptr;  // reference counted
    int32_t loginID = -1;
    Pyx::PString loginUsername{u""};  // empty text, never null, while nobody is signed in
    Pyx::PString loginPassword{u""};
    std::atomic<bool> quitRequested{false};
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> mainThreadSleeping{false};
    Pyx::PString resolutionSuffix;
    float timeSinceLastSave = 0.0f;
    float housekeepingTime = 0.0f;
    uint64_t startTime = 0;
    uint32_t timeSinceAppStartSec = 0;
    uint64_t lastInputTime = 0;
    uint32_t timeSinceLastInput = 0;
    uint64_t lastMoveTime = 0;
    uint32_t timeSinceLastMove = 0;
    uint32_t idleSleepMs = 0;
    int32_t onlineAnimationCount = 0;
    Pyx::PString invalidMaterialMessage;
    float lastUpdateDelta = 0.0f;
    KVRWebWaits webWaits;
    std::thread coreAssetThread;
    // The start-up's state: one of the kInitState values of the class.
    int32_t initState = kInitStateNew;
    KVRSlideshow* slideshow = nullptr;
    ToolIDs toolState = ToolMove;
    bool userInterfaceLoaded = false;
    bool linkPollingStopped = false;
    bool restartRequested = false;
    bool restartVersionChanged = false;
    // Dialog-box mode: the on flag, and the present parameters remembered the first time.
    bool dialogBoxModeOn = false;
    bool dialogBoxParametersKept = false;
    uint32_t keptBackBufferFormat = 0;
    uint32_t keptMultiSampleType = 0;
    uint32_t keptPresentationInterval = 0;

    static int32_t phase2Step;                 // 0 to 3
    static Pyx::ProtectedLong coreAssetCount;  // 1 until the core-asset thread ends
    static bool d3dxCheckPending;
    static bool patchOnExit;
    static bool restartOnExit;
    static bool sameSession;
    static bool mergedSameSession;
    static bool updatedSameSession;

private:
    void EmptyHomeForQuit();
    static bool GetProductCode(const Pyx::PString& twelve, int32_t& number);
};

// The one main task, or null.
KVRTask* GetTask();
