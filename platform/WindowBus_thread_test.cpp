// The window bus between threads of one process (also run under ThreadSanitizer).
#include "platform/WindowBus.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "testing/ScopedFolders.h"

namespace velmora::platform {
namespace {

using velmora::testing::ScopedFolders;

// Four workers post 200 numbered messages each while the owner thread pumps. All 800 must arrive,
// on the owner thread, with each worker's numbers ascending; how the workers' messages mix is not
// checked.
TEST(WindowBusThreads, PostsFromWorkersArriveOnTheOwnerThreadInOrder) {
    ScopedFolders folders;
    WindowBus bus;
    const auto owner = std::this_thread::get_id();
    std::vector<std::pair<uint64_t, int64_t>> got;  // only touched on the owner thread
    bool wrongThread = false;
    auto window = bus.CreateWindow(u"Owner", u"", [&](const WindowMessage& m) -> int64_t {
        wrongThread |= std::this_thread::get_id() != owner;
        got.emplace_back(m.wParam, m.lParam);
        return 0;
    });
    ASSERT_TRUE(window.ok());
    constexpr int kWorkers = 4, kEach = 200;
    std::vector<std::thread> workers;
    // Each thread copies w, because the loop variable changes while the threads run.
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) bus.PostMessage(*window, WM_USER, static_cast<uint64_t>(w), i);
        });
    while (got.size() < kWorkers * kEach && bus.WaitMessage(std::chrono::seconds(30))) bus.Pump();
    for (auto& t : workers) t.join();
    // The pump loop also ends when WaitMessage gives false, so a lost message shows here as a
    // short count instead of a hang.
    ASSERT_EQ(got.size(), size_t(kWorkers * kEach));
    EXPECT_FALSE(wrongThread);
    // next[w] is the number expected from worker w, so a skipped, repeated or swapped message
    // breaks the equality.
    std::vector<int64_t> next(kWorkers, 0);
    for (const auto& [w, i] : got) EXPECT_EQ(i, next[w]++) << "worker " << w;  // each worker's order kept
}

TEST(WindowBusThreads, SendWaitsForTheOwnerAndGivesItsResult) {
    ScopedFolders folders;
    WindowBus bus;
    const auto owner = std::this_thread::get_id();
    // Atomic, because a handler run on the wrong thread would write it while the test thread runs.
    std::atomic<bool> onOwner{true};
    auto window = bus.CreateWindow(u"Owner", u"", [&](const WindowMessage& m) -> int64_t {
        if (std::this_thread::get_id() != owner) onOwner = false;
        return static_cast<int64_t>(m.wParam) * 2;
    });
    ASSERT_TRUE(window.ok());
    std::atomic<int64_t> result{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        result = bus.SendMessage(*window, WM_USER, 21, 0);
        // Set after result, so the answer is stored by the time the loop below ends.
        finished = true;
    });
    // The short timeout lets the loop look at finished again: after the last Pump no further
    // message may come to wake it.
    while (!finished) {
        if (bus.WaitMessage(std::chrono::milliseconds(100))) bus.Pump();
    }
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onOwner);
}

TEST(WindowBusThreads, TwoThreadsSendingToEachOtherDoNotLockUp) {
    ScopedFolders folders;
    WindowBus bus;
    std::atomic<WindowHandle> windowA{0}, windowB{0};
    std::atomic<int> ready{0};
    int64_t resultA = 0, resultB = 0;
    auto side = [&](std::atomic<WindowHandle>& mine, std::atomic<WindowHandle>& theirs, int64_t answer,
                    int64_t& result) {
        auto w = bus.CreateWindow(u"Side", u"", [answer](const WindowMessage&) -> int64_t { return answer; });
        // Stored before ready is raised, so once ready reaches 2 both handles can be read.
        mine = *w;
        ++ready;
        while (ready < 2) std::this_thread::yield();
        result = bus.SendMessage(theirs, WM_USER, 0, 0);  // each waits while the other sends to it
        bus.Pump();
    };
    std::thread a([&] { side(windowA, windowB, 1, resultA); });
    std::thread b([&] { side(windowB, windowA, 2, resultB); });
    a.join();
    b.join();
    // The results are crossed: side A sends to B's window, which answers 2, and side B gets A's 1.
    EXPECT_EQ(resultA, 2);
    EXPECT_EQ(resultB, 1);
}

TEST(WindowBusThreads, SendToAWindowDestroyedMeanwhileGivesZero) {
    ScopedFolders folders;
    WindowBus bus;
    auto window = bus.CreateWindow(u"Owner", u"", [](const WindowMessage&) -> int64_t { return 7; });
    ASSERT_TRUE(window.ok());
    // Starts at -1 and the handler would answer 7, so a 0 can come only from SendMessage itself.
    std::atomic<int64_t> result{-1};
    std::thread worker([&] { result = bus.SendMessage(*window, WM_USER, 0, 0); });
    // Wait until the send is queued, then destroy the window instead of pumping.
    ASSERT_TRUE(bus.WaitMessage(std::chrono::seconds(30)));
    bus.DestroyWindow(*window);
    worker.join();
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace velmora::platform
