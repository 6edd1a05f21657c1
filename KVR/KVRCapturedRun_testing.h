// Test support (tests only): runs a program as a user would from a terminal and keeps
// what it printed (standard output and error together) in `output` under `folder`. The
// program's end is waited for while it makes progress (it, or the programs it has run, use
// the processor, or its output grows), within the running test's deadline
// (testing/Deadline.h); a program given up is killed and its run says why.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/TempDir.h"

namespace kvr_program_testing {

struct CapturedRun {
    int code = -100;     // -100: it could not start; -101: it made no progress, or ran past the test's deadline (killed)
    std::string output;  // what it printed (and, when it was killed, why)
};

inline CapturedRun RunCapturing(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& folder, const std::filesystem::path& output,
                                std::vector<std::pair<std::string, std::string>> environment) {
    using velmora::platform::Process;
    std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" > \"" + output.string() + "\" 2>&1", program.string()};
    all.insert(all.end(), args.begin(), args.end());
    CapturedRun run;
    auto started = Process::Start("/bin/sh", all, Process::Options{folder, std::move(environment)});
    if (!started) {
        run.output = started.status().message;
        return run;
    }
    Process child = std::move(*started);
    std::optional<int> code;
    const auto ended = velmora::testing::WaitForProgramEnd(
        velmora::testing::Deadline::OfThisTest(), "the end of " + program.filename().string(), child.id(),
        [&] { return (code = child.Wait(std::chrono::milliseconds(0))).has_value(); }, output);
    if (!code) {
        // The program and what it started (a shell script's children share its group only
        // when it made one: the program alone is ended here).
        kill(child.id(), SIGKILL);
        child.Wait();
        run.code = -101;
    } else {
        run.code = *code;
    }
    run.output = velmora::testing::ReadFile(output);
    if (!code) run.output += "\n" + std::string(ended.message());
    return run;
}

}  // namespace kvr_program_testing
