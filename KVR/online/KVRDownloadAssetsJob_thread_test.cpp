// The asset download job with its five download threads against the web-service
// stand-in: the same result as one after another, and a cancel that ends every
// thread promptly while transfers hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "KVR/online/KVRDownloadAssetsJob.h"
#include "KVR/online/KVRDownload_testing.h"
#include "standins/KVRCore/KVRJobQueue.h"

namespace {

using namespace kvrdownload_testing;
using velmora::testing::LoopbackReply;
using velmora::testing::RecordedRequest;

struct ThreadedDownload : ::testing::Test, DownloadWorld {
    std::unique_ptr<KVRDownloadAssetsJob> Job(int id) {
        return std::make_unique<KVRDownloadAssetsJob>(P(""), P("threads"), id, AssetClassComponent, Settings(),
                                                      P(Base()), true);
    }
};

TEST_F(ThreadedDownload, FiveThreadsBringTheSameAsset) {
    auto job = Job(31);
    const JobEvent done = RunJob(*job);
    EXPECT_TRUE(done.success);
    EXPECT_EQ(Count("Components", "ComponentID IN (31, 7)"), 2);
    EXPECT_EQ(Count("Files"), 7);
    EXPECT_EQ(DownloadedCount(), 7u);
    EXPECT_EQ(velmora::testing::ReadFile(DownloadFolder() / "Slate Texture"), "texture of Slate");
    // The threads took the work list from its end: each file once.
    std::size_t files = 0;
    for (const RecordedRequest& r : web.Requests()) files += r.path.rfind("/files/", 0) == 0;
    EXPECT_EQ(files, 7u);
    // Progress came from the per-file counts on the threads, delivered on the main thread.
    for (const JobEvent& e : events.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
}

TEST_F(ThreadedDownload, CancelEndsEveryThreadPromptly) {
    LogCapture log;
    std::atomic<int> hanging{0};
    // Every file after the configuration hangs after its first bytes.
    web.SetHandler([&](const RecordedRequest& r) {
        LoopbackReply reply = catalogue.Answer(r, Base());
        if (r.path.rfind("/files/", 0) == 0 && r.path.find("config") == std::string::npos) {
            reply.chunkSize = 4;
            reply.stall = true;
            ++hanging;
        }
        return reply;
    });
    auto job = Job(31);
    // Whatever fails below, the scheduler is done with the job before it is
    // deleted: a job still queued is taken back (the queue would delete it), a
    // running one is cancelled and waited for.
    struct SchedulerLetsGoFirst {
        KVRCommsScheduler& scheduler;
        ~SchedulerLetsGoFirst() {
            if (KVRJobQueue* queue = scheduler.GetJobQueue()) queue->RemoveAll();
            scheduler.Done();
        }
    } letGoFirst{scheduler};
    scheduler.AddCommsJob(job.get());
    ASSERT_TRUE(PumpUntil([&] { return hanging.load() >= 3; }));
    job->Cancel(false);
    // The stalled replies never end by themselves; left alone, each transfer
    // would end only at the transport's low-speed limit (30 s without progress).
    // Promptly means the cancel ended them, not that limit: the wait below only
    // guards against a hang, however slow a loaded machine is.
    ASSERT_TRUE(PumpUntil([&] { return !events.Kinds("completed").empty(); }, 120));
    const JobEvent& done = events.events.back();
    EXPECT_TRUE(done.cancelled);
    EXPECT_FALSE(done.success);
    EXPECT_EQ(log.All().find("CURL returned error: 28"), std::string::npos) << "a transfer ran into its time limit";
    EXPECT_EQ(Count("Components"), 0);
    EXPECT_EQ(DownloadedCount(), 0u);
}

}  // namespace
