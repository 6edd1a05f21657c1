// Test support: waits for the lines a running program writes to a file (its standard output
// and error, or a record it keeps), one piece of code for every program test.
//
// A program prints many lines once: that it has gone idle, that a step played, that a wait
// began. On a busy machine the program may run far ahead of the test, or far behind it, so a
// test never looks for such a line from wherever it happens to be reading: it looks after a
// line it has already seen that the awaited one must follow (the step before it in the
// session, the line the test's own act answered), or from the start of the output for a line
// whose moment it cannot know. Next() keeps that place for the test: each line found moves it
// on. A wait lasts until the line shows, the program has ended without it, or the test's own
// deadline (testing/Deadline.h); one that gives up says so on the test's output at once (a test
// its runner kills keeps the line) and in its failure: what it waited for, after which line,
// why it stopped, what the program wrote from that line on, and, when the line is there but
// earlier, where (the wait looked after the moment it passed).
#pragma once

#include "TestSupportOnly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/TempDir.h"

namespace velmora::testing {

class ProgramOutput {
public:
    static constexpr std::size_t npos = std::string::npos;

    // `file`: where the program writes; `ended`: whether the program has ended (a wait then
    // stops once the file holds all it wrote); none: the wait lasts until the deadline.
    ProgramOutput(std::filesystem::path file, const Deadline& deadline, std::function<bool()> ended = {})
        : file_(std::move(file)), deadline_(deadline), ended_(std::move(ended)) {}
    // The same for a program this test started (it is not collected before it ends).
    ProgramOutput(std::filesystem::path file, const Deadline& deadline, velmora::platform::Process& program)
        : ProgramOutput(std::move(file), deadline,
                        [&program] { return program.Wait(std::chrono::milliseconds(0)).has_value(); }) {}

    // All the program has written so far.
    std::string Text() const {
        std::error_code error;
        return std::filesystem::exists(file_, error) ? ReadFile(file_) : std::string();
    }

    // Waits for `text` after offset `from` of the output (0: anywhere); where it starts, or
    // npos when the wait gave up (Failure() says why).
    std::size_t Find(const std::string& text, std::size_t from = 0) {
        std::size_t at = npos;
        bool ended = false;
        std::string seen;
        const auto began = Deadline::Clock::now();
        PollUntil(deadline_.End(), [&] {
            // Whether the program has ended is asked first: what it wrote before its end is read after.
            ended = ended_ && ended_();
            seen = Text();
            at = seen.find(text, from);
            return at != npos || ended;
        });
        if (at != npos) {
            failure_.clear();
            return at;
        }
        failure_ = GaveUp(text, from, seen, ended,
                          std::chrono::duration_cast<std::chrono::seconds>(Deadline::Clock::now() - began).count());
        std::printf("%s\n", failure_.c_str());
        std::fflush(stdout);
        return npos;
    }

    // Waits for `text` after the place the test has reached (the end of the text the last
    // Next() found; at first the start of the output) and moves that place past it.
    ::testing::AssertionResult Next(const std::string& text) {
        const std::size_t at = Find(text, place_);
        if (at == npos) return ::testing::AssertionFailure() << failure_;
        place_ = at + text.size();
        return ::testing::AssertionSuccess();
    }

    // The place Next() has reached, as an offset of the output.
    std::size_t Place() const { return place_; }
    // Why the last wait gave up (empty when it found its text).
    const std::string& Failure() const { return failure_; }

private:
    // The line of `text` that holds offset `at`, numbered from 1, and the line itself.
    static std::size_t LineNumber(const std::string& text, std::size_t at) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
        return line;
    }
    static std::string Line(const std::string& text, std::size_t at) {
        if (text.empty()) return std::string();
        at = std::min(at, text.size() - 1);
        const std::size_t before = at == 0 ? npos : text.rfind('\n', at - 1);
        const std::size_t start = before == npos ? 0 : before + 1;
        const std::size_t end = text.find('\n', start);
        return text.substr(start, (end == npos ? text.size() : end) - start);
    }

    std::string GaveUp(const std::string& text, std::size_t from, const std::string& seen, bool ended,
                       long long waited) const {
        constexpr std::size_t kShown = 4000;  // at most this much of the output
        std::string why = "gave up waiting for \"" + text + "\" in " + file_.filename().string();
        why += from == 0 ? std::string(" from its start")
                         : " after line " + std::to_string(LineNumber(seen, from - 1)) + " (\"" + Line(seen, from - 1) + "\")";
        why += " after " + std::to_string(waited) + " s, " + std::to_string(deadline_.Elapsed()) +
               " s into the test: " + (ended ? "the program has ended" : "the test's own limit");
        if (const std::size_t earlier = seen.find(text); earlier != npos && earlier < from)
            why += "; it was written earlier, on line " + std::to_string(LineNumber(seen, earlier)) +
                   ", before the line the wait looked after";
        // What was written from the line the wait looked after on (all of it from the start).
        std::size_t line = 0;
        if (from > 0 && !seen.empty()) {
            const std::size_t last = std::min(from, seen.size()) - 1;
            const std::size_t before = last == 0 ? npos : seen.rfind('\n', last - 1);
            line = before == npos ? 0 : before + 1;
        }
        const std::string shown = seen.substr(std::min(line, seen.size()));
        why += shown.empty() ? std::string("; nothing was written")
                             : std::string(from == 0 ? "; the output" : "; the output from that line on") +
                                   (shown.size() > kShown ? " (its last " + std::to_string(kShown) + " bytes)" : "") +
                                   ":\n" + (shown.size() > kShown ? shown.substr(shown.size() - kShown) : shown);
        return why;
    }

    std::filesystem::path file_;
    Deadline deadline_;
    std::function<bool()> ended_;
    std::size_t place_ = 0;
    std::string failure_;
};

}  // namespace velmora::testing
