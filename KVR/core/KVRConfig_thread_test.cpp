#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRProgram_testing.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Registry.h"

namespace {

// The system's proxy, as the Internet settings in the registry give it.
void SetSystemProxy(const char16_t* server) {
    auto store = velmora::platform::RegistryStore::Default();
    ASSERT_TRUE(store);
    const char16_t* key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    store->SetDword(velmora::platform::RegistryRoot::CurrentUser, key, u"ProxyEnable", 1);
    store->SetString(velmora::platform::RegistryRoot::CurrentUser, key, u"ProxyServer", server);
}

// The comms worker, the download threads and the video upload ask for the proxy and the
// database path while the main thread reads the settings again: every answer is whole.
TEST(KVRConfigThreads, WorkersReadWhileTheMainThreadRereads) {
    kvr_testing::Program program;
    SetSystemProxy(u"http=proxy.lan:3128");
    program.WriteConfig("ApplicationConfig { OnlineConfig { DownloadServer = \"http://files.example/\"; } }\n");
    KVRConfig config;
    ASSERT_TRUE(config.Init(program.task.get()));
    const std::string database = Pyx::Utf16ToUtf8(config.GetDatabaseConnection().View());

    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                const KVRConfig& c = config;
                bool ok = c.GetEnableProxy() && !c.GetSocksProxy() && c.GetProxyPort() == 3128 &&
                          std::string(c.GetProxyServer().View()) == "proxy.lan" &&
                          Pyx::Utf16ToUtf8(c.GetDatabaseConnection().View()) == database &&
                          Pyx::Utf16ToUtf8(c.GetDownloadServer().View()) == "http://files.example/";
                if (!ok) ++wrong;
            }
        });
    }
    go = true;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(config.Init(program.task.get()));
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The first proxy question fills the record's proxy fields on a worker thread while the main
// thread copies the whole record (the preferences' copy before a change): each copy holds the
// proxy fields either as they were or whole.
TEST(KVRConfigThreads, WholeCopiesMeetTheProxyFieldsBeforeOrAfterTheyAreFilled) {
    kvr_testing::Program program;
    SetSystemProxy(u"proxy.lan:3128");
    program.WriteConfig("ApplicationConfig { }\n");
    for (int round = 0; round < 10; ++round) {
        KVRConfig config;
        ASSERT_TRUE(config.Init(program.task.get()));
        const KVROptions before = config.CopyOptions();
        std::atomic<bool> go{false};
        std::thread worker([&] {
            while (!go.load()) std::this_thread::yield();
            EXPECT_EQ(config.GetProxyPort(), 3128);
        });
        go = true;
        for (int i = 0; i < 50; ++i) {
            const KVROptions copy = config.CopyOptions();
            const bool asBefore = copy.proxyEnabled == before.proxyEnabled &&
                                  copy.proxyPort == before.proxyPort &&
                                  std::string(copy.proxyHost.View()) == std::string(before.proxyHost.View());
            const bool whole = copy.proxyEnabled && !copy.proxySocks && copy.proxyPort == 3128 &&
                               std::string(copy.proxyHost.View()) == "proxy.lan";
            EXPECT_TRUE(asBefore || whole) << "round " << round << ", copy " << i;
        }
        worker.join();
        EXPECT_EQ(config.CopyOptions().proxyPort, 3128);
    }
}

}  // namespace
