#include <gtest/gtest.h>

#include <thread>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherDocument.h"
#include "launcher/LauncherOptions.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::launcher {
namespace {

// OK in OPTIONS on the user-interface thread while the update worker takes new addresses from
// the manifest and saves them: both change the document's settings at once. Under
// ThreadSanitizer this shows that every reader and writer of the settings holds the state lock.
TEST(LauncherDocumentThreads, OptionsAcceptedWhileTheWorkerTakesNewAddresses) {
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

    constexpr int kRounds = 4;
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::u16string page = u"http://up.example/page" + Pyx::W(std::to_string(i)) + u".html";
            doc.ApplyManifestUrls({u"KVRLauncher", page, u"", false});
            (void)doc.GetStartPageUrl();
        }
    });
    std::u16string systemProxy;
    for (int i = 0; i < kRounds; ++i) {
        OptionsRun run{UnwiredOptionsActions(&log), &systemProxy, 0, [](OptionsDialog& d) {
                           d.display()->SelectResolution(1);
                           d.display()->Click(OptionsDisplayPage::kSound);
                           ASSERT_TRUE(d.Ok());
                       }};
        EXPECT_TRUE(RunOptions(doc, run));
    }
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
