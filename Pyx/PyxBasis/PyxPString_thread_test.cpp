#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxText.h"

using Pyx::PString;
using Pyx::PStringCache;

namespace {

// Threads intern, copy and release the same few texts while another thread
// collects garbage: every handle must keep its text, equal texts must share a
// node while both are held, and all counts must come back.
TEST(PStringThreadTest, ConcurrentCreateCloneDestroyAndCollect) {
    PString::InitCache();
    PStringCache* cache = PString::Cache();
    const PString held(u"held-by-the-test");
    const auto before = cache->GetStats();

    constexpr int kThreads = 6, kRounds = 3000;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread collector([&] {
        while (!stop.load()) cache->CollectGarbage();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::u16string text = Pyx::W("churn-" + std::to_string(i % 7));
                PString a(text.c_str());
                PString b = a;   // clone without the lock
                PString c(text.c_str());
                if (!(a == c) || a.View() != text || b.View() != text) wrong.fetch_add(1);
                if (!(PString(u"held-by-the-test") == held)) wrong.fetch_add(1);
                PString d = a;
                d.Addf(u"+%d", t);   // a new node made from a held one
                if (d.View() != text + Pyx::W("+" + std::to_string(t))) wrong.fetch_add(1);
            }
        });
    }
    for (auto& w : workers) w.join();
    stop = true;
    collector.join();

    EXPECT_EQ(wrong.load(), 0);
    const auto after = cache->GetStats();
    EXPECT_EQ(after.references, before.references);
    EXPECT_EQ(after.liveStrings, before.liveStrings);
    cache->CollectGarbage();
    EXPECT_EQ(held.View(), u"held-by-the-test");
}

// The cache grows while threads intern texts of their own, look up a shared
// one and release texts for a collector: handles made before a growth keep
// their text, and equal text still finds the node already held.
TEST(PStringThreadTest, CacheGrowsWhileThreadsInternLookUpAndCollect) {
    PString::InitCache();
    PStringCache* cache = PString::Cache();
    const PString held(u"held-while-growing");
    const auto before = cache->GetStats();

    // Together more texts than the cache's first buckets.
    constexpr int kThreads = 4, kTexts = 3000, kCollections = 40;
    std::atomic<int> running{kThreads};
    std::atomic<int> wrong{0};
    std::thread collector([&] {
        for (int i = 0; i < kCollections && running.load() > 0; ++i) {
            cache->CollectGarbage();
            std::this_thread::yield();
        }
    });
    std::vector<std::vector<PString>> kept(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            auto text = [t](int i) { return Pyx::W("kept-" + std::to_string(t) + "-" + std::to_string(i)); };
            for (int i = 0; i < kTexts; ++i) {
                kept[std::size_t(t)].emplace_back(text(i));
                PString passing(Pyx::W("passing-" + std::to_string(i % 50)));   // released for the collector
                if (!(PString(u"held-while-growing") == held)) wrong.fetch_add(1);
            }
            for (int i = 0; i < kTexts; ++i) {
                const PString& mine = kept[std::size_t(t)][std::size_t(i)];
                if (mine.View() != text(i) || !(PString(text(i)) == mine)) wrong.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    for (auto& w : workers) w.join();
    collector.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(cache->BucketCount(), PStringCache::kInitialBucketCount);
    kept.clear();
    const auto after = cache->GetStats();
    EXPECT_EQ(after.references, before.references);
    EXPECT_EQ(after.liveStrings, before.liveStrings);
    EXPECT_EQ(held.View(), u"held-while-growing");
}

}  // namespace
