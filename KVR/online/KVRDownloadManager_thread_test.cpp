// The download manager's start-up download of the core assets on a thread of its own
// while the main thread goes on pumping: the queue waits for it, and a cancel from
// the main thread meets the running job, never a deleted one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KVR/online/KVRDownloadManager.h"
#include "KVR/online/KVRDownload_testing.h"

namespace {

using namespace kvrdownload_testing;
using velmora::testing::LoopbackReply;
using velmora::testing::RecordedRequest;

struct CoreAssets : ::testing::Test, DownloadWorld {
    KVRDownloadManager manager;
    std::atomic<bool> held{true};
    std::atomic<int> heldRequests{0};

    void SetUp() override {
        manager.SetCommsScheduler(&scheduler);
        ASSERT_TRUE(manager.Init(P(Base()), true, true));
        // File requests wait (bounded) while the test holds them.
        web.SetHandler([this](const RecordedRequest& r) {
            if (r.path.rfind("/files/", 0) == 0) {
                ++heldRequests;
                for (int i = 0; i < 4000 && held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return catalogue.Answer(r, Base());
        });
    }
    void TearDown() override { held = false; }
};

TEST_F(CoreAssets, ComeOnTheStartUpThreadWhileTheQueueWaits) {
    std::atomic<bool> done{false};
    std::thread startup([&] {
        manager.DownloadCoreAssets();
        done = true;
    });
    manager.AddAssetToQueue(P("q"), 12, AssetClassComponent, P(""), P(""));
    ASSERT_TRUE(PumpUntil([&] { return heldRequests.load() > 0; }));
    for (int i = 0; i < 20; ++i) manager.Update(0.0f);
    EXPECT_EQ(manager.GetQueue().size(), 1u);  // nothing started beside the core assets
    held = false;
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    startup.join();
    EXPECT_EQ(Count("Components"), 34);
    EXPECT_EQ(Count("Materials"), 8);
    for (const AssetInfo& a : KVRDownloadManager::GetCoreAssets())
        EXPECT_TRUE(KVRCore::IsAssetComplete(a.id, a.assetClass, &group)) << a.id;
    EXPECT_FALSE(manager.IsAnyJobActive());
    // Then the queue goes on.
    ASSERT_TRUE(PumpUntil([&] {
        manager.Update(0.0f);
        return manager.GetQueue().empty() && !manager.IsAnyJobActive();
    }));
}

TEST_F(CoreAssets, ACancelFromTheMainThreadEndsThem) {
    std::atomic<bool> done{false};
    std::thread startup([&] {
        manager.DownloadCoreAssets();
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return heldRequests.load() >= 5; }));
    // Cancels race the job's end as they may at shut-down; none meets a deleted job.
    for (int i = 0; i < 50; ++i) manager.CancelCoreAssets();
    held = false;
    ASSERT_TRUE(PumpUntil([&] {
        manager.Done();
        return done.load();
    }));
    startup.join();
    EXPECT_EQ(Count("Components"), 0);
    EXPECT_EQ(DownloadedCount(), 0u);
}

}  // namespace
