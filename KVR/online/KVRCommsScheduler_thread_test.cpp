/*
 * Tests the comms scheduler with real downloads from a loopback web server and a database file in
 * a temporary folder. The fixture's test thread plays the main thread: it adds jobs, then
 * alternates Update and event pumping until the completions arrive. Jobs note what they saw while
 * on the worker, and the tests read those notes only after the job has completed or Done has
 * joined the thread. Two tests do without the fixture: one for a failing Init, one for progress
 * events sent from a plain thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVR/database/Sqlite.h"
#include "KVR/online/KVRCommsScheduler.h"
#include "KVR/online/KVRCommsWorkerThread.h"
#include "KVR/online/KVROnline_testing.h"
#include "KVR/online/KVRTransportJob.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "platform/MessageBox.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRInfoCache.h"
#include "standins/KVRCore/KVRJobQueue.h"
#include "testing/LoopbackWebService.h"
#include "testing/TempDir.h"

namespace {

using namespace kvronline_testing;
using velmora::testing::LoopbackReply;
using velmora::testing::LoopbackWebService;
using Clock = std::chrono::steady_clock;

// A download of one address, noting where and alongside what it ran.
struct FetchJob : KVRTransportJob {
    static inline std::atomic<int> running{0};
    static inline std::atomic<int> mostAtOnce{0};
    std::string address;
    std::thread::id ranOn;
    KVRLocalQueryGroupSQLite* group = nullptr;
    bool performed = false;

    FetchJob(const std::string& name, std::string address) : KVRTransportJob(P(name)), address(std::move(address)) {}
    void Run() override {
        const int now = ++running;
        // Raises the shared maximum without a lock: a failed exchange reloads seen, and the loop
        // ends once the maximum is at least now. From 0, a lone job stores 1; a second job running
        // alongside would store 2.
        for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        KVRTransportJob::Run();
        ranOn = std::this_thread::get_id();
        group = worker != nullptr ? worker->GetLocalQueryGroup() : nullptr;
        SetNumFilesToDownload(1);
        IncrementCurrentFileNumDownloading(0);
        GetTransport().Setup(P(address), false);
        performed = PerformRequest(GetTransport());
        --running;
    }
};

struct Scheduler : ::testing::Test {
    velmora::testing::TempDir dir;
    std::filesystem::path database;
    velmora::platform::ScriptedMessageBoxes boxes;
    Pyx::OS os;
    KVRCore core;
    OnlineTask task;
    JobEvents events;
    LoopbackWebService web;
    KVRCommsScheduler scheduler;

    void SetUp() override {
        // The schema must be in the file before Init, because the worker opens a connection of its
        // own on it.
        database = dir / "velmora.db";
        SqliteConnection db;
        db.open(database.string());
        KVRDatabaseSchema::Create(db);
        db.close();
        ASSERT_TRUE(web.Start());
        ASSERT_TRUE(scheduler.Init(&os, P(database.string())));
    }
    void TearDown() override {
        // Ends the worker before the info caches are flushed, so no job is still running while
        // they are emptied.
        scheduler.Done();
        KVRInfoCache::Get()->Flush();
        KVRInfoCacheArray::Get()->Flush();
    }
    // Runs the main thread's frame (completions, then events) until `n` jobs
    // completed or a generous time passed.
    void PumpUntilCompleted(std::size_t n) {
        // Running out of time is not reported here; the caller's expectations on the events fail
        // instead.
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (events.Kinds("completed").size() < n && Clock::now() < until) {
            // Update comes before Pump, so an event raised by a Complete can be delivered in the
            // same turn.
            scheduler.Update(1.0f / 60);
            events.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(Scheduler, JobsRunOneAtATimeOnTheWorkerAndCompleteOnTheMainThreadInOrder) {
    LoopbackReply slow;
    slow.body = std::string(20000, 'a');
    // Four chunks of 5000 bytes with 30 ms delays keep the first job busy long enough for "quick"
    // to overtake it if jobs ran side by side.
    slow.chunkSize = 5000;
    slow.chunkDelayMs = 30;
    web.Answer("/slow", slow);
    LoopbackReply quick;
    quick.body = "quick";
    web.Answer("/quick", quick);
    FetchJob first("first", web.Url("/slow")), second("second", web.Url("/quick")), third("third", web.Url("/missing"));
    // The counter is static and shared by every FetchJob, so a value left by another test has to
    // go first.
    FetchJob::mostAtOnce = 0;
    for (FetchJob* job : {&first, &second, &third}) scheduler.AddCommsJob(job);
    PumpUntilCompleted(3);

    EXPECT_EQ(events.Kinds("started"), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(events.Kinds("completed"), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(FetchJob::mostAtOnce.load(), 1);
    for (const JobEvent& e : events.events) EXPECT_EQ(e.thread, std::this_thread::get_id()) << e.kind;
    std::vector<bool> success;
    for (const JobEvent& e : events.events)
        if (e.kind == "completed") success.push_back(e.success);
    EXPECT_EQ(success, (std::vector<bool>{true, true, false})) << "a 404 fails its job";
    EXPECT_EQ(N(third.GetLastError()), "APP_ERROR_ERROR136");
    // All three ran on the one worker, with the worker's own query group.
    EXPECT_NE(first.ranOn, std::this_thread::get_id());
    EXPECT_EQ(first.ranOn, second.ranOn);
    EXPECT_EQ(second.ranOn, third.ranOn);
    ASSERT_NE(first.group, nullptr);
    EXPECT_EQ(first.group, scheduler.GetWorker()->GetLocalQueryGroup());
    EXPECT_NE(first.group->GetSQLiteConnection(), nullptr);
    Pyx::AutoReference<KVRComponentInfo> missing;
    EXPECT_FALSE(first.group->GetComponentInfo(12, missing)) << "the worker's connection reads the file";
    // Nothing is completed twice.
    scheduler.Update(0);
    events.Pump();
    EXPECT_EQ(events.Kinds("completed").size(), 3u);
}

TEST_F(Scheduler, ShutdownWithAStalledTransferEndsPromptly) {
    LoopbackReply stalled;
    stalled.body = std::string(100000, 's');
    stalled.chunkSize = 1000;
    stalled.stall = true;
    web.Answer("/stalled", stalled);
    FetchJob job("stalled", web.Url("/stalled"));
    scheduler.AddCommsJob(&job);
    // Done must meet a running transfer. A job still waiting in the queue would be deleted by
    // Done, and this one lives on the stack.
    ASSERT_TRUE(web.WaitForRequests(1));
    const auto start = Clock::now();
    scheduler.Done();
    const auto took = Clock::now() - start;
    // The worker cancels the transfer instead of waiting out the 10 s grace.
    EXPECT_LT(took, std::chrono::seconds(9));
    // Plain members can be read here without a lock, since Done has joined the thread that wrote
    // them.
    EXPECT_FALSE(job.performed);
    EXPECT_TRUE(job.GetCancelled());
    EXPECT_EQ(scheduler.GetWorker(), nullptr);
    EXPECT_EQ(scheduler.GetJobQueue(), nullptr);
    // Its completion is dropped: no event, and the job is still the test's.
    scheduler.Update(0);
    events.Pump();
    EXPECT_TRUE(events.Kinds("completed").empty());
}

// A job that holds the worker until it is cancelled, and jobs that count their deletions.
struct BlockingJob : KVRCommsJob {
    Pyx::CheckedMutex m;
    // The _any form can wait on a CheckedMutex; std::condition_variable accepts only a unique_lock
    // of std::mutex.
    std::condition_variable_any cv;
    bool started VELMORA_GUARDED_BY(m) = false;
    bool cancelled VELMORA_GUARDED_BY(m) = false;
    int completed = 0;
    void Run() override {
        Pyx::MutexLock g(m);
        started = true;
        cv.notify_all();
        // The limit lets the job end by itself if no cancel arrives, so a failing test does not
        // hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The flag is tested again after every wake-up, because a wait may return without a
        // notification.
        while (!cancelled)
            if (cv.wait_until(m, until) == std::cv_status::timeout) break;
    }
    void Cancel() override {
        Pyx::MutexLock g(m);
        cancelled = true;
        cv.notify_all();
    }
    void Complete() override { ++completed; }
};
struct CountedJob : KVRCommsJob {
    // Static, because the count is read after the counted jobs are gone.
    static inline std::atomic<int> deleted{0};
    ~CountedJob() override { ++deleted; }
    void Run() override {}
    void Complete() override {}
};

TEST_F(Scheduler, DoneDeletesJobsNotStartedOrWithdrawnAndDropsFinishedOnes) {
    BlockingJob blocking;
    scheduler.AddCommsJob(&blocking);
    {
        // Once the blocking job has started, the single worker is occupied, so every job added
        // below stays in the queue until it is withdrawn or deleted.
        Pyx::MutexLock g(blocking.m);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!blocking.started)
            ASSERT_NE(blocking.cv.wait_until(blocking.m, until), std::cv_status::timeout);
    }
    CountedJob::deleted = 0;
    scheduler.AddCommsJob(new CountedJob);
    // The unique_ptr keeps ownership, so this job must be withdrawn before Done, or it would be
    // deleted twice.
    auto withdrawn = std::make_unique<CountedJob>();
    scheduler.AddCommsJob(withdrawn.get());
    scheduler.AddCommsJob(new CountedJob);
    // A waiting job is taken back by its owner; the running one stays the worker's.
    EXPECT_TRUE(scheduler.WithdrawCommsJob(withdrawn.get()));
    EXPECT_FALSE(scheduler.WithdrawCommsJob(withdrawn.get()));
    EXPECT_FALSE(scheduler.WithdrawCommsJob(&blocking));
    scheduler.Done();
    // Two jobs were left in the queue. The withdrawn one lives until the end of the test and would
    // make the count 3 if Done had deleted it.
    EXPECT_EQ(CountedJob::deleted.load(), 2);
    {
        Pyx::MutexLock g(blocking.m);
        EXPECT_TRUE(blocking.cancelled);
    }
    scheduler.Update(0);
    EXPECT_EQ(blocking.completed, 0);
}

TEST(SchedulerInit, AnUnopenableDatabaseLeavesNothingBehind) {
    velmora::testing::TempDir dir;
    velmora::platform::ScriptedMessageBoxes boxes;
    KVRCore core;
    Pyx::OS os;
    KVRCommsScheduler scheduler;
    EXPECT_FALSE(scheduler.Init(&os, P((dir / "missing.db").string())));
    EXPECT_EQ(scheduler.GetWorker(), nullptr);
    EXPECT_EQ(scheduler.GetJobQueue(), nullptr);
    scheduler.Update(0);  // harmless in every state
}

TEST(TransportJobProgress, ProgressEventsFromWorkersCollapseAndArriveOnTheMainThread) {
    KVRCore core;
    OnlineTask task;
    JobEvents events;
    KVRTransportJob job(P("progress"));
    // The counter belongs to the class and not to the job, so the expected values hold only from a
    // known start.
    KVRTransportJob::ResetProgressCounter();
    std::thread transfer([&] {
        job.IncrementCurrentFileNumDownloading(1000);
        // Callbacks 1 to 100 only raise the counter; the next one sends an event and sets it back
        // to 0.
        for (uint32_t i = 1; i <= 100; ++i) job.OnTransportHTTPUpdateProgress(1000, i, 0, 0);
        EXPECT_EQ(KVRTransportJob::GetProgressCounter(), 100u) << "no event before the 101st callback";
        job.OnTransportHTTPUpdateProgress(1000, 500, 0, 0);
        EXPECT_EQ(KVRTransportJob::GetProgressCounter(), 0u);
        job.IncrementCurrentFileNumDownloading(2000);
        // 303 is three times 101, so the last callback is again one that sends, and the newest
        // event carries i = 303.
        for (uint32_t i = 1; i <= 303; ++i) job.OnTransportHTTPUpdateProgress(2000, i, 0, 0);
    });
    transfer.join();
    EXPECT_TRUE(events.events.empty()) << "nothing is delivered on the worker";
    events.Pump();
    // Five progress events were sent; the newest replaced every older one still waiting.
    ASSERT_EQ(events.events.size(), 1u);
    const JobEvent& e = events.events[0];
    EXPECT_EQ(e.kind, "progress");
    EXPECT_EQ(e.thread, std::this_thread::get_id());
    EXPECT_EQ(e.fileNumber, 2u);
    // The first file counts with its full 1000 bytes although its last callback reported 500; the
    // second adds the 303 reported so far.
    EXPECT_EQ(e.bytesDownloaded, 1000u + 303u);
    // While the task shuts down, a new file announces nothing.
    task.SetShuttingDown(true);
    job.IncrementCurrentFileNumDownloading(10);
    events.Pump();
    EXPECT_EQ(events.events.size(), 1u);
}

}  // namespace
