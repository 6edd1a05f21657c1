// Reference counts changed by several threads at once (also run under the
// thread sanitizer).
#include "Pyx/PyxBasis/PyxReference.h"

#include "Pyx/PyxBasis/PyxTrackedObject_testing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using pyx_testing::Tracked;
using Ref = Pyx::AutoReference<Tracked>;

TEST(ReferenceCountThreads, ConcurrentAddAndReleaseBalance) {
    std::atomic<int> deletions{0};
    Tracked* object = new Tracked(&deletions);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                object->AddReference();
                Ref held(object);
                Ref copy = held;
                object->ReleaseReference();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(object->GetReferenceCount(), 1);
    EXPECT_EQ(deletions.load(), 0);
    object->ReleaseReference();
    EXPECT_EQ(deletions.load(), 1);
}

// The creator lets go first; whichever worker drops the last reference deletes
// the object, exactly once, and every worker sees intact contents until then.
TEST(ReferenceCountThreads, LastReleaseOnAnyThreadDeletesOnce) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> deletions{0};
        std::atomic<bool> go{false};
        Ref shared;
        shared.Attach(new Tracked(&deletions, 42));
        std::atomic<int> badReads{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([held = shared, &go, &badReads]() mutable {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < 100; ++i) {
                    Ref copy = held;
                    if (copy->value != 42) badReads.fetch_add(1);
                }
                held.Release();
            });
        }
        shared.Release();
        go.store(true);
        for (auto& t : threads) t.join();
        EXPECT_EQ(badReads.load(), 0);
        EXPECT_EQ(deletions.load(), 1);
    }
}

}  // namespace
