/*
 * Exercises the locks, events and threads with real concurrency, where the outcome depends on one
 * thread blocking or releasing another. The tests steer the interleaving with events, atomic flags
 * and joins rather than sleeps, and use short time-outs where a wait is expected to fail. Worker
 * threads borrow objects on the test's stack, so each test has to release and join its workers
 * before those objects go away. A wait that is never signalled therefore shows up as a hang, not
 * as a failed expectation.
 */
#include "Pyx/PyxBasis/PyxSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Pyx::kWaitForever;

// Several threads increment a plain counter under each kind of lock; a lock
// that lets two threads in at once loses increments (and ThreadSanitizer sees
// the race).
TEST(SyncThreads, EveryLockKindExcludes) {
    // Wraps each lock in a pair of callables because SpinLock is not a SyncObject, so one loop can
    // drive all four kinds.
    struct Kind {
        const char* name;
        std::function<bool()> lock;
        std::function<void()> unlock;
    };
    Pyx::Mutex mutex;
    Pyx::CriticalSection section;
    // With an initial and maximum count of 1 the semaphore admits one thread at a time and so acts
    // as a lock.
    Pyx::Semaphore semaphore(1, 1);
    Pyx::SpinLock spin;
    std::vector<Kind> kinds = {
        {"Mutex", [&] { return mutex.Lock(); }, [&] { mutex.Unlock(); }},
        {"CriticalSection", [&] { return section.Lock(0); }, [&] { section.Unlock(); }},
        {"Semaphore", [&] { return semaphore.Lock(); }, [&] { semaphore.Unlock(); }},
        {"SpinLock", [&] { return spin.Lock(); }, [&] { spin.Unlock(); }},
    };
    for (auto& kind : kinds) {
        // Deliberately not atomic: only the lock under test protects it. Reading it after the
        // joins needs no lock.
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    // A failed ASSERT returns from this lambda only, so that thread stops early
                    // and the total ends below 8000.
                    ASSERT_TRUE(kind.lock());
                    ++counter;
                    kind.unlock();
                }
            });
        }
        for (auto& th : threads) th.join();
        EXPECT_EQ(counter, 4 * 2000) << kind.name;
    }
}

TEST(SyncThreads, MutexBelongsToTheThreadThatTookIt) {
    Pyx::Mutex mutex;
    ASSERT_TRUE(mutex.Lock());
    std::thread other([&] {
        // The time-out must be finite: the main thread holds the mutex while it joins this one, so
        // an endless wait would deadlock.
        EXPECT_FALSE(mutex.Lock(20)) << "held by the main thread";
        EXPECT_FALSE(mutex.Unlock()) << "only the owner releases";
    });
    other.join();
    EXPECT_TRUE(mutex.Unlock());
    std::thread later([&] {
        EXPECT_TRUE(mutex.Lock(0));
        EXPECT_TRUE(mutex.Unlock());
    });
    later.join();
}

TEST(SyncThreads, CriticalSectionWaitsPastItsTimeOut) {
    Pyx::CriticalSection section;
    Pyx::WEvent entered;
    std::atomic<bool> released{false};
    ASSERT_TRUE(section.Lock());
    std::thread other([&] {
        // Signals before locking, so the main thread knows only that this thread is about to
        // enter. The checks hold whether or not it is already blocked by then.
        entered.Set();
        EXPECT_TRUE(section.Lock(0)) << "Lock(0) still waits and succeeds";
        EXPECT_TRUE(released.load()) << "entered only after the owner left";
        section.Unlock();
    });
    ASSERT_TRUE(entered.Lock());
    // Must precede Unlock; otherwise the other thread could enter and still read false.
    released = true;
    section.Unlock();
    other.join();
}

TEST(SyncThreads, AutoResetEventWakesOneWaiterPerSet) {
    Pyx::WEvent event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.Lock()) ++woken;
        });
    }
    for (int i = 0; i < 3; ++i) {
        // The event holds at most one signal, so a second Set before the first is consumed would
        // be lost and leave a waiter blocked at the join. A Set that comes before the waiter
        // reaches Lock is kept.
        event.Set();
        // Each Set lets exactly one waiter through; wait for it before the next.
        while (woken.load() < i + 1) std::this_thread::yield();
        EXPECT_EQ(woken.load(), i + 1);
    }
    for (auto& w : waiters) w.join();
    EXPECT_FALSE(event.Lock(0)) << "each wait reset the event";
}

TEST(SyncThreads, ManualResetEventReleasesEveryWaiter) {
    Pyx::WEvent event(true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(kWaitForever)) ++woken;
        });
    }
    // Threads that reach Wait after this call also pass, because the event stays signalled.
    event.Set();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(SyncThreads, ThreadRunsWaitsAndReportsItsResult) {
    // Shared by both threads below. The event is auto-reset, so each run consumes its own signal
    // and the second body blocks again until the next Set.
    struct Arg {
        Pyx::WEvent go;
        std::atomic<int> ran{0};
    } arg;
    auto body = [](void* p) -> uint32_t {
        auto* a = static_cast<Arg*>(p);
        a->go.Lock();
        a->ran++;
        return 42;
    };

    // Made not running: nothing happens until Resume, and waiting for it fails.
    Pyx::Thread idle(u"idle", body, &arg, false);
    EXPECT_EQ(idle.GetId(), 0u);
    EXPECT_FALSE(idle.Lock(10));
    EXPECT_FALSE(idle.Lock(kWaitForever)) << "a thread that never started cannot end";
    uint32_t code = 0;
    EXPECT_FALSE(idle.GetExitCode(code));

    ASSERT_TRUE(idle.Resume());
    EXPECT_FALSE(idle.Resume()) << "starts once";
    EXPECT_NE(idle.GetId(), 0u);
    EXPECT_NE(idle.GetId(), Pyx::Thread::GetCurrentThreadId());
    EXPECT_FALSE(idle.Lock(10)) << "still waiting for its signal";
    arg.go.Set();
    EXPECT_TRUE(idle.Lock());
    ASSERT_TRUE(idle.GetExitCode(code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(arg.ran.load(), 1);

    // Started at once, and the destructor joins it before `arg` goes away.
    {
        // The Set inside this block is required: the destructor joins the thread, which would
        // otherwise wait for its signal forever.
        Pyx::Thread running(u"a thread name longer than fifteen bytes", body, &arg);
        arg.go.Set();
    }
    EXPECT_EQ(arg.ran.load(), 2);
}

TEST(SyncThreads, ThreadAffinityByThreadId) {
    const uint64_t mine = Pyx::Thread::GetAffinityMask(Pyx::Thread::GetCurrentThreadId());
    ASSERT_NE(mine, 0u);
    // Isolates the lowest set bit, a processor this thread may already use: for mine = 12 (binary
    // 1100) the result is 4 (0100).
    const uint64_t lowest = mine & (~mine + 1);

    // Declared before the worker so that it is destroyed after the worker has been joined.
    // Blocking on it keeps the worker alive, and its id valid, while the masks are checked.
    Pyx::WEvent go;
    Pyx::Thread worker(u"worker", [](void* p) -> uint32_t { return static_cast<Pyx::WEvent*>(p)->Lock() ? 0 : 1; },
                       &go);
    // Another thread of this process is reached by its id.
    EXPECT_TRUE(Pyx::Thread::SetAffinityMask(worker.GetId(), lowest));
    EXPECT_EQ(Pyx::Thread::GetAffinityMask(worker.GetId()), lowest);
    EXPECT_EQ(Pyx::Thread::GetAffinityMask(Pyx::Thread::GetCurrentThreadId()), mine) << "caller unchanged";
    go.Set();
    ASSERT_TRUE(worker.Lock());

    // Ids that are not threads of this process (the parent's, none) are not reached.
    for (uint32_t id : {0u, static_cast<uint32_t>(getppid())}) {
        EXPECT_EQ(Pyx::Thread::GetAffinityMask(id), 0u) << id;
        EXPECT_FALSE(Pyx::Thread::SetAffinityMask(id, 1)) << id;
    }
}

TEST(SyncThreads, ThreadPriorityLowersTheNiceValue) {
    Pyx::WEvent go;
    Pyx::Thread worker(u"low", [](void* p) -> uint32_t { return static_cast<Pyx::WEvent*>(p)->Lock() ? 0 : 1; },
                       &go);
    EXPECT_TRUE(worker.SetPriority(-2));
    EXPECT_EQ(worker.GetPriority(), -2);
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // Priority -2 at five steps per level adds 10 to the base, capped at 19, the highest nice
    // value: base 0 gives 10, base 12 gives 19. Passing a thread id reads that thread's own value
    // on Linux.
    EXPECT_EQ(getpriority(PRIO_PROCESS, worker.GetId()), std::min(19, base + 10)) << "lowest: ten steps nicer";
    go.Set();
    ASSERT_TRUE(worker.Lock());
}

}  // namespace
