#include "KVR/KVRMainTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "KVR/KVRProgramTree_testing.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRInput.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "KVR/services/KVRAppMessageHandler.h"
#include "KVR/online/KVRDownloadManager.h"
#include "KVR/online/KVRHomeManager.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "platform/MessageBox.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "testing/WebServiceProgram.h"
#include "KVR/services/KVRAppServiceProviderManager.h"
#include "standins/KVRCore/KVRBehaviorCoordinator.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRImageLoading.h"
#include "standins/KVRCore/KVRInfoCache.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRHomeFile.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/KVRRendererOriginal/KVRScreenPlacement.h"
#include "standins/PyxControls/PyxInput.h"
#include "standins/PyxDiagnostics/PyxDebugControl.h"
#include "standins/PyxCore/PyxApp.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace fs = std::filesystem;
using velmora::platform::ScriptedMessageBoxes;

namespace {

// A task whose internals the tests read and set.
struct Task : KVRMainTask {
    using KVRMainTask::config;
    using KVRMainTask::homeManager;
    using KVRMainTask::quitRequested;
    using KVRMainTask::timeSinceLastInput;
    using KVRMainTask::world;
    using KVRMainTask::undo;
    using KVRMainTask::sound;
    using KVRMainTask::resources;
    using KVRMainTask::input;
    using KVRMainTask::lastUpdateDelta;
};

// Core-asset downloads that last until they are cancelled, and that ask for a quit
// (as a termination signal would) on their third pump update. With loseFirstCancel the
// first cancel comes before the work it should stop (as before the download's job is
// made) and is lost.
struct BlockingDownloads : KVRTaskDownloads {
    Pyx::CheckedMutex lock;
    std::condition_variable_any changed;
    bool cancelled VELMORA_GUARDED_BY(lock) = false;
    int updates = 0;
    static inline std::atomic<bool> joined{false};
    static inline bool loseFirstCancel = false;
    bool Init(const Pyx::PString&, bool, bool) override { return true; }
    void DownloadCoreAssets() override {
        Pyx::MutexLock guard(lock);
        if (loseFirstCancel) {
            while (!cancelled)
                changed.wait(lock);
            cancelled = false;
        }
        // Bounded, so that a lost cancel fails the test instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!cancelled)
            if (changed.wait_until(lock, until) == std::cv_status::timeout) break;
        joined = cancelled;
    }
    void CancelCoreAssets() override {
        Pyx::MutexLock guard(lock);
        cancelled = true;
        changed.notify_all();
    }
    void Update(float) override {
        if (++updates == 3) KVRMainTask::RequestQuitFromSignal();
    }
};

struct MainTask : ::testing::Test {
    // The task enters the homes folder of the tree, which goes with the test: the tests that
    // run after it in this process keep a current folder that exists.
    struct KeepCurrentFolder {
        fs::path was = fs::current_path();
        ~KeepCurrentFolder() {
            std::error_code ec;
            fs::current_path(was, ec);
        }
    } keepCurrentFolder;
    kvr_program_testing::ProgramTree tree;
    Pyx::ManualClock clock{1'000'000'000};
    Pyx::ScopedClock scoped{clock};
    ScriptedMessageBoxes boxes;
    Pyx::App app;
    std::unique_ptr<Task> task;

    void SetUp() override {
        ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunInternal));
        ASSERT_TRUE(app.Init(Pyx::PString(u"Tarnwick"), Pyx::PString(u"-run_internal -windowed"), nullptr, nullptr));
        KVRRenderResources::Get()->ResetForTesting();
        task = std::make_unique<Task>();
    }
    void TearDown() override {
        if (task && !task->IsShuttingdown()) task->Done();
        task.reset();
        KVRMainTask::ForgetSignalForTesting();
        SetTaskDownloadsMaker(nullptr);
        KVRTask::SetPatchOnExit(false, Pyx::PString(u""));
        KVRTask::SetRestartOnExit(false);
    }
    // Phase 0, then phases 1 and 2 as the task loop runs them.
    bool Start() {
        EXPECT_TRUE(task->Init(app.GetOS()));
        return task->Init(app.GetOS());
    }
    const std::vector<std::string>& Steps() const { return task->GetSteps(); }
    bool Ran(const std::string& step) const {
        return std::find(Steps().begin(), Steps().end(), step) != Steps().end();
    }
    // A home file with one object (component 12) whose entry ends with `more`.
    static void WriteHome(const fs::path& file, const std::string& more) {
        velmora::testing::WriteFile(file, "version 1.00\nHome\n{\n  Format = 1;\n"
                                          "  Info = \"H\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\";\n"
                                          "  InfoBytes = 0, 0, 0, 0, 0, 0;\n  SaveFlags = 0;\n  Restriction = 0;\n"
                                          "  Lightmapped = 0;\n  Object\n  {\n    ID = \"Obj-1\";\n    Asset = 12;\n"
                                          "    Position = 1.5, 0.5, 2.25;\n" + more + "  }\n}\n");
    }
    // Frames (with the events other threads queued) until `done` holds; bounded in real time.
    template <class F>
    void PumpUntil(F done) {
        for (int i = 0; i < 1500 && !done(); ++i) {
            Pyx::EventSystem::GetSingleton()->ProcessQueue();
            Frames(1, 0.02f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Frames of `dt` seconds each on the test clock.
    Pyx::Task::UpdateCode Frames(int count, float dt) {
        Pyx::Task::UpdateCode code = Pyx::Task::UpdateContinue;
        for (int i = 0; i < count && code == Pyx::Task::UpdateContinue; ++i) {
            clock.Advance(dt);
            code = task->Update(dt);
        }
        return code;
    }
};

TEST_F(MainTask, StartsInOrderAndShutsDownWithTheCommsWorkerFirst) {
    app.GetOS()->GetOptions().ProcessRaw(u"-EnableDebugSupport -ShowEventGraph");
    const uint32_t imageShutDowns = KVRImageLoading::GetShutDownCount();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(task->IsInitialized());
    EXPECT_FALSE(task->quitRequested.load());
    EXPECT_EQ(KVRMainTask::GetPhase2Step(), 3);
    const std::vector<std::string> order = {
        "container", "messages",  "render",   "display",    "core",           "resources",          "config",
        "coreinit",  "plugins",   "behaviors", "services",  "input",          "classtypes",         "database",
        "behaviors.managers",     "window",   "downloads",  "comms",          "coreassets",         "homes",
        "world",     "assetcheck", "uiinit",  "complete",   "locks",          "startupcompleted"};
    std::vector<std::string> seen;
    for (const std::string& step : Steps())
        if (std::find(order.begin(), order.end(), step) != order.end()) seen.push_back(step);
    EXPECT_EQ(seen, order);
    EXPECT_EQ(task->world->GetSnappingMode(), 1);
    EXPECT_NE(tree.ConfigText().find("ShutDownProperly = 0"), std::string::npos) << tree.ConfigText();
    // The handler passes download requests to the program's download manager; the display
    // selector was let go once the video mode was chosen; the lock manager is the core's.
    ASSERT_NE(task->GetMessageHandler(), nullptr);
    ASSERT_NE(task->GetDownloads()->GetManager(), nullptr);
    EXPECT_EQ(KVRAppMessageHandler::GetDownloadQueue(), task->GetDownloads()->GetManager());
    EXPECT_EQ(task->GetDisplaySelector(), nullptr);
    ASSERT_NE(task->GetLockManager(), nullptr);
    EXPECT_EQ(GetCore()->GetVisibilityAndEditingLockManager(), task->GetLockManager());
    EXPECT_TRUE(task->GetLockManager()->IsInitialised());

    // The core runs with the settings built on the static default record.
    KVRCore* core = GetCore();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->IsInitialised());
    EXPECT_TRUE(core->IsInitComplete());
    const CoreSettings& settings = core->GetSettings();
    EXPECT_EQ(settings.objectListLimit, 1000);
    EXPECT_EQ(settings.value, 0);
    EXPECT_EQ(settings.userId, Pyx::PString(u"0"));
    EXPECT_EQ(settings.flags, CoreSettings::FlagOrthoPlanCamera | CoreSettings::FlagBloom);  // the settings' defaults
    EXPECT_EQ(std::u16string(settings.userDataFolder.Text()), KVRTask::GetFolder(FolderUserData).View());
    EXPECT_TRUE(KVRClassTypeInfo::AreClassTypesInitialised());
    // The coordinator, made in phase 1, made its managers once the database was there.
    KVRBehaviorCoordinator* behaviors = task->GetBehaviorCoordinator();
    ASSERT_NE(behaviors, nullptr);
    EXPECT_EQ(core->GetBehaviorCoordinator(), behaviors);
    EXPECT_TRUE(behaviors->IsInitialised());
    EXPECT_EQ(behaviors->GetRenderKernel(), core->GetRenderKernel());
    EXPECT_NE(behaviors->GetManager(KVRDraggingInterface::Name), nullptr);
    // The application's service provider manager is the core's.
    ASSERT_NE(task->GetServiceProviders(), nullptr);
    EXPECT_EQ(core->GetServiceProviderManager(), task->GetServiceProviders());
    // The world has its settings; the ground level was prepared; sound plays from "Generic".
    EXPECT_EQ(task->world->GetSettings().camera.headHeight, task->config->GetOptions().HeadHeight);
    ASSERT_NE(task->world->GetSettings().terrain, nullptr);
    EXPECT_EQ(task->world->GetSettings().terrain->latitude, task->config->GetOptions().Latitude);
    EXPECT_EQ(task->world->GetHome()->GetGroundLevelBuilds(), 1u);
    EXPECT_EQ(task->world->GetHome()->GetGroundLevelRefreshes(), 1u);
    ASSERT_TRUE(task->sound->IsInitialised());
    EXPECT_EQ(task->sound->GetSounds(), task->resources->GetDatabase(Pyx::PString(u"Generic"), false));
    // The debug control with the consoles of debug support (the event graph shown).
    Pyx::DebugControl* debug = Pyx::DebugControl::Get();
    ASSERT_NE(debug, nullptr);
    ASSERT_EQ(debug->GetPanels().size(), 5u);
    EXPECT_EQ(debug->GetPanels()[0].x, 80);
    EXPECT_EQ(debug->GetPanels()[0].y, 575);
    EXPECT_FALSE(debug->GetPanels()[2].showing);
    EXPECT_TRUE(debug->GetPanels()[2].collecting);
    EXPECT_TRUE(debug->GetPanels()[3].showing);
    EXPECT_FALSE(debug->GetPanels()[4].collecting);
    // The window: the saved size centred on the default video mode, announced to the
    // renderer, which placed it; a desktop window clips its children; the view port and
    // the mouse cover the window.
    Pyx::Display* display = core->GetRenderKernel()->GetDisplay();
    Pyx::VideoMode mode;
    ASSERT_TRUE(display->GetDefaultVideoMode(mode));
    const int32_t width = task->config->GetOptions().WindowSize[0], height = task->config->GetOptions().WindowSize[1];
    const Pyx::Rect placed{static_cast<int32_t>((mode.width - width) / 2), static_cast<int32_t>((mode.height - height) / 2),
                           width, height};
    EXPECT_EQ(KVRScreenPlacement::Get()->GetLastRect(), placed);
    EXPECT_EQ(app.GetOS()->GetWindow()->GetArea(), placed);
    EXPECT_EQ(app.GetOS()->GetWindow()->GetStyle() & 0x02000000u, 0x02000000u);
    EXPECT_EQ(KVRRenderResources::Get()->GetMainViewPortRect(), (Pyx::Rect{0, 0, width, height}));
    ASSERT_NE(task->input->GetInput().GetMouse(), nullptr);
    EXPECT_EQ(task->input->GetInput().GetMouse()->GetBoundings(), (Pyx::MouseDevice::Bounds{0, 0, width, height}));

    // Frames update the managers, the core and the coordinator, measure the renderer's
    // frames and collect the core's garbage.
    task->SetUserInterfaceLoaded();
    const uint32_t trims = KVRInfoCache::Get()->GetTrimCount();
    const uint32_t frames = KVRRenderResources::Get()->GetPerformanceManager()->GetFrameCount();
    Frames(3, 0.1f);
    EXPECT_EQ(core->GetUpdateCount(), 3u);
    EXPECT_EQ(core->GetGarbageRuns(), 3u);
    EXPECT_EQ(behaviors->GetUpdateCount(), 3u);
    EXPECT_EQ(task->resources->GetUpdateCount(), 3u);
    EXPECT_EQ(task->sound->GetUpdateCount(), 3u);
    EXPECT_EQ(KVRInfoCache::Get()->GetTrimCount(), trims + 3);
    EXPECT_EQ(KVRRenderResources::Get()->GetPerformanceManager()->GetFrameCount(), frames + 2);

    // A second initialisation is refused.
    EXPECT_FALSE(task->Init(app.GetOS()));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"Error! KVRTask::Second initialization");

    task->Quit();
    EXPECT_EQ(Frames(1, 0.1f), Pyx::Task::UpdateDone);
    task->Done();
    std::vector<std::string> done;
    for (const std::string& step : Steps())
        if (step.rfind("done", 0) == 0) done.push_back(step);
    EXPECT_EQ(done, (std::vector<std::string>{"done", "done.comms", "done.downloads", "done.settings", "done.homes",
                                              "done.debug", "done.world", "done.sound", "done.undo", "done.locks",
                                              "done.behaviors", "done.input", "done.runonexit", "done.resources.end",
                                              "done.plugins", "done.render", "done.resources", "done.database",
                                              "done.container", "done.messages", "done.services", "done.core",
                                              "done.config", "done.images"}));
    EXPECT_EQ(Pyx::DebugControl::Get(), nullptr);
    EXPECT_EQ(KVRImageLoading::GetShutDownCount(), imageShutDowns + 1);
    EXPECT_NE(tree.ConfigText().find("ShutDownProperly = 1"), std::string::npos);
    EXPECT_EQ(GetCore(), nullptr);
    EXPECT_EQ(task->GetMessageHandler(), nullptr);
    EXPECT_EQ(task->GetLockManager(), nullptr);
    EXPECT_EQ(KVRAppMessageHandler::GetDownloadQueue(), nullptr);
}

TEST_F(MainTask, DirectXChoiceWithoutItsHelperLibraryAsksTheUser) {
    Pyx::Options& options = app.GetOS()->GetOptions();
    // OpenGL asks nothing.
    options.ProcessRaw(u"-Render=OpenGL,DirectX9");
    EXPECT_TRUE(task->Init(app.GetOS()));
    EXPECT_TRUE(boxes.Shown().empty());
    // Direct3D first: "Learn more" stops the start-up and the check stays pending; the
    // settings' address is no web address here, so the user is told it cannot be shown.
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    KVR_TERRITORY_WEB_URL = \"file:///etc/\";\n  }\n}\n");
    task = std::make_unique<Task>();
    options.ProcessRaw(u"-Render=DirectX9");
    boxes.Answer(velmora::platform::IDOK);
    EXPECT_FALSE(task->Init(app.GetOS()));
    EXPECT_EQ(task->GetInitState(), KVRTask::kInitStateNew);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, u"REQUIRE_DIRECTX_LEARN_ABOUT_DIRECTX");
    EXPECT_EQ(boxes.Shown()[1].text, KVRTask::GetString(174).View());
    // Going on with OpenGL switches the renderer.
    boxes.Answer(velmora::platform::IDCANCEL);
    EXPECT_TRUE(task->Init(app.GetOS()));
    EXPECT_EQ(task->GetInitState(), KVRTask::kInitStatePhase0Done);
    std::u16string render;
    options.Get(u"Render", render, u"");
    EXPECT_EQ(render, u"OpenGL");
}

TEST_F(MainTask, AnInactiveFullScreenWindowIsWaitedForInTheTaskLoop) {
    // Phase 1 ends with the display in full screen and the window inactive.
    task->SetFaultForTesting([](std::string_view step) {
        if (step == "input.init") {
            Pyx::Display* display = GetCore()->GetRenderKernel()->GetDisplay();
            display->SetVideoModes({{1024, 768, 32, 60}});
            display->SetFullscreenMode({1024, 768, 32, 60});
        }
        return false;
    });
    app.GetOS()->GetWindow()->SetActive(false, false);
    ASSERT_TRUE(Start());
    EXPECT_EQ(task->GetInitState(), KVRTask::kInitStateAwaitingWindow);  // back in the loop, no step taken
    EXPECT_EQ(KVRMainTask::GetPhase2Step(), 0);
    EXPECT_TRUE(task->Init(app.GetOS()));
    EXPECT_EQ(task->GetInitState(), KVRTask::kInitStateAwaitingWindow);
    app.GetOS()->GetWindow()->SetActive(true, true);
    EXPECT_TRUE(task->Init(app.GetOS()));
    EXPECT_TRUE(task->IsInitialized());
    EXPECT_EQ(KVRMainTask::GetPhase2Step(), 3);
}

TEST_F(MainTask, AFailingManagerStopsOrQuitsTheStartUp) {
    enum Effect { InitFails, Quits, CompletionStops, RunsWithoutIt };
    struct Case {
        const char* step;  // no manager after this one is made
        Effect effect;     // phase 1 fails Init; phase 2 quits and Init still completes
    } cases[] = {
        {"messages", InitFails},       {"display", InitFails},       {"render.init", InitFails},
        {"resources", InitFails},      {"behaviors.init", InitFails}, {"services.init", InitFails},
        {"input.init", InitFails},     {"database.init", Quits},     {"behaviors.managers", Quits},
        {"comms.init", Quits},         {"coreassets.thread", Quits}, {"world.init", Quits},
        {"sound.init", RunsWithoutIt}, {"locks.init", CompletionStops},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        task = std::make_unique<Task>();
        task->SetFaultForTesting([&](std::string_view step) { return step == c.step; });
        EXPECT_EQ(Start(), c.effect != InitFails);
        if (c.effect == RunsWithoutIt) {
            EXPECT_TRUE(Ran("startupcompleted"));
            EXPECT_FALSE(task->sound->IsInitialised());
        } else {
            EXPECT_EQ(Steps().back(), c.step);
        }
        if (c.effect != InitFails) {
            EXPECT_EQ(task->quitRequested.load(), c.effect == Quits);
            EXPECT_TRUE(task->IsInitialized());
            if (!task->quitRequested.load()) task->Quit();
            EXPECT_EQ(Frames(1, 0.1f), Pyx::Task::UpdateDone);
        }
        task->Done();  // tolerates every manager that was never made
        // A manager's teardown step runs (and is recorded) exactly when the start-up made it.
        static const std::pair<const char*, const char*> kTeardowns[] = {
            {"core", "done.core"},       {"config", "done.config"},     {"behaviors", "done.behaviors"},
            {"services", "done.services"}, {"input", "done.input"},     {"database", "done.database"},
            {"downloads", "done.downloads"}, {"comms", "done.comms"},   {"homes", "done.homes"},
            {"world", "done.world"},     {"sound.init", "done.sound"},  {"locks", "done.locks"},
        };
        for (const auto& [made, torn] : kTeardowns) EXPECT_EQ(Ran(torn), Ran(made)) << torn;
        EXPECT_EQ(GetCore(), nullptr);
        EXPECT_EQ(task->GetMessageHandler(), nullptr);
        EXPECT_EQ(task->GetDisplaySelector(), nullptr);
        EXPECT_EQ(task->GetLockManager(), nullptr);
    }
    // The world's failure is also shown to the user.
    EXPECT_NE(boxes.Shown().back().text.find(u"Unable to start Tarnwick."), std::u16string::npos);
}

TEST_F(MainTask, TheLockManagerStartsFromTheSettingsAndTheHomeChecksItsComponents) {
    tree.WriteConfig("ApplicationConfig\n{\n  VisibilityAndEditingConfig\n  {\n    WallVisibility = 3;\n"
                     "    FurnitureVisibility = 2;\n    MeasurementsVisible = false;\n    FloorPlanVisible = false;\n"
                     "    TerrainVisible = false;\n  }\n}\n");
    ASSERT_TRUE(Start());
    using L = KVRVisibilityAndEditingLockManager;
    const L& locks = *task->GetLockManager();
    EXPECT_EQ(locks.GetWallVisibilityState(), 3);
    EXPECT_EQ(locks.GetFurnitureVisibilityState(), 2);
    EXPECT_FALSE(locks.GetVisibilityDualStateToggle(L::ToggleMeasurements));
    EXPECT_FALSE(locks.GetVisibilityDualStateToggle(L::ToggleFloorPlan));
    EXPECT_TRUE(locks.GetVisibilityDualStateToggle(L::ToggleFloorTexture));
    EXPECT_FALSE(locks.IsTerrainVisible());
    EXPECT_TRUE(locks.AreCeilingObjectsInIsoModeVisible());

    // A home whose component the (empty) asset database lacks loads with it missing.
    const fs::path file = tree.App() / "Homes" / "one.home";
    WriteHome(file, "");
    KVRHome* home = task->world->GetHome();
    EXPECT_EQ(home->LoadHome(Pyx::PString(Pyx::Utf8ToUtf16(file.string())), false, false, Pyx::PString(u"")),
              KVRHomeFile::LoadAssetsMissing);
    EXPECT_EQ(home->GetMissingAssets(), (std::vector<AssetInfo>{{12, AssetClassComponent}}));
}

// A loaded home that misses a material and a component: the task's asset check over the
// database finds both, each is asked of the web service by its class (the catalogue's
// material 40 shares its number with a component), and the home is complete once they
// are in.
TEST_F(MainTask, MissingAssetsOfAHomeAndOfASlotAreDownloadedByTheirClass) {
    velmora::testing::WebServiceProgram service(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(service.port, 0);
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + service.Url("") +
                     "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    ASSERT_TRUE(Start());
    ASSERT_FALSE(task->quitRequested.load());
    const fs::path file = tree.App() / "Homes" / "two.home";
    WriteHome(file, "    Materials = 40;\n");
    const Pyx::PString path(std::u16string_view(Pyx::Utf8ToUtf16(file.string())));
    KVRHome* home = task->world->GetHome();
    ASSERT_EQ(task->homeManager->LoadHome(path, false, Pyx::PString(u"")), KVRHomeFile::LoadAssetsMissing);
    EXPECT_EQ(home->GetMissingAssets(),
              (std::vector<AssetInfo>{{12, AssetClassComponent}, {40, AssetClassMaterial}}));

    task->homeManager->DownloadMissingAssetsLoadHome(path);
    task->SetUserInterfaceLoaded();
    PumpUntil([&] { return home->GetMissingAssets().empty(); });
    EXPECT_EQ(home->GetMissingAssets(), std::vector<AssetInfo>{});
    EXPECT_EQ(home->GetMissingFiles().GetCount(), 0u);
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components", "ComponentID = 12"), 1);
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Materials", "MaterialID = 40"), 1);
    EXPECT_EQ(kvrdb_testing::CountRows(tree.Database(), "Components", "ComponentID = 40"), 0);
    EXPECT_TRUE(KVRCore::IsAssetComplete(40, AssetClassMaterial, GetCore()->GetLocalQueryGroup()));
    EXPECT_TRUE(KVRCore::IsAssetComplete(12, AssetClassComponent, GetCore()->GetLocalQueryGroup()));

    // An installed material whose file went away: the load finds the file missing, and only
    // the file is fetched again.
    fs::path texture;
    for (const auto& entry : fs::recursive_directory_iterator(tree.folders.root()))
        if (std::string name = entry.path().filename().string(); entry.is_regular_file()) {
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            if (name.rfind("walnut texture", 0) == 0) texture = entry.path();
        }
    ASSERT_FALSE(texture.empty());
    fs::remove(texture);
    KVRCore::ClearCheckedAssets();
    ASSERT_EQ(task->homeManager->LoadHome(path, false, Pyx::PString(u"")), KVRHomeFile::LoadAssetsMissing);
    EXPECT_EQ(home->GetMissingAssets(), std::vector<AssetInfo>{});
    EXPECT_EQ(home->GetMissingFiles().GetCount(), 1u);
    task->homeManager->DownloadMissingAssetsLoadHome(path);
    PumpUntil([&] { return home->GetMissingFiles().GetCount() == 0; });
    EXPECT_EQ(home->GetMissingFiles().GetCount(), 0u);
    EXPECT_TRUE(fs::exists(texture));

    // The program's service provider manager fills a component slot with a crate while
    // the component's files are missing, and the slot holds the component once they came.
    Pyx::AutoReference<KVRObject> owner;
    owner.Attach(new KVRObject(100));
    const Pyx::PString slot(u"Seat");
    ASSERT_TRUE(task->GetServiceProviders()->SetServiceValue(owner->GetLocalUniqueID(),
                                                             KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE, slot,
                                                             Pyx::PString(u"7")));
    KVRObject* held = owner->GetComponent(slot);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(held->IsType(KVRObject::CrateType));
    EXPECT_EQ(static_cast<KVRCrate*>(held)->GetWaitingComponentID(), 7);
    PumpUntil([&] { return !owner->GetComponent(slot)->IsType(KVRObject::CrateType); });
    held = owner->GetComponent(slot);
    EXPECT_FALSE(held->IsType(KVRObject::CrateType));
    EXPECT_EQ(held->GetComponentID(), 7);
    EXPECT_TRUE(KVRCore::IsAssetComplete(7, AssetClassComponent, GetCore()->GetLocalQueryGroup()));
}

TEST_F(MainTask, QuittingDuringTheCoreAssetDownloadCancelsAndJoinsIt) {
    SetTaskDownloadsMaker([] { return std::make_unique<BlockingDownloads>(); });
    for (bool loseFirstCancel : {false, true}) {
        SCOPED_TRACE(loseFirstCancel);
        BlockingDownloads::loseFirstCancel = loseFirstCancel;
        BlockingDownloads::joined = false;
        KVRMainTask::ForgetSignalForTesting();
        task = std::make_unique<Task>();
        ASSERT_TRUE(Start());
        EXPECT_TRUE(BlockingDownloads::joined.load());
        EXPECT_TRUE(task->quitRequested.load());
        EXPECT_FALSE(Ran("homes")) << ::testing::PrintToString(Steps());
        EXPECT_GE(clock.SleptMs(), 3u * 16u);  // the pump waited between its rounds
        EXPECT_EQ(Frames(1, 0.1f), Pyx::Task::UpdateDone);
        task->Done();
        EXPECT_NE(tree.ConfigText().find("ShutDownProperly = 1"), std::string::npos);
    }
    BlockingDownloads::loseFirstCancel = false;
}

TEST_F(MainTask, FramesTickEveryQuarterSecondAndClampLongFrames) {
    ASSERT_TRUE(Start());
    task->SetUserInterfaceLoaded();
    task->Update(10.0f);
    EXPECT_EQ(task->lastUpdateDelta, 2.0f);
    // 0.1 s frames reach the housekeeping tick on the third frame: the link file
    // handed over is opened then, not before.
    const fs::path handover = tree.App() / "TempKVRLink.kvrlink";
    velmora::testing::WriteFile(handover, "version 1.00\nKVRLink\n{\n  HomeShareCode = \"X\";\n}\n");
    Frames(2, 0.1f);
    EXPECT_TRUE(fs::exists(handover));
    Frames(1, 0.1f);
    EXPECT_FALSE(fs::exists(handover));
}

TEST_F(MainTask, IdleSleepGrowsPerTickToHalfASecondWhileTheWorldAllowsIt) {
    ASSERT_TRUE(Start());
    task->SetUserInterfaceLoaded();
    task->world->SetAllowsSleep(false);
    Frames(40, 0.25f);  // 10 s idle: the counters run, nothing sleeps
    EXPECT_GT(task->GetIdleSleepMs(), 0u);
    EXPECT_FALSE(task->IsMainThreadSleeping());
    task->world->SetAllowsSleep(true);
    uint32_t previous = task->GetIdleSleepMs();
    for (int i = 0; i < 200; ++i) {
        Frames(1, 0.3f);  // every frame is a tick
        const uint32_t now = task->GetIdleSleepMs();
        EXPECT_TRUE(now == previous || now == previous + 5) << now;  // whole seconds: not every tick grows
        previous = now;
    }
    EXPECT_EQ(task->GetIdleSleepMs(), 500u);
    EXPECT_TRUE(task->IsMainThreadSleeping());
    EXPECT_TRUE(KVRRenderResources::Get()->GetUserIdle());
}

TEST_F(MainTask, WatchdogQuitsWhenTheInterfaceNeverLoads) {
    ASSERT_TRUE(Start());
    task->world->SetAllowsSleep(false);  // only the frames move the clock
    EXPECT_EQ(Frames(118, 0.25f), Pyx::Task::UpdateContinue);  // 29.5 s after the interface was told
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(Frames(20, 0.25f), Pyx::Task::UpdateDone);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find(u"Unable to contact the server."), std::u16string::npos);
}

TEST_F(MainTask, AutosaveWaitsForBusyElementsAndRestartsOnlyWhenDone) {
    ASSERT_TRUE(Start());
    task->config->GetOptions().AutoSavePeriod = 10.0f;
    task->world->SetAllowsSleep(false);
    task->SetUserInterfaceLoaded();
    const fs::path autosave = tree.App() / "Homes" / "AutoSave.home";
    task->world->GetHome()->AddObjects(3);
    task->undo->RecordChange();
    task->world->SetElementBusy(true);
    Frames(60, 0.25f);  // 15 s: due, but an element is busy
    EXPECT_FALSE(fs::exists(autosave));
    task->world->SetElementBusy(false);
    Frames(1, 0.25f);  // the first frame after it is free saves
    EXPECT_TRUE(fs::exists(autosave));
    // The copy leaves the home unsaved; without further changes it is not written again.
    EXPECT_TRUE(task->undo->HasChangedSinceSave());
    fs::remove(autosave);
    Frames(60, 0.25f);
    EXPECT_FALSE(fs::exists(autosave));
}

TEST_F(MainTask, RunOnExitStartsTheHelperByAbsolutePathWithItsArguments) {
    struct Case {
        bool patch, restart;
        std::string record;
    } cases[] = {
        {true, false, "program=KVRPatch\narg=-update\narg=C:\\Program Files\\x.kvrpatch\n"},
        {true, true, "program=KVRPatch\narg=-update\narg=C:\\Program Files\\x.kvrpatch\n"},  // the patch wins
        {false, true, "program=Kickstand\narg=" + (tree.App() / "velmoraLauncher").string() + "\narg=-restart\n"},
        {false, false, ""},
    };
    for (const Case& c : cases) {
        fs::remove(tree.Record());
        task = std::make_unique<Task>();
        ASSERT_TRUE(Start());
        KVRTask::SetPatchOnExit(c.patch, Pyx::PString(u"-update \"C:\\Program Files\\x.kvrpatch\""));
        KVRTask::SetRestartOnExit(c.restart);
        task->Quit();
        task->Done();
        // The helper runs on by itself; its record is waited for (at most until the test's deadline).
        const std::string text = c.patch || c.restart ? tree.RecordWith({"arg="}) : tree.RecordText();
        std::string withoutCwd;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("cwd=", 0) != 0) withoutCwd += line + "\n";
        EXPECT_EQ(withoutCwd, c.record);
    }
}

#ifndef NDEBUG
using MainTaskDeathTest = MainTask;

// The task's frames and its shutdown belong to the main thread: one run from another
// thread stops the program there, saying which contract it broke.
TEST_F(MainTaskDeathTest, AFrameOrAShutdownOffTheMainThreadStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { task->Update(0.1f); }).join(),
                 "check failed: the main task's frames run on the main thread");
    EXPECT_DEATH(std::thread([&] { task->Done(); }).join(), "check failed: the main task ends on the main thread");
}
#endif

}  // namespace
