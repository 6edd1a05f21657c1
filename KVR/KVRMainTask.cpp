// Start-up of the main task: phase 0, phase 1, the phase-2 steps and the completion.
#include "KVR/KVRMainTask.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRFileExists.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRMainWindow.h"
#include "KVR/services/KVRAppCoreContainer.h"
#include "KVR/services/KVRAppMessageHandler.h"
#include "KVR/services/KVRAppServiceProviderManager.h"
#include "KVR/services/KVROptionsProvider.h"
#include "KVR/startup/KVRDefaultCoreSettings.h"
#include "KVR/startup/KVRStartupPings.h"
#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "KVR/online/KVRCommsScheduler.h"
#include "KVR/online/KVRDownloadManager.h"
#include "KVR/online/KVRHomeManager.h"
#include "KVR/online/YouTube.h"
#include "Pyx/PyxBasis/PyxDynamicLibrary.h"
#include "KVR/KVRTaskChannel.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "platform/FileOps.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "platform/ShellOpen.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRBehaviorCoordinator.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCoreManagers.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRDisplaySelector.h"
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "platform/KnownFolders.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "standins/KVRRendererOriginal/KVRScreenPlacement.h"
#include "standins/PyxControls/PyxInput.h"
#include "standins/PyxCore/PyxPlugin.h"
#include "standins/PyxDiagnostics/PyxDebugControl.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxCore/PyxTask.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

using namespace velmora::platform;

namespace {

std::atomic<bool> g_signalQuit{false};

void SendAppEvent(const Pyx::PString& name) {
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(name, Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
}

// What the start goes on without when the web service does not answer in time.
constexpr const char* kGoesOnOffline =
    "the program goes on offline: downloads, slot checks and sharing fail until the web service answers; "
    "inserting a component not yet installed waits for the core assets";
constexpr const char* kCoreAssetsWhat = "the core assets";
constexpr const char* kGoesOnWithoutCoreAssets =
    "the program goes on without the core assets it does not have yet: downloads, slot checks and sharing fail "
    "until the web service answers; inserting a component not yet installed waits for them";

// The software number of the DirectX information address; the program defines none.
constexpr int kSoftwareId = 5038;

constexpr const char* kFlushStatements[] = {
    "delete from componentdependencies", "delete from componentfiles",    "delete from components",
    "delete from componentslots",        "delete from files",             "delete from materials",
    "delete from materialslots",         "delete from ComponentAssetTypes", "delete from ComponentSlotAssetTypes",
    "delete from MaterialAssetTypes",    "delete from MaterialSlotAssetTypes",
};

// The message handler's video upload: the video service's uploader, made at the first
// upload so that it reads the settings as they are then (the handler is made before them).
class TaskVideoUpload : public KVRVideoUpload {
public:
    bool UploadVideo(const Pyx::PString& videoPath, const Pyx::PString& userName, const Pyx::String& password,
                     const Pyx::PString& title, const Pyx::PString& keywords,
                     const Pyx::PString& description) override {
        if (!uploader_) uploader_ = std::make_unique<YouTube>();
        return uploader_->UploadVideo(videoPath, userName, password, title, keywords, description);
    }
    void Done() override {
        if (uploader_) uploader_->Done();
    }

private:
    std::unique_ptr<YouTube> uploader_;
};

}  // namespace

void KVRMainTask::RequestQuitFromSignal() { g_signalQuit.store(true); }
void KVRMainTask::ForgetSignalForTesting() { g_signalQuit.store(false); }

KVRMainTask::KVRMainTask() {
    // The process's start-up state begins anew with its one task.
    phase2Step = 0;
    d3dxCheckPending = true;
    coreAssetCount.Set(1);
}

KVRMainTask::~KVRMainTask() {
    CancelCoreAssetThread();
}

bool KVRMainTask::FaultPoint(const char* name) {
    steps.emplace_back(name);
    return !(faults && faults(name));
}

bool KVRMainTask::CheckSignal() {
    if (g_signalQuit.load() && !quitRequested.load()) Quit();
    return quitRequested.load();
}

bool KVRMainTask::Init(Pyx::OS* osArg) {
    if (osArg) os = osArg;
    switch (initState) {
        case kInitStateNew: return InitPhase0();
        case kInitStatePhase0Done:
            if (!InitPhase1(osArg)) return false;
            [[fallthrough]];
        case kInitStateAwaitingWindow: {
            while (!CheckSignal() && phase2Step <= 2) {
                waitingForActivation = false;
                if (!InitPhase2(1.5f)) Quit();
                if (waitingForActivation) {
                    // Back to the task loop until the full-screen window is active.
                    initState = kInitStateAwaitingWindow;
                    Resume();
                    return true;
                }
            }
            initState = kInitStateInitialised;
            const Pyx::PString& homes = GetFolder(FolderHomes);
            if (!homes.IsNull()) {
                std::error_code ec;
                std::filesystem::current_path(OsPath(homes.View()), ec);
            }
            return true;
        }
        case kInitStateInitialised:
            MessageBox(u"Error! KVRTask::Second initialization", u"velmora", MB_TASKMODAL);
            return false;
        default: return true;
    }
}

bool KVRMainTask::InitPhase0() {
    if (d3dxCheckPending) {
        if (!CheckD3DXVersion()) return false;
        d3dxCheckPending = false;
    }
    Resume();
    initState = kInitStatePhase0Done;
    return true;
}

// True to go on. A Direct3D render choice needs the helper library, which this platform
// does not have: the user may read about it or go on with OpenGL. The information page is
// the settings' territory web address and portal page with the software and the task;
// only an http(s) address is opened.
bool KVRMainTask::CheckD3DXVersion() {
    if (!os) return true;
    Pyx::Options& options = os->GetOptions();
    options.SetSeparators(u"Render", u",");
    std::u16string first;
    int32_t cursor = 0;
    if (!options.GetNext(u"Render", first, cursor) || first.empty() || first[0] == u'O' || first[0] == u'o')
        return true;
    Pyx::DynamicLibrary d3dx;
    if (d3dx.Open(u"d3dx9_31")) {
        d3dx.Close();
        return true;
    }
    const int answer = MessageBox(u"REQUIRE_DIRECTX_LEARN_ABOUT_DIRECTX", u"Tarnwick",
                                  MB_OKCANCEL | MB_DEFBUTTON2 | MB_TASKMODAL);
    if (answer != IDOK) {
        options.ProcessRaw(u"-Render=OpenGL");
        return true;
    }
    KVRConfig settings;
    settings.Init(nullptr);
    const KVROptions& read = settings.GetOptions();
    auto text = [](const Pyx::PString& value) { return std::u16string(value.IsNull() ? u"" : value.View()); };
    const std::u16string address = text(read.KVR_TERRITORY_WEB_URL) + text(read.KVR_TERRITORY_PORTAL_PAGE) +
                                   u"&SoftwareId=" + Pyx::Utf8ToUtf16(std::to_string(kSoftwareId)) +
                                   u"&task=DirectXInfo";
    if (!ShellOpenWebAddress(Pyx::Utf16ToUtf8(address))) MessageBox(GetString(174).View(), GetString(175).View(), MB_OK);
    return false;
}

void KVRMainTask::ReleaseDisplaySelector() {
    if (!displaySelector) return;
    displaySelector->ReleaseReference();
    displaySelector = nullptr;
}

bool KVRMainTask::InitPhase1(Pyx::OS* osArg) {
    FaultPoint("container");
    container = std::make_unique<KVRAppCoreContainer>();
    if (!FaultPoint("messages")) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::Init(OS *os): Error creating message handler");
        return false;
    }
    KVRAppMessageHandler::SetVideoUploadFactory([] { return std::make_unique<TaskVideoUpload>(); });
    messageHandler = new KVRAppMessageHandler();
    os = osArg;
    FaultPoint("render");
    if (!renderKernel) renderKernel = new Pyx::RenderKernel(nullptr, 8.0f, true);
    if (!FaultPoint("display")) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::Init(OS *os): Error creating display selector");
        return false;
    }
    if (!displaySelector) displaySelector = new KVRDisplaySelector();
    FaultPoint("core");
    core = new KVRCore(os, renderKernel);
    if (os) os->GetOptions().ProcessRaw(u"HideWindow");
    if (!renderKernel->Init(os, displaySelector) || !FaultPoint("render.init")) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::Init(OS *os): Error initializing render system");
        ReleaseDisplaySelector();
        return false;
    }
    // The renderer places the window as ScreenResChanging announces it, and draws
    // the home into the display every frame something changed; screen dumps go
    // to the user's screenshots folder.
    KVRScreenPlacement::Get()->Attach(renderKernel->GetDisplay());
    KVRPlanView::Get()->Attach(renderKernel);
    if (auto documents = velmora::platform::GetKnownFolder(velmora::platform::KnownFolder::Documents))
        renderKernel->SetDumpFolder(*documents / "Velmora" / "Screenshots");
    const Pyx::Size size = renderKernel->GetDisplay()->GetWindowSize();
    resolutionSuffix = Pyx::PString(size.width == 1280   ? u"-1280"
                                    : size.width == 1600 ? u"-1600"
                                                         : u"-1024");
    resources = std::make_unique<KVRResourceManager>();
    if (!FaultPoint("resources") ||
        !resources->Init(os, GetFolder(FolderCommonData), GetFolder(FolderUserData))) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::Init(OS *os): Error initializing resource system");
        return false;
    }
    core->SetResourceManager(resources.get());
    core->SetCoreContainer(container.get());
    FaultPoint("config");
    config = new KVRConfig();
    config->Init(this);
    webWaits.SetLimits(config->GetOptions().SoapTimeoutShort, config->GetOptions().SoapTimeoutLong);
    // Escape stops a wait only where a key can reach the window.
    webWaits.SetEscapeReaches(os && os->GetWindow() && os->GetWindow()->IsOnDisplay());
    KVRStartupPings::ClearStartupFlags(*config);
    bool flush = false;
    if (os && os->GetOptions().Get(u"FlushCache", flush, false) && flush) {
        FaultPoint("flushcache");
        KVRDBConnectionSQLite connection;
        if (connection.Open(config->GetDatabaseConnection(), false))
            for (const char* sql : kFlushStatements) connection.ExecuteSQL(Pyx::AnsiString(sql));
    }
    FaultPoint("coreinit");
    CoreSettings coreSettings;
    FillCoreSettings(coreSettings);
    core->Init(coreSettings);
    // Object plug-ins are loaded before anything makes an object.
    FaultPoint("plugins");
    for (Pyx::PluginConfig* plugin : Pyx::PluginCollection(KVRObject::uid))
        if (!plugin->GetLibrary()->IsOpen()) plugin->GetLibrary()->Open();
    FaultPoint("behaviors");
    behaviors = std::make_unique<KVRBehaviorCoordinator>(renderKernel);
    if (!FaultPoint("behaviors.init") || !behaviors->Init(os ? &os->GetOptions() : nullptr)) {
        LogFailure(u"behaviour coordinator");
        return false;
    }
    core->SetBehaviorCoordinator(behaviors.get());
    FaultPoint("services");
    serviceProviders = std::make_unique<KVRAppServiceProviderManager>();
    if (!FaultPoint("services.init") || !serviceProviders->Initialise()) {
        LogFailure(u"service provider manager");
        return false;
    }
    serviceProviderManager = serviceProviders.get();
    core->SetServiceProviderManager(serviceProviders.get());
    optionsGroup = std::make_unique<KVROptionsProviderGroup>();
    serviceProviders->RegisterServiceProviderGroup(optionsGroup.get());
    // The video mode is chosen; the selector is not needed any more.
    ReleaseDisplaySelector();
    FaultPoint("input");
    input = new KVRInput(this);
    if (!FaultPoint("input.init") || !input->Init(os)) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::Init(OS *os): Error initializing input system");
        return false;
    }
    return true;
}

void KVRMainTask::LogFailure(const char16_t* what) {
    KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::Init(OS *os): Error initializing %s", what);
}

// The core's settings: the static default record with the user, the core path, the
// program's folders and the switches of the settings.
void KVRMainTask::FillCoreSettings(CoreSettings& settings) const {
    const CoreSettings& defaults = KVRDefaultCoreSettings();
    settings = defaults;
    const KVROptions& options = config->GetOptions();
    auto folder = [](const Pyx::PString& text) { return Pyx::String(text.IsNull() ? u"" : text.View().data()); };
    settings.userId = Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(std::to_string(options.UserID))));
    settings.corePath = options.corePath.IsNull() ? Pyx::PString(u"") : options.corePath;
    settings.commonDataFolder = folder(GetFolder(FolderCommonData));
    settings.userDataFolder = folder(GetFolder(FolderUserData));
    settings.documentsFolder = folder(GetFolder(FolderDocuments));
    settings.value = defaults.value;
    settings.flags = static_cast<uint8_t>((defaults.flags & CoreSettings::FlagReserved) |
                                          (options.UseOrthoPlanCamera ? CoreSettings::FlagOrthoPlanCamera : 0) |
                                          (options.lowSpecMachine ? CoreSettings::FlagLowSpecMachine : 0) |
                                          (options.SSAO ? CoreSettings::FlagSSAO : 0) |
                                          (options.Bloom ? CoreSettings::FlagBloom : 0));
}

// The world's settings from the settings file and the engine options. The terrain's
// settings are kept in the task: the world holds on to them by pointer.
KVRWorldSettings KVRMainTask::MakeWorldSettings() {
    const KVROptions& o = config->GetOptions();
    KVRWorldSettings w;
    w.camera = CameraSettings{o.HeadHeight,       static_cast<uint8_t>(o.HeadWave),  static_cast<uint8_t>(o.BreathingCamera),
                              o.CameraMaxSpeed,   o.CameraMaxAngSpeed,               o.CameraKMMaxSpeed,
                              o.CameraKMMaxAngSpeed};
    terrainSettings = TerrainSettings{o.TimeOfDay, static_cast<float>(o.TimeZone), o.Longitude, o.Latitude,
                                      o.TerrainGridVisible};
    w.terrain = &terrainSettings;
    w.reflectPlane = o.ReflectPlaneEnabled;
    if (os) {
        const Pyx::Options& engine = os->GetOptions();
        ImposterViewportSettings& i = w.imposters;
        i.noRenderTexture = engine.Get(u"imposterNoRenderTexture");
        i.forceRenderTexture = engine.Get(u"imposterForceRenderTexture");
        i.hasMaxTexelsPerMeter = engine.Get(u"MaxImposterTexPerMeter", i.maxTexelsPerMeter, KVRImposter::maxTexelsPerMeter);
        i.disabled = engine.Get(u"DisableImposters");
        i.hasMaxTextureSize = engine.Get(u"MaxImposterTexSize", i.maxTextureSize, 0u);
        PerformanceManagerSettings& p = w.performance;
        p.hasTargetFps = engine.Get(u"PerfTargetFPS", p.targetFps, 20.0f);
        engine.Get(u"PerfLowOnHigh", p.lowOnHigh, false);
        p.hasViewportScale = engine.Get(u"PerfSetViewportScale", p.viewportScale, 0.0f);
        p.disabled = engine.Get(u"DisablePerformanceManager");
        p.graph = engine.Get(u"PerformanceGraph");
        bool allowDebugViewport = false;
        engine.Get(u"allowDebugViewport", allowDebugViewport, false);
        engine.Get(u"debugViewport", w.debugViewport, allowDebugViewport);
    } else {
        w.imposters.maxTexelsPerMeter = KVRImposter::maxTexelsPerMeter;
    }
    w.performance.geometryQuality = static_cast<int32_t>(o.GeometryQuality);
    w.performance.optimizeFor = o.OptimizeFor;
    w.performance.materialShaderLevel = static_cast<int32_t>(o.MaterialShaderLevel);
    w.performance.degradedRenderer = o.DegradedRenderer;
    w.autoCalculateLightmaps = o.AutoCalculateLightmaps;
    w.lightmapQuality = o.LightmapQuality.IsNull() ? std::u16string() : std::u16string(o.LightmapQuality.View());
    w.reflectCube = o.ReflectCube;
    w.shadowmap = o.Shadowmap;
    w.shadowmapAnimated = o.ShadowmapAnimated;
    return w;
}

// The debug control is always made; its consoles only with debug support.
void KVRMainTask::CreateDebugControl() {
    Pyx::DebugControl* control = Pyx::DebugControl::CreateDebugControl(renderKernel);
    if (!os || !os->GetOptions().Get(u"EnableDebugSupport")) return;
    const Pyx::Options& o = os->GetOptions();
    const bool eventStats = o.Get(u"ShowEventStats"), eventGraph = o.Get(u"ShowEventGraph");
    const bool collectEvents = eventStats || eventGraph || o.Get(u"EnableEventStats");
    const bool threadTimes = o.Get(u"ShowThreadTimesGraph");
    control->CreateConsole(u"RenderStats", 80, 575, 90, 20, 0.7f, true, true);
    control->CreateConsole(u"PortalStats", 450, 60, 50, 30, 1.0f, true, true);
    control->CreateConsole(u"EventStats", 450, 120, 200, 100, 0.7f, eventStats, collectEvents);
    control->CreateGraph(u"EventGraph", 80, 25, 200, 100, eventGraph, collectEvents);
    control->CreateGraph(u"ThreadTimes", 80, 500, 200, 100, threadTimes, threadTimes || o.Get(u"EnableThreadTimes"));
}

// With CoverScreen the display takes the whole default video mode; otherwise the
// renderer is told the settings' window (the saved position, moved onto the screen where
// any part of the window would lie off it, or the saved size centred on the default video
// mode), no larger than fits on that screen. The window is then maximised when it was,
// and shown.
void KVRMainTask::PlaceWindow() {
    if (!os || !renderKernel) return;
    const KVROptions& options = config->GetOptions();
    Pyx::Display* display = renderKernel->GetDisplay();
    Pyx::VideoMode mode;
    const bool haveMode = display->GetDefaultVideoMode(mode);
    if (os->GetOptions().Get(u"CoverScreen")) {
        if (haveMode)
            display->SetWindowArea(Pyx::Rect{0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)});
    } else {
        Pyx::Rect rect = options.WindowPosition;
        const bool stored = rect.width != 0 && rect.height != 0;
        if (!stored) rect = Pyx::Rect{0, 0, options.WindowSize[0], options.WindowSize[1]};
        if (haveMode && rect.width > 0 && rect.height > 0) {
            const Pyx::Rect fitted = FitOnScreen(rect, mode);
            if (fitted.width != rect.width || fitted.height != rect.height)
                KVRTaskChannel()->OutputString(Pyx::LogClient::LevelWarning,
                                               u"PlaceWindow - the stored window of %dx%d is larger than the %ux%u "
                                               u"screen: the window is %dx%d",
                                               rect.width, rect.height, mode.width, mode.height, fitted.width,
                                               fitted.height);
            rect = fitted;
        }
        if (!stored) {
            const uint32_t width = static_cast<uint32_t>(rect.width);
            const uint32_t height = static_cast<uint32_t>(rect.height);
            const uint32_t modeWidth = haveMode ? mode.width : width, modeHeight = haveMode ? mode.height : height;
            rect = Pyx::Rect{static_cast<int32_t>((modeWidth - width) / 2), static_cast<int32_t>((modeHeight - height) / 2),
                             static_cast<int32_t>(width), static_cast<int32_t>(height)};
        } else if (haveMode) {
            // A stored position from another screen (or one the window no longer fits at
            // that place) is moved as little as it takes for the window to lie on this one.
            const Pyx::Rect placed = OnScreen(rect, mode);
            if (placed.left != rect.left || placed.top != rect.top)
                KVRTaskChannel()->OutputString(Pyx::LogClient::LevelWarning,
                                               u"PlaceWindow - the stored position %d,%d would put the window off the %ux%u "
                                               u"screen: placed at %d,%d",
                                               rect.left, rect.top, mode.width, mode.height, placed.left, placed.top);
            rect = placed;
        }
        static const Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventSystem* events = Pyx::EventSystem::GetSingleton();
        static Pyx::EventObsolescence* const key = events->RegisterObsolescenceKey(Pyx::PString(u"ScreenResChanging"));
        KVRMsgScreenResChanging payload(rect.left, rect.top, rect.width, rect.height);
        events->SendEvent(payload, Pyx::EventScheduleImmediate, &info, key, KVRRenderResources::Get());
    }
    // Maximising shows the window too.
    if (KVRMainWindow* window = KVRMainWindow::Get()) window->Show(options.Maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
}

// A window on the desktop clips its children; a full-screen window that is active is
// only visible and clipping, at the display's size; an inactive one is left alone.
void KVRMainTask::AdjustWindowStyle() {
    if (!os || !renderKernel) return;
    constexpr uint32_t kVisible = 0x10000000, kClipChildren = 0x02000000;
    Pyx::Window* window = os->GetWindow();
    Pyx::Display* display = renderKernel->GetDisplay();
    if (display->GetCurrentScreenMode() != 2) {
        window->SetStyle(window->GetStyle() | kClipChildren);
        window->ApplyStyle();
    } else if (window->IsActive()) {
        window->SetStyle(kVisible | kClipChildren);
        const Pyx::Size size = display->GetWindowSize();
        window->SetArea(Pyx::Rect{0, 0, size.width, size.height});
        window->ApplyStyle();
    }
}

bool KVRMainTask::InitPhase2Step(float dt) {
    if (phase2Step == 0 && dt == 0.0f) return true;
    // An inactive full-screen window is maximised and waited for; no step is taken.
    if (os && renderKernel && renderKernel->GetDisplay()->GetCurrentScreenMode() == 2 &&
        !os->GetWindow()->IsActive()) {
        if (KVRMainWindow* window = KVRMainWindow::Get()) window->Show(SW_SHOWMAXIMIZED);
        std::this_thread::yield();
        waitingForActivation = true;
        return true;
    }
    if (phase2Step == 1) {
        phase2Step = 2;
        return true;
    }
    if (phase2Step == 2) {
        if (KVRHome* home = world ? world->GetHome() : nullptr) {
            home->BuildGroundLevel();
            home->RefreshGroundLevel(false);
        }
        InitComplete();
        phase2Step = 3;
        return true;
    }
    if (phase2Step != 0) return true;

    FaultPoint("classtypes");
    KVRClassTypeInfo::InitClassTypes();
    CreateDebugControl();
    if (os && os->GetOptions().Get(u"noPortalTraversalHack")) KVRPortal::SetDoPortalReTraversalHack(false);
    Pyx::Portal::SetEnableGlobalStencil(false);
    FaultPoint("database");
    databaseSystem = new KVRDatabaseSystem(this);
    if (!FaultPoint("database.init") || !databaseSystem->Init(config, false, false, true)) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::Init(OS *os): Error initializing database system");
        return false;
    }
    FaultPoint("behaviors.managers");
    KVRBehaviorCoordinator* coordinator = faults && faults("behaviors.managers") ? nullptr : core->GetBehaviorCoordinator();
    if (!coordinator) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError,
                                       u"KVRTask::Init(OS *os): No behaviour coordinator to create the behaviour managers");
        return false;
    }
    coordinator->CreateManagers();
    FaultPoint("window");
    PlaceWindow();
    FaultPoint("downloads");
    downloads = KVRMakeTaskDownloads();
    downloadManager = downloads->GetManager();
    KVRAppMessageHandler::SetDownloadQueue(downloadManager);
    // The home model's slot checks read the catalogue the download manager keeps.
    if (downloadManager) core->SetCatalogue(downloadManager->GetCatalogue());
    bool offline = false;
    {
        // The download settings come on a thread of their own while the window goes on. The
        // thread takes copies of the settings it needs: the main thread goes on meanwhile,
        // and the settings are its own.
        const Pyx::PString dataUrl = config->GetOptions().DataURL;
        const bool multithreaded = config->GetOptions().EnableMultithreadedDownloads;
        std::atomic<bool> fetched{false};
        std::thread settings([this, dataUrl, multithreaded, &fetched] {
            downloads->Init(dataUrl, true, multithreaded);
            fetched.store(true);
        });
        KVRWebWaitStep wait(webWaits, "the download settings", [this] { downloads->CancelSettings(); },
                            webWaits.GetLimits().shortSeconds, kGoesOnOffline);
        PumpWhile([&] { return !fetched.load(); }, wait, false);
        settings.join();
        offline = wait.Finish(false) == KVRWebWaitStep::Outcome::GaveUp;
    }
    if (quitRequested.load()) return true;
    FaultPoint("comms");
    commsScheduler = new KVRCommsScheduler();
    if (!FaultPoint("comms.init") || !commsScheduler->Init(os, config->GetDatabaseConnection())) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"Failed to Initialize CommsScheduler");
        return false;
    }
    FaultPoint("coreassets");
    if (!FaultPoint("coreassets.thread")) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"Failed to Initialize Download core assets thread");
        return false;
    }
    if (offline) {
        // The web service did not answer the first request in time: the start does not wait
        // for it again; the next insert or load that needs a placeholder asks.
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError,
                                       u"The web service did not answer: the core assets are not downloaded");
        coreAssetCount.Decrement();
        coreAssetsWanted = true;
    } else {
        const std::unique_ptr<KVRWebWaitStep> wait = MakeCoreAssetWait();
        if (StartCoreAssetThread()) PumpWhile([] { return coreAssetCount.CompareExchange(0, 0) != 0; }, *wait, true);
        else coreAssetCount.Set(0);
        JoinCoreAssetThread();
        // A request the download gave up by itself (the web service sent next to nothing for
        // too long) is told as one given up at its limit.
        NoteCoreAssetsEnded(wait->Finish(downloads->CoreAssetsUnanswered()));
    }
    if (quitRequested.load()) return true;
    FaultPoint("homes");
    homeManager = new KVRHomeManager(&homeHost);
    if (KVRLocalQueryManager* manager = databaseSystem->GetLocalQueryManager())
        core->SetLocalQueryGroup(manager->GetLocalQueryGroup());
    FaultPoint("world");
    world = std::make_unique<KVRWorldManager>();
    const KVRWorldSettings worldSettings = MakeWorldSettings();
    core->SetWorldManager(world.get());
    if (!FaultPoint("world.init") || !world->Init(worldSettings)) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask::Init(OS *os): Error initializing world system");
        MessageBox(u"Unable to start Tarnwick. Some files that are required to run may be missing. Please verify you "
                   u"are connected to the Internet. If you are connected and this message appears, the server may "
                   u"down for maintenance. Please try again in a few minutes.",
                   u"Tarnwick", MB_TASKMODAL);
        return false;
    }
    world->SetAutomaticLightmaps(config->GetOptions().AutoCalculateLightmaps);
    if (KVRHome* home = homeReadAhead ? world->GetHome() : nullptr) home->SetReadAhead(homeReadAhead);
    InstallAssetCheck();
    FaultPoint("uiinit");
    uiInitTime = Pyx::Time::TimeStamp();
    uiInitSent = true;
    SendAppEvent(KVRAppMsg::StartUserInterfaceInit);
    if (KVRHome* home = world->GetHome()) home->NewHome();
    world->SetSnappingMode(1);
    phase2Step = 1;
    return true;
}

// The current home asks the asset database whether each component it loads is installed;
// a missing one is queued for download through the message handler, so the check goes in
// only where a handler is there to pass the request on.
void KVRMainTask::InstallAssetCheck() {
    KVRHome* home = world ? world->GetHome() : nullptr;
    KVRLocalQueryManager* queries = databaseSystem ? databaseSystem->GetLocalQueryManager() : nullptr;
    if (!home || !messageHandler || !queries) return;
    FaultPoint("assetcheck");
    KVRLocalQueryGroup* group = queries->GetLocalQueryGroup();
    home->SetAssetCheck([group](const AssetInfo& asset, std::vector<AssetInfo>& missing, KVRFileWorkList& files) {
        Pyx::Array<AssetInfo> absentList;
        KVRMissingAssetList absent(absentList);
        const bool complete = KVRCore::CheckAsset(asset.id, asset.assetClass, -1, files, absent, group, false, true);
        for (uint32_t i = 0; i < absentList.GetCount(); ++i) missing.push_back(absentList[i]);
        return complete;
    });
    // A load's checks share one read transaction: a query in a transaction of its own locks
    // and checks the database file anew each time, which for a home of thousands of
    // uninstalled components took a fifth of its load. Other users of the database wait
    // for the barrier meanwhile, as they do for any reader.
    home->SetAssetCheckBatch([group](const std::function<void()>& checks) {
        struct Reading {
            explicit Reading(KVRLocalQueryGroup* g) : group(g) {
                open = group->BeginTransaction();
            }
            ~Reading() {
                if (open && !group->CommitTransaction()) group->RollbackTransaction();
            }
            KVRLocalQueryGroup* group;
            KVRLocalQueryGroup::BarrierGuard barrier;
            bool open = false;
        } reading(group);
        checks();
    });
}

// Keeps the engine running while a start-up step waits on another thread (`running`):
// about every 16 ms the window's messages, the queued events, input, database, comms, the
// downloads (once `downloadsReady`), renderer and the user interface, each with the time
// that really passed, and the waits on the web service, where `what` shows after a moment.
// When the user stops waiting (Escape), the wait runs out of its `limitSeconds` (the
// program says it gave up and goes on `without`), or the user quits (or a termination
// signal comes), `cancel` is called on every round until the step has ended: a cancel
// that comes before the step has made its request, or between two of its requests, would
// be lost. True when the wait was given up at its limit.
void KVRMainTask::PumpWhile(const std::function<bool()>& running, KVRWebWaitStep& wait, bool downloadsReady) {
    double last = Pyx::Time::GetSeconds();
    while (running()) {
        if (wait.Round(CheckSignal())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (quitRequested.load()) continue;
        }
        static const Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventSystem::GetSingleton()->SendEvent(KVRMsg::RequestFlushEventQueue, Pyx::EventScheduleImmediate, &info,
                                                    nullptr, nullptr);
        const double now = Pyx::Time::GetSeconds();
        const float dt = static_cast<float>(now - last);
        last = now;
        // The seconds since the start go on during it: the input takes keys after the first.
        timeSinceAppStartSec = static_cast<uint32_t>(Pyx::Time::TimeStamp() - startTime);
        Pyx::GetTaskManager()->UpdateTask(Pyx::PString(u"WindowMessagePump"), dt);
        if (input) input->Update(dt);
        databaseSystem->Update(dt);
        if (commsScheduler) commsScheduler->Update(dt);
        if (downloadsReady) downloads->Update(dt);
        webWaits.Frame(input && input->TakeEscapePressed());
        if (renderKernel) renderKernel->Update(dt);
        Pyx::GetTaskManager()->UpdateTask(Pyx::PString(u"Interface"), dt);
        Pyx::GetTaskManager()->UpdateTask(Pyx::PString(u"EventThreadManager"), dt);
        Pyx::Time::Sleep(16);
    }
}

// The core assets on a thread of their own, once no other download runs; false when one
// does (the download manager's one job at a time).
bool KVRMainTask::StartCoreAssetThread() {
    if (!downloads || coreAssetThread.joinable() || !downloads->ReserveCoreAssets()) return false;
    coreAssetCount.Set(1);
    coreAssetThread = std::thread([this] {
        downloads->DownloadCoreAssets();
        coreAssetCount.Decrement();
    });
    return true;
}

std::unique_ptr<KVRWebWaitStep> KVRMainTask::MakeCoreAssetWait() {
    return std::make_unique<KVRWebWaitStep>(webWaits, kCoreAssetsWhat, [this] { downloads->CancelCoreAssets(); },
                                            webWaits.GetLimits().longSeconds, kGoesOnWithoutCoreAssets);
}

void KVRMainTask::NoteCoreAssetsEnded(KVRWebWaitStep::Outcome outcome) {
    // Only an answer the program waited for to its end keeps it from asking again.
    coreAssetsWanted = outcome != KVRWebWaitStep::Outcome::Ended;
    const uint32_t limit = webWaits.GetLimits().longSeconds;
    coreAssetsCause = outcome == KVRWebWaitStep::Outcome::GaveUp
                          ? "the web service did not answer within " + std::to_string(limit) + " s"
                      : outcome == KVRWebWaitStep::Outcome::Stopped ? "you stopped waiting for the web service"
                                                                    : std::string();
}

bool KVRMainTask::AskForCoreAssets() {
    if (coreAssetRetry || coreAssetsStarting) return true;
    if (!coreAssetsWanted || initState != kInitStateInitialised || quitRequested.load() || !downloads) return false;
    // The wait begins now; the download, once the download running now has ended.
    coreAssetsCause.clear();
    coreAssetRetry = MakeCoreAssetWait();
    coreAssetsStarting = !StartCoreAssetThread();
    return true;
}

bool KVRMainTask::AreCoreAssetsArriving() const { return coreAssetRetry != nullptr; }

std::string KVRMainTask::CoreAssetsCause() const { return coreAssetsCause; }

// Once a frame while the core assets are asked for again: the download starts when it can,
// the wait is stopped as the start's is, and once the download has ended the wait ends.
void KVRMainTask::UpdateCoreAssetRetry() {
    if (!coreAssetRetry) return;
    if (coreAssetsStarting) {
        // The download waits for the one running now to end; a wait stopped meanwhile (or a
        // quit) ends before it starts.
        if (!coreAssetRetry->Stopped() && !quitRequested.load()) {
            coreAssetsStarting = !StartCoreAssetThread();
            return;
        }
        coreAssetsStarting = false;
        NoteCoreAssetsEnded(coreAssetRetry->Finish(false));
        coreAssetRetry.reset();
        return;
    }
    if (coreAssetCount.CompareExchange(0, 0) != 0) {
        coreAssetRetry->Round(quitRequested.load());
        return;
    }
    JoinCoreAssetThread();
    NoteCoreAssetsEnded(coreAssetRetry->Finish(downloads->CoreAssetsUnanswered()));
    coreAssetRetry.reset();
}

// A cancel that comes before the download has made its job, or between two of its
// requests, would be lost; it is repeated until the thread has ended.
void KVRMainTask::CancelCoreAssetThread() {
    if (!coreAssetThread.joinable()) return;
    while (downloads && coreAssetCount.CompareExchange(0, 0) != 0) {
        downloads->CancelCoreAssets();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    JoinCoreAssetThread();
}

void KVRMainTask::JoinCoreAssetThread() {
    if (coreAssetThread.joinable()) coreAssetThread.join();
}

bool KVRMainTask::InitComplete() {
    if (!core) return false;
    FaultPoint("complete");
    KVROptions& options = config->GetOptions();
    FaultPoint("locks");
    locks = std::make_unique<KVRVisibilityAndEditingLockManager>();
    core->SetVisibilityAndEditingLockManager(locks.get());
    Pyx::ResourceDatabase* sounds =
        core->GetResourceManager() ? core->GetResourceManager()->GetDatabase(Pyx::PString(u"Generic"), true) : nullptr;
    sound = std::make_unique<KVRSoundManager>();
    core->SetSoundManager(sound.get());
    if (FaultPoint("sound.init") && sound->Init(os, sounds))
        sound->SetVolume(options.SoundVolume);
    else
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"Failed to Initialize SoundManager");
    undo = std::make_unique<KVRUndoManager>();
    core->SetUndoManager(undo.get());
    if (input) {
        input->SetCursor(0, false);
        input->SetWaitCursor(false);
        input->UpdateCursor();
    }
    if (!FaultPoint("locks.init") ||
        !locks->Init(options.WallVisibility, options.FurnitureVisibility, options.TerrainGridVisible,
                     options.FloorTextureVisible, options.FloorPlanVisible, options.RoomLabelsVisible,
                     options.ObjectLabelsVisible, options.MeasurementsVisible, options.TerrainVisible,
                     options.CeilingObjectsInIsoModeVisible)) {
        KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"Failed to Initialize Visibility and Editing Lock Manager");
        return false;
    }
    AdjustWindowStyle();
    if (renderKernel) {
        windowSize = renderKernel->GetDisplay()->GetWindowSize();
        const Pyx::Rect view{0, 0, windowSize.width, windowSize.height};
        KVRRenderResources::Get()->SetMainViewPortRect(view);
        if (input)
            if (Pyx::MouseDevice* mouse = input->GetInput().GetMouse())
                mouse->SetBoundings(view.left, view.top, view.Right(), view.Bottom());
    }
    FaultPoint("startupcompleted");
    SendAppEvent(KVRAppMsg::StartupCompleted);
    LoadComplete();
    lastRunUnclean = !options.ShutDownProperly;
    if (options.ShutDownProperly || options.LastSavedHome.IsNull() || options.LastSavedHome.View().empty() ||
        !KVRFileExists(std::u16string(options.LastSavedHome.View()).c_str()))
        options.LastSavedHome = Pyx::PString(u"");
    options.ShutDownProperly = false;
    config->SaveOptions();
    undo->CheckPoint();
    undo->MarkSaved();
    initState = kInitStateInitialised;
    core->InitComplete();
    core->GetConstructedComponentManager()->SetAutoPlaceDoorsWindows(options.AutoPlaceDoorsWindows);
    if (world) world->SetAutomaticLightmaps(options.AutoCalculateLightmaps);
    KVRTaskChannel()->OutputString(Pyx::LogClient::LevelError, u"KVRTask - Init complete");
    return true;
}

void KVRMainTask::LoadComplete() {
    if (config) config->SaveOptions();
}
