// Test support: a test's own time limit, and waits on a program's progress within it.
//
// A test that waits for another process (a program's output line, a window, a file, a bake)
// holds on a busy machine only when its waits follow that process and not a count of sleeps:
// each wait here looks again, with pauses that grow to a fraction of a second (a long wait
// costs next to no CPU), until what it waits for holds, the process shows it will not come,
// or the test's own deadline passes. The deadline lies well under the test runner's limit, so
// a test that gives up says which step it waited for, and for how long, instead of being
// killed without a word.
#pragma once

#include "TestSupportOnly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace velmora::testing {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(std::chrono::seconds limit) : start_(Clock::now()), end_(start_ + limit) {}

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

// Standard output written line by line, so that a test killed by its runner still leaves
// every line it wrote (through a pipe it would be held in a buffer and lost). Called from a
// namespace-scope initialiser, before anything is written.
inline bool WriteOutputLineByLine() { return std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ) == 0; }

}  // namespace velmora::testing
