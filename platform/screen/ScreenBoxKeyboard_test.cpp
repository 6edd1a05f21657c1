#include "platform/screen/ScreenBoxKeyboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/TempDir.h"
#include "testing/XvfbServer.h"

namespace {

// A process forked right after the keyboard's watch began (as the box is shown) allocates
// a quarter of a megabyte in blocks of each size, more than the allocator keeps at hand for
// a thread, and ends: it never meets a lock the watching thread held at the fork. Whether it
// ended within `limit`.
bool ForkedProcessAllocatesAndEnds(std::chrono::milliseconds limit) {
    const pid_t child = fork();
    if (child == 0) {
        for (std::size_t size = 8; size <= (std::size_t{1} << 17); size += size / 4 + 8)
            for (std::size_t made = 0; made < (std::size_t{1} << 18); made += size) (void)std::malloc(size);
        _exit(0);
    }
    if (child < 0) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ScreenBoxKeyboard, AProcessForkedOnceItIsMadeDoesNotHang) {
    velmora::testing::XvfbServer server;
    ASSERT_FALSE(server.display.empty()) << server.failure;
    const velmora::testing::ScopedEnv display("DISPLAY", server.display);
    int hung = 0;
    for (int round = 0; round < 100 && hung == 0; ++round) {
        const velmora::platform::ScreenBoxKeyboard keyboard("Velmora");
        if (!ForkedProcessAllocatesAndEnds(std::chrono::seconds(20))) ++hung;
    }
    EXPECT_EQ(hung, 0) << "a process forked as a box is shown hung";
}

}  // namespace
