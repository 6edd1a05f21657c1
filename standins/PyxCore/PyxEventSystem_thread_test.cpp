// Sends from worker threads: queued whatever their schedule and delivered on
// the main thread when it pumps; payload copies released exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxCore/PyxEvent_testing.h"

namespace {

using Pyx::EventSystem;
using Pyx::PString;
using Pyx::testing::CountedPayload;
using Pyx::testing::Recorder;

TEST(EventSystemThreads, WorkerSendsArriveOnMainThread) {
    EventSystem::StaticInit();
    EventSystem* es = EventSystem::GetSingleton();
    PString name(u"Counted_Test");
    Recorder recorder;
    recorder.Listen(name);
    // Each send passes its address; being static, it outlives the workers and the queued events.
    static Pyx::SendInfo info(__FILE__, __LINE__);

    constexpr int kThreads = 4, kPerThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            Pyx::EventObsolescence* noKey = nullptr;
            for (int i = 0; i < kPerThread; ++i) {
                // Thread and index share one number: thread 3 at index 49 sends 3049, which splits
                // back into 3 and 49 below. This works while kPerThread stays at 1000 or less.
                CountedPayload p(t * 1000 + i);
                es->SendEvent(p, static_cast<Pyx::EventSchedule>(i % 3), &info, noKey, nullptr);  // 0 too
            }
            // The pump refuses to run off the main thread.
            EXPECT_EQ(es->ProcessQueue(), 0u);
        });
    }
    for (auto& w : workers)
        w.join();
    // About a third of the sends use schedule 0, which delivers at once on the main thread; an
    // empty record shows that from a worker they waited too.
    EXPECT_TRUE(recorder.Take().empty());

    EXPECT_EQ(es->ProcessQueue(), static_cast<uint32_t>(kThreads * kPerThread));
    auto got = recorder.Take();
    ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kPerThread));
    std::vector<int> lastOfThread(kThreads, -1);
    for (const auto& d : got) {
        EXPECT_EQ(d.thread, std::this_thread::get_id());
        int t = d.value / 1000, i = d.value % 1000;
        EXPECT_GT(i, lastOfThread[t]) << "one thread's events keep their order";
        lastOfThread[t] = i;
    }
    EventSystem::StaticShutdown();
    EXPECT_EQ(CountedPayload::live.load(), 0);
}

// How many of the 2000 events are replaced depends on thread timing, so the test checks no count,
// just that the values rise and the last one arrives.
TEST(EventSystemThreads, ProgressUnderOneKeyWhileMainPumps) {
    EventSystem::StaticInit();
    EventSystem* es = EventSystem::GetSingleton();
    PString name(u"Counted_Test");
    Recorder recorder;
    recorder.Listen(name);
    Pyx::EventObsolescence* key = es->RegisterObsolescenceKey(PString(u"TransportJobProgress"));
    static Pyx::SendInfo info(__FILE__, __LINE__);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= 2000; ++i) {
            CountedPayload p(i);
            es->SendEvent(p, Pyx::EventScheduleDeferred, &info, key, nullptr);
        }
        done = true;
    });
    std::vector<int> seen;
    // The worker sets done after its last send, and done is read before the count, so the loop
    // cannot end with an event still to come.
    while (!done.load() || es->PendingCount() > 0) {
        es->ProcessQueue();
        for (int v : recorder.Values())
            seen.push_back(v);
        std::this_thread::yield();
    }
    worker.join();
    es->ProcessQueue();
    for (int v : recorder.Values())
        seen.push_back(v);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 2000) << "the newest progress always arrives";
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1], seen[i]) << "replaced progress never arrives late";
    EventSystem::StaticShutdown();
    EXPECT_EQ(CountedPayload::live.load(), 0);
}

// Threads that start the system at once share one; starts and stops from many threads
// never free a system twice nor leave a half-made one behind; a fixture's fresh system
// still works after them.
TEST(EventSystemThreads, SingletonStartsOnceAndStopsFromAnyThread) {
    EventSystem::StaticShutdown();
    constexpr int kThreads = 8;
    // Holds the threads until all have been created, so their first GetSingleton calls fall close
    // together. Each writes its own slot of seen, which needs no lock, and the slots are read
    // after the joins.
    std::atomic<bool> go{false};
    std::vector<EventSystem*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            seen[t] = EventSystem::GetSingleton();
        });
    go = true;
    for (auto& t : threads)
        t.join();
    threads.clear();
    ASSERT_NE(seen[0], nullptr);
    for (EventSystem* s : seen)
        EXPECT_EQ(s, seen[0]) << "every thread got the one system";
    EXPECT_EQ(EventSystem::singleton.load(), seen[0]);
    EXPECT_EQ(seen[0]->PendingCount(), 0u);

    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Offsetting by t puts the threads in different steps: at i = 0, thread 0 shuts
                // down, thread 1 starts and thread 2 asks for the system.
                switch ((i + t) % 3) {
                case 0: EventSystem::StaticShutdown(); break;
                case 1: EventSystem::StaticInit(); break;
                // The pointer is not used, since another thread may shut that system down at any
                // moment.
                default: (void)EventSystem::GetSingleton(); break;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    // Which call came last varies from run to run, so both no system and an empty one are
    // accepted.
    if (EventSystem* left = EventSystem::singleton.load())
        EXPECT_EQ(left->PendingCount(), 0u) << "what is left is a whole system";
    EventSystem::StaticShutdown();
    EXPECT_EQ(EventSystem::singleton.load(), nullptr);

    // A worker may have started the last system, so this checks that the new one takes the calling
    // thread as its main thread.
    Pyx::testing::FreshEventSystem fresh;
    EXPECT_TRUE(EventSystem::GetSingleton()->IsMainThread());
    EXPECT_EQ(EventSystem::GetSingleton()->ListenerCount(PString(u"Counted_Test")), 0u);
}

}  // namespace
