// Starting other programs.
//
// Start runs a program by ABSOLUTE path with an argument vector (argv[0] is the
// path), never through a shell, so no text of an argument can change what
// runs. The child inherits the environment, the standard streams and the
// current folder (or `workingFolder` when given), plus `environment`; no other descriptor
// (everything here is opened close-on-exec). A program that cannot be started
// (missing, not executable, relative path) is an error at Start.
//
// StartCommandLine takes a Windows-style command line as the system's own
// texts give it ("KVRPatch.exe " + patch arguments): it is split by the rules
// of CommandLine.h, the program word is resolved by Programs.h against
// `baseFolder`, and the remaining words are the arguments (UTF-8).
//
// Wait waits up to `timeout` (negative: without limit) and gives the exit code
// once the program has ended, nullopt while it still runs. A program ended by a
// signal gives 128 + the signal number. Destroying a Process neither waits
// for nor stops the program, as closing a process handle does not; a program
// still running then is collected by a thread of its own when it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Status.h"

namespace velmora::platform {

class Process {
public:
    struct Options {
        std::filesystem::path workingFolder;  // empty: the current folder
        // Variables set (or replaced) in the child's environment only, e.g. secrets
        // that must not appear on its command line.
        std::vector<std::pair<std::string, std::string>> environment;
    };

    static Result<Process> Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const Options& options);
    static Result<Process> Start(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        return Start(program, arguments, Options{});
    }
    static Result<Process> StartCommandLine(std::u16string_view commandLine, const std::filesystem::path& baseFolder,
                                            const Options& options = {});

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t id() const { return pid_; }
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    std::optional<int> Wait() { return Wait(std::chrono::milliseconds(-1)); }
    // Ends the program at once (SIGKILL); false when it has already been waited for.
    bool Kill();

private:
    Process(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    void Close();
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> exitCode_;
};

// The start time of a running process (clock ticks after boot, from
// /proc/<pid>/stat), or nullopt when there is no such process or it has ended
// and waits to be collected. With the process id it names one process for good.
std::optional<uint64_t> ProcessStartTime(pid_t pid);

}  // namespace velmora::platform
