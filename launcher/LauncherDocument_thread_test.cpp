#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherDocument.h"
#include "launcher/LauncherOptions.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::launcher {
namespace {

// OK in OPTIONS on the user-interface thread while the update worker saves the settings (as it
// does after the manifest changed an address). Under ThreadSanitizer this shows that OK writes
// the settings back under the state lock that the worker's save reads them under (it once wrote
// them without it).
TEST(LauncherDocumentThreads, OptionsAcceptedWhileTheUpdateWorkerSaves) {
    velmora::testing::ScopedFolders folders;
    std::filesystem::path config = folders.appData() / "Velmora" / "Config" / "config.txt";
    std::filesystem::create_directories(config.parent_path());
    velmora::testing::WriteFile(config, "version 1.00\nApplicationConfig { OnlineConfig { KVRLauncherURL = "
                                        "\"http://up.example/start.html\"; KVRLauncherPatch = \"http://up.example/\"; "
                                        "EnableProxy = 0; } RenderConfig { WindowSize = 1024, 768; } }\n");
    platform::RegistryStore registry = *platform::RegistryStore::Default();
    LauncherLog log(folders.root() / "velmoraLauncher.txt");
    LauncherDocument::Services services;
    services.settings = {registry, folders.app(), [] { return std::u16string(u"5.0.0.5038"); }, [](uint32_t) {}};
    services.log = &log;
    services.displayModes = [](std::vector<DisplayMode>& out) {
        out = {{1024, 768}, {1280, 1024}};
        return true;
    };
    services.freeDiskSpace = [] { return uint64_t(1) << 40; };
    LauncherDocument doc(std::move(services));
    ASSERT_TRUE(doc.Start({}));
    doc.SetReady(true);

    // The worker saves while the dialog is open, between the dialog's reading the settings and
    // OK's writing them back. The handshake is relaxed on purpose: it puts the two steps in this
    // order in time without ordering their memory, as for two threads that merely run at these
    // moments, so only the document's own lock can order them.
    std::atomic<int> step{0};  // 1 the dialog is open, 2 the worker has saved
    std::thread worker([&] {
        while (step.load(std::memory_order_relaxed) != 1) std::this_thread::yield();
        doc.SaveSettings();  // as after the manifest changed an address
        step.store(2, std::memory_order_relaxed);
    });
    std::u16string systemProxy;
    OptionsRun run{UnwiredOptionsActions(&log), &systemProxy, 0, [&](OptionsDialog& d) {
                       d.display()->SelectResolution(1);
                       d.display()->Click(OptionsDisplayPage::kSound);
                       step.store(1, std::memory_order_relaxed);
                       while (step.load(std::memory_order_relaxed) != 2) std::this_thread::yield();
                       ASSERT_TRUE(d.Ok());
                   }};
    EXPECT_TRUE(RunOptions(doc, run));
    worker.join();
    platform::SetDefaultProxy({platform::kInternetAccessDefault, "", ""});  // OK applied one

    LauncherSettings now = doc.settings();
    EXPECT_EQ(now.resolution, u"1280x1024");
    EXPECT_EQ(now.connectionType, 1);  // "Default" without a system proxy is saved as direct
    LauncherSettings saved;
    ASSERT_TRUE(LoadSettings(saved, doc.services().settings));
    EXPECT_EQ(saved.resolution, u"1280x1024");
}

}  // namespace
}  // namespace velmora::launcher
