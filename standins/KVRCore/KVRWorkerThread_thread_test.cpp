/*
 * Runs a worker thread over named jobs and checks their order, the cancelling of the running job
 * and what stays queued; a second test checks the queue template's order alone. Jobs and worker
 * hooks append to one locked trace from the worker thread, while the test thread queues, waits and
 * stops. The trace is read once the worker has finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVRJob.h"
#include "KVRJobQueue.h"
#include "KVRWorkerThread.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace {

Pyx::CheckedMutex g_lock;
std::vector<std::string> g_trace;
void Trace(std::string s) {
    Pyx::MutexLock g(g_lock);
    g_trace.push_back(std::move(s));
}

struct NamedJob : KVRJob {
    std::string name;
    std::atomic<bool> cancelled{false};
    bool hold = false;  // runs until cancelled
    static inline std::atomic<int> deleted{0};
    explicit NamedJob(std::string n, bool hold = false) : name(std::move(n)), hold(hold) {}
    ~NamedJob() override { ++deleted; }
    void Run() override {
        Trace("run " + name);
        // Polls about once a millisecond, so 60000 passes end a held job after a minute or so even
        // when no cancel comes.
        for (int i = 0; hold && !cancelled && i < 60000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Cancel() override { cancelled = true; }
};

struct Worker : KVRWorkerThread {
    std::atomic<int> finished{0};
    void OnJobStarting(KVRJob* job) override { Trace("start " + static_cast<NamedJob*>(job)->name); }
    void OnJobFinished(KVRJob* job) override {
        Trace("finish " + static_cast<NamedJob*>(job)->name);
        ++finished;
    }
};

TEST(WorkerThread, RunsQueuedJobsInOrderAndCancelsTheRunningOneOnExit) {
    g_trace.clear();
    KVRJobQueue queue;
    Worker worker;
    ASSERT_TRUE(worker.Init(nullptr, &queue));
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start()) << "a thread starts once";
    NamedJob a("a"), b("b"), held("held", true);
    queue.Add(&a);
    queue.Add(&b);
    queue.Add(&held);
    for (int i = 0; i < 30000 && worker.finished < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    NamedJob::deleted = 0;
    queue.Add(new NamedJob("never started"));  // waits behind the held job
    // Gives the worker time to take the held job: a flagged worker takes no new one, and the trace
    // would then lack held's three entries.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    worker.SetExitFlag();
    EXPECT_TRUE(worker.WaitTillFinished(30000));
    worker.Done();
    EXPECT_TRUE(worker.IsFinished());
    EXPECT_TRUE(held.cancelled);
    // The worker has already taken the three local jobs, so the heap job is the one left to
    // delete, hence the count of 1 below.
    queue.DeleteAll();
    EXPECT_EQ(queue.Count(), 0u);
    const std::vector<std::string> expected{"start a",  "run a",      "finish a", "start b",    "run b",
                                            "finish b", "start held", "run held", "finish held"};
    // Stops the test on a short trace, where begin() + 9 would pass the end.
    ASSERT_GE(g_trace.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(g_trace.begin(), g_trace.begin() + 9), expected);
    EXPECT_EQ(NamedJob::deleted.load(), 1);
}

TEST(ThreadsafeQueue, FirstInFirstOutAcrossBlocks) {
    KVRThreadsafeQueue<int*, 0> queue;
    int values[40];
    for (int& v : values) queue.Add(&v);
    EXPECT_EQ(queue.Count(), 40u);
    for (int& v : values) EXPECT_EQ(queue.Remove(), &v);
    EXPECT_EQ(queue.Remove(), nullptr);
    queue.Add(&values[0]);
    queue.RemoveAll();
    EXPECT_EQ(queue.Count(), 0u);
}

}  // namespace
