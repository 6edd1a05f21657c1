// The process watch between real processes: its thread calls back exactly once
// when the peer ends, on either side of the watch.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Pyx/PyxBasis/PyxIPCProcessWatch.h"
#include "Pyx/PyxBasis/PyxNamedObject.h"
#include "Pyx/PyxBasis/PyxProcess.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/test-support/IPCTestSupport.h"

namespace {

using namespace pyx_test;  // NOLINT: the helpers of these tests

// Covers the creating side: the child opens the watch and ends with code 7. The inner block
// destroys the watch, so that the last check sees whether the name has gone.
TEST(IPCProcessWatch, CallsBackOnceWhenTheOpenerEnds) {
    const std::u16string name = UniqueName("watch");
    // Atomic because the callback runs on the watch's thread, and declared outside the block so
    // that it outlives that thread.
    std::atomic<int> calls{0};
    {
        Pyx::IPCProcessWatch watch;
        ASSERT_TRUE(watch.Initialize(true, 2, name.c_str(), [&] { ++calls; }));
        EXPECT_EQ(ShmMode(Pyx::SystemObjectName(name.c_str())), 0600u);
        Pyx::AutoReference<Pyx::Process> child;
        child.Attach(Pyx::Process::LaunchProcess(ChildCommand("watch-open " + Pyx::Utf16ToUtf8(name) + " 7").c_str(), 2));
        ASSERT_NE(child.Get(), nullptr);
        uint32_t code = 0;
        ASSERT_TRUE(WaitForExit(child.Get(), code));
        EXPECT_EQ(code, 7u);
        EXPECT_TRUE(WaitFor([&] { return calls.load() > 0; }));
        // WaitFor returns at the first call, so this pause gives a wrong second one time to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(calls.load(), 1);
    }
    EXPECT_FALSE(ShmExists(Pyx::SystemObjectName(name.c_str()))) << "the creator removes the name";
}

// Covers the opening side, with the child as creator.
TEST(IPCProcessWatch, TheOpenerIsCalledBackWhenTheCreatorIsKilled) {
    const std::u16string name = UniqueName("watch2");
    Pyx::AutoReference<Pyx::Process> child;
    child.Attach(Pyx::Process::LaunchProcess(ChildCommand("watch-create " + Pyx::Utf16ToUtf8(name)).c_str(), 2));
    ASSERT_NE(child.Get(), nullptr);
    std::atomic<int> calls{0};
    Pyx::IPCProcessWatch watch;
    // The child may not have published its record yet. A failed open leaves the watch reusable, so
    // Initialize is simply repeated.
    ASSERT_TRUE(WaitFor([&] { return watch.Initialize(false, 2, name.c_str(), [&] { ++calls; }); }));
    EXPECT_EQ(watch.GetPeerProcessId(), child->GetProcessId());
    EXPECT_EQ(calls.load(), 0);
    // SIGKILL can't be caught, so the child gets no chance to tidy up or announce its end.
    ASSERT_EQ(kill(static_cast<pid_t>(child->GetProcessId()), SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] { return calls.load() > 0; }));
    uint32_t code = 0;
    ASSERT_TRUE(WaitForExit(child.Get(), code));
    // A death by signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(code, 128u + SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
