// Test support (tests only): runs a program as a user would from a terminal and keeps
// what it printed (standard output and error together) in `output` under `folder`.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/Process.h"
#include "testing/TempDir.h"

namespace kvr_program_testing {

struct CapturedRun {
    int code = -100;     // -100: it could not start; -101: it did not end in time (killed)
    std::string output;  // what it printed
};

inline CapturedRun RunCapturing(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& folder, const std::filesystem::path& output,
                                std::vector<std::pair<std::string, std::string>> environment, std::chrono::seconds limit) {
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
    auto code = child.Wait(limit);
    if (!code) {
        kill(child.id(), SIGKILL);
        child.Wait();
        run.code = -101;
    } else {
        run.code = *code;
    }
    run.output = velmora::testing::ReadFile(output);
    return run;
}

}  // namespace kvr_program_testing
