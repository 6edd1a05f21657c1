// Test support: a test's own time limit, and waits on a program's progress within it.
//
// A test that waits for another process (a program's output line, a window, a file, a bake)
// holds on a busy machine only when its waits follow that process and not a count of sleeps:
// each wait here looks again, with pauses that grow to a fraction of a second (a long wait
// costs next to no CPU), until what it waits for holds, the process shows it will not come,
// or the test's own deadline passes. The deadline lies just under the test runner's limit, so
// a test that gives up says which step it waited for, and for how long, instead of being
// killed without a word. A wait for a program's end (WaitForProgramEnd) lasts while the
// program makes progress, however slowly a busy machine lets it: no fixed limit shorter than
// the runner's stands for work that grows with the machine's load.
#pragma once

#include "TestSupportOnly.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {

// The test runner's limit for one test (scripts/test.sh runs ctest with --timeout 600, each
// test case in a process of its own).
inline constexpr std::chrono::seconds kRunnerLimit(600);
// A test gives up this long before the runner's limit: time to say what it waited for and
// to end what it started.
inline constexpr std::chrono::seconds kRunnerMargin(40);

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(std::chrono::seconds limit) : start_(Clock::now()), end_(start_ + limit) {}

    // The running test's own deadline: the runner's limit, less the margin, from the moment
    // the test began (so the waits of one test share it, however many programs it runs).
    static Deadline OfThisTest() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        Clock::time_point began = Clock::now();
        if (test && test->result()) {
            const auto since = std::chrono::system_clock::now().time_since_epoch() -
                               std::chrono::milliseconds(test->result()->start_timestamp());
            if (since > Clock::duration::zero() && since < kRunnerLimit) began -= since;
        }
        return Deadline(began, kRunnerLimit - kRunnerMargin);
    }

    bool Passed() const { return Clock::now() >= end_; }
    Clock::time_point End() const { return end_; }
    // Time left, never below zero.
    std::chrono::milliseconds Left() const {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()));
    }
    // A step's own limit `most` from now, never past the test's deadline.
    Clock::time_point Within(std::chrono::milliseconds most) const { return std::min(end_, Clock::now() + most); }
    // Seconds since the test began, for messages.
    long long Elapsed() const {
        return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
    }

private:
    Deadline(Clock::time_point start, std::chrono::seconds limit) : start_(start), end_(start + limit) {}

    Clock::time_point start_, end_;
};

// Looks at `ready()` until it holds or `until` passes, the pause between looks growing from
// 10 ms to `most`; whether it holds.
template <class Ready>
bool PollUntil(Deadline::Clock::time_point until, Ready&& ready,
               std::chrono::milliseconds most = std::chrono::milliseconds(250)) {
    std::chrono::milliseconds pause(10);
    for (;;) {
        if (ready()) return true;
        const auto now = Deadline::Clock::now();
        if (now >= until) return false;
        std::this_thread::sleep_for(
            std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                                std::chrono::milliseconds(1)));
        pause = std::min(most, pause * 2);
    }
}

// Waits for `ready()` until the test's deadline; a failure names `what` and the time waited.
template <class Ready>
::testing::AssertionResult WaitUntil(const Deadline& deadline, const std::string& what, Ready&& ready,
                                     std::chrono::milliseconds most = std::chrono::milliseconds(250)) {
    const auto began = Deadline::Clock::now();
    if (PollUntil(deadline.End(), ready, most)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "gave up waiting for " << what << " after "
           << std::chrono::duration_cast<std::chrono::seconds>(Deadline::Clock::now() - began).count()
           << " s (the test's own limit)";
}

// Waits for `ready()` while `progress()` (a value that changes while the awaited process
// works: a count of stages done, an output's size) keeps changing: gives up once it stood
// still for `quiet`, or at the test's deadline. A failure names `what`, the time waited and
// which limit ended the wait.
template <class Ready, class Progress>
::testing::AssertionResult WaitWhileProgressing(const Deadline& deadline, const std::string& what, Ready&& ready,
                                                Progress&& progress, std::chrono::milliseconds quiet,
                                                std::chrono::milliseconds most = std::chrono::milliseconds(250)) {
    const auto began = Deadline::Clock::now();
    auto last = progress();
    auto moved = began;
    bool stalled = false;
    const bool done = PollUntil(
        deadline.End(),
        [&] {
            if (ready()) return true;
            const auto now = progress();
            if (now != last) {
                last = now;
                moved = Deadline::Clock::now();
            }
            stalled = Deadline::Clock::now() - moved >= quiet;
            return stalled;
        },
        most);
    if (done && !stalled) return ::testing::AssertionSuccess();
    if (ready()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "gave up waiting for " << what << " after "
           << std::chrono::duration_cast<std::chrono::seconds>(Deadline::Clock::now() - began).count() << " s: "
           << (stalled ? "no progress for " + std::to_string(quiet.count() / 1000) + " s"
                       : std::string("the test's own limit"));
}

// The processor time process `pid` and the processes below it have used so far (all their
// threads, and the children they have waited for), in clock ticks; -1 when `pid` cannot be
// read. A program that works adds to it however busy the machine is, and so does a script
// whose program or build works; one that is stuck on a lock or waits for nothing does not.
inline long long ProcessorTicks(pid_t pid) {
    struct Entry {
        pid_t parent = 0;
        long long ticks = 0;
    };
    std::vector<std::pair<pid_t, Entry>> all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t command = stat.rfind(')');  // the command's name may hold spaces
        if (command == std::string::npos) continue;
        std::istringstream fields(stat.substr(command + 1));
        std::string field;
        // After the name: state (1), parent (2), ..., utime (12), stime (13), cutime (14), cstime (15).
        Entry e;
        int k = 1;
        for (; k <= 15 && fields >> field; ++k) {
            if (k == 2) e.parent = static_cast<pid_t>(std::atol(field.c_str()));
            if (k >= 12) e.ticks += std::atoll(field.c_str());
        }
        if (k > 15) all.emplace_back(static_cast<pid_t>(std::atol(name.c_str())), e);
    }
    long long sum = -1;
    std::vector<pid_t> below = {pid};
    for (std::size_t at = 0; at < below.size(); ++at)
        for (const auto& [id, e] : all) {
            if (id == below[at]) sum = (sum < 0 ? 0 : sum) + e.ticks;
            if (e.parent == below[at] && id != pid) below.push_back(id);
        }
    return sum;
}

// How long a program may go without progress before a wait for it gives up.
inline constexpr std::chrono::seconds kProgramQuiet(120);

// Waits for the end of the program of process `pid` (`ended()` tells, and collects its exit
// code) while it makes progress: while it uses the processor or `output` (its log or output
// file, when given) grows. Gives up when it made none for `quiet`, or at the deadline; a
// failure names `what`, the time waited and which limit ended the wait.
template <class Ended>
::testing::AssertionResult WaitForProgramEnd(const Deadline& deadline, const std::string& what, pid_t pid,
                                             Ended&& ended, const std::filesystem::path& output = {},
                                             std::chrono::milliseconds quiet = kProgramQuiet) {
    auto progress = [&] {
        std::error_code error;
        const auto size = output.empty() ? std::uintmax_t(0) : std::filesystem::file_size(output, error);
        return std::pair<long long, std::uintmax_t>(ProcessorTicks(pid), error ? 0 : size);
    };
    return WaitWhileProgressing(deadline, what, ended, progress, quiet);
}

// Standard output written line by line, so that a test killed by its runner still leaves
// every line it wrote (through a pipe it would be held in a buffer and lost). Called from a
// namespace-scope initialiser, before anything is written.
inline bool WriteOutputLineByLine() { return std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ) == 0; }

}  // namespace velmora::testing
