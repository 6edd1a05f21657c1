// Test support: waits for the lines a running program writes to a file (its standard output
// and error, or a record it keeps), one piece of code for every program test.
//
// The rule every program test keeps: it waits for the answer to its own step, looked for
// after a mark taken before it acted (Mark(), then Find(text, mark) or Next() after
// MoveTo(mark)), or it asks the program its state. The lines a program prints on a timer or
// once a run at a moment of its own (that it idles or runs again, that a wait on the web
// service goes on, a load's progress, that the user interface is loaded: IsTimeDependent)
// are no test's signal: on a busy machine they come earlier, later, more often or not at all.
// A test whose subject is such a line waits for it from a mark taken before the step that
// causes it; a test that compares two runs' outputs compares them WithoutTimeDependentLines.
//
// Next() keeps the test's place: each line found moves it on. A wait lasts until the line
// shows, the program has ended without it, or the test's own deadline (testing/Deadline.h);
// one that gives up says so on the test's output at once (a test its runner kills keeps the
// line) and in its failure: what it waited for, after which line, why it stopped, what the
// program wrote from that line on, and, when the line is there but earlier, where (the wait
// looked after the moment it passed).
#pragma once

#include "TestSupportOnly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/TempDir.h"

namespace velmora::testing {

// Whether a line of a program's output (or log) depends on time rather than on what the run
// did: the program prints it when a timer runs out, with a running count of seconds, or once
// a run at a moment of its own. The one list of them.
inline bool IsTimeDependent(const std::string& line) {
    static const char* const kTimed[] = {
        "no input for 5 s: the program idles",          // 5 s without input
        "input again: the program runs at full rate",   // the first input after that
        "waiting for the web service: ",                // a wait that lasted past a moment
        "user interface loaded",                        // once a run, whenever the start gets there
        "loading the home ",                            // a load's progress, every few seconds
    };
    for (const char* timed : kTimed)
        if (line.find(timed) != std::string::npos) return true;
    // Any line that ends in a running count of seconds: a load's progress ("... 600 of 1000
    // objects placed (25 s)"), a session's wait going on ("waiting for the download (10 s)").
    static const std::regex kSeconds(R"(\(\d+(\.\d+)? s\)\s*$)");
    return std::regex_search(line, kSeconds);
}

// `output` without its time-dependent lines (IsTimeDependent): what two runs that did the
// same are compared by.
inline std::string WithoutTimeDependentLines(const std::string& output) {
    std::string kept;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(start, end - start);
        if (!IsTimeDependent(line)) kept += line;
        start = end;
    }
    return kept;
}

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

    // A mark: the end of what the program has written so far. Taken before the test acts, the
    // answer to its act lies after it.
    std::size_t Mark() const { return Text().size(); }
    // Next() looks after `mark` from now on (a mark taken before the test's act).
    void MoveTo(std::size_t mark) { place_ = mark; }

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
