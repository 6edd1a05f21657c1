/*
 * Drives one log channel from several threads, with a file and a debugger sink attached, and
 * compares what both received after all threads have ended. The file is read back line by line and
 * its messages gathered in a set, so a lost, repeated or mixed line changes the count.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "testing/TempDir.h"

using Pyx::Log;
using Pyx::LogClient;

namespace {

// Several threads fetch the same channel and write at once: one channel comes
// back, and every line reaches the file and the sink whole.
TEST(LogThreadTest, ConcurrentChannelsAndLines) {
    velmora::testing::TempDir dir;
    ASSERT_TRUE(Log::OpenFile(Pyx::W((dir.path() / "log.txt").string()).c_str()));
    std::vector<std::string> captured;
    // The vector has no lock of its own: the test relies on the log calling the sink for one line
    // at a time.
    Log::SetDebugOutput([&](std::u16string_view line) { captured.emplace_back(Pyx::N(line)); });

    constexpr int kThreads = 6, kLines = 300;
    // Sized before the threads start, so each writes only its own slot and nothing is reallocated.
    std::vector<LogClient*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            LogClient* log = Log::GetClient(u"ThreadedChannel");
            seen[t] = log;
            for (int i = 0; i < kLines; ++i)
                log->OutputString(i % 2 ? LogClient::LevelError : LogClient::LevelWarning, u"thread %d line %d", t, i);
        });
    }
    // All writers must be done before the sink is removed and the file closed.
    for (auto& th : threads) th.join();
    Log::SetDebugOutput(nullptr);
    Log::CloseFile();

    for (LogClient* c : seen) EXPECT_EQ(c, seen[0]);
    EXPECT_EQ(captured.size(), std::size_t(kThreads * kLines));

    std::istringstream file(velmora::testing::ReadFile(dir.path() / "log.txt"));
    std::set<std::string> messages;
    std::string line;
    while (std::getline(file, line)) {
        ASSERT_GE(line.size(), 2u);
        ASSERT_EQ(line.back(), '\r');
        const auto at = line.find(" : thread ");
        ASSERT_NE(at, std::string::npos) << line;
        messages.insert(line.substr(at + 3, line.size() - at - 4));
    }
    EXPECT_EQ(messages.size(), std::size_t(kThreads * kLines));
    EXPECT_EQ(messages.count("thread 5 line 299"), 1u);
}

}  // namespace
