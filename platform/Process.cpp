/*
 * Starts child programs with posix_spawn and follows them until they are collected.
 * StartCommandLine splits and resolves a command line, then hands over to Start, which returns a
 * Process owning the process id and, where the kernel offers one, a process descriptor. Wait is
 * the one place that stores the exit code, and a stored code tells Wait, Kill and Close that the
 * id is no longer theirs to use. ProcessStartTime stands apart and reads /proc for any process id.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/AtomicFile.h"
#include "platform/CommandLine.h"
#include "platform/Programs.h"

extern char** environ;

namespace velmora::platform {

Result<Process> Process::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const Options& options) {
    if (!program.is_absolute()) return Status::Error(EINVAL, "not an absolute program path: " + program.string());
    // The pointer array refers into these strings, so argv must be complete before the first
    // pointer is taken; a later reallocation would leave the pointers dangling. The same holds for
    // env and envPtrs below.
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(program.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> ptrs;
    for (auto& a : argv) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    // The inherited environment with the caller's variables set over it.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        // The '=' test keeps longer names apart: for the name PATH, "PATH=/bin" is replaced, but
        // "PATHEXT=x" has 'E' at index 4 and stays.
        for (const auto& [name, value] : options.environment)
            if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
                replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
    std::vector<char*> envPtrs;
    for (auto& e : env) envPtrs.push_back(e.data());
    envPtrs.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not report through errno, so rc goes
    // straight into the Status.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, ptrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Status::Error(rc, "cannot start " + program.string());
    // A descriptor for the child lets Wait block with a time-out instead of polling.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // When the kernel gives no descriptor, pidfd is -1 and Wait falls back to short sleeps.
    return Process(pid, pidfd);
}

// With the base folder /opt, the line KVRPatch.exe "a b" starts /opt/KVRPatch with the single
// argument a b. The base folder must be absolute, or Start refuses the resulting path.
Result<Process> Process::StartCommandLine(std::u16string_view commandLine, const std::filesystem::path& baseFolder,
                                          const Options& options) {
    std::vector<std::u16string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return Status::Error(EINVAL, "empty command line");
    std::vector<std::string> arguments;
    for (size_t i = 1; i < words.size(); ++i) arguments.push_back(Pyx::N(words[i]));
    return Start(ResolveProgram(words[0], baseFolder), arguments, options);
}

// The source loses its id and descriptor, so its destructor neither collects the child nor closes
// the descriptor a second time.
Process::Process(Process&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), exitCode_(other.exitCode_) {
    other.pid_ = -1;
    other.pidfd_ = -1;
}

// Close comes first so that the child and descriptor held so far are not lost. The self check is
// needed because Close would wipe the very fields about to be copied.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Close();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        exitCode_ = other.exitCode_;
        other.pid_ = -1;
        other.pidfd_ = -1;
    }
    return *this;
}

Process::~Process() { Close(); }

void Process::Close() {
    // Once the exit code is known the child has been collected and the system may reuse its id, so
    // it must not be waited for again.
    if (pid_ > 0 && !exitCode_) {
        int status = 0;
        // Collected at once when it has already ended; otherwise a thread of
        // its own waits for its end, so no ended child stays a zombie.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            // The thread outlives this object, so it captures a copy of the id and not this.
            pid_t pid = pid_;
            std::thread([pid] {
                int ended = 0;
                while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

// An ended child is looked for before the time is checked, so a time-out of 0 still delivers an
// exit code that is ready. Later calls return the stored code without asking the system.
std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
    if (exitCode_ || pid_ <= 0) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A child ended by SIGKILL (9) gives 128 + 9 = 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;  // not our child any more
        int waitMs = -1;
        if (timeout.count() >= 0) {
            // The remaining time is worked out from the fixed deadline on every turn, so an early
            // wake-up does not lengthen the wait.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            // The cap of 1 << 30 ms, about 12 days, makes the value fit an int; for longer
            // time-outs the loop simply goes round again.
            waitMs = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        if (pidfd_ >= 0) {
            // The descriptor becomes readable when the process ends. The result of poll is not
            // needed, because the next turn asks waitpid anyway.
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, waitMs);
        } else {
            // No process descriptors on this kernel: look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs < 0 ? 5 : std::min(waitMs, 5)));
        }
    }
}

std::optional<uint64_t> ProcessStartTime(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text || !text->has_value()) return std::nullopt;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses,
    // so the fields start after the last ')'.
    std::string_view stat = **text;
    // For "7 (a) b) S 1" the search from the end finds the parenthesis after b, so the fields
    // begin with S.
    size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    stat.remove_prefix(close + 1);
    std::vector<std::string_view> fields;
    while (!stat.empty() && fields.size() < 20) {
        size_t start = stat.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        stat.remove_prefix(start);
        // For the last field find gives npos, which min turns into the length of the rest.
        size_t end = std::min(stat.find(' '), stat.size());
        fields.push_back(stat.substr(0, end));
        stat.remove_prefix(end);
    }
    // fields[0] is the state (field 3), fields[19] the start time (field 22).
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return std::nullopt;
    uint64_t value = 0;
    for (char c : fields[19]) {
        // The bound is checked before multiplying: a value of at most (UINT64_MAX - 9) / 10 leaves
        // room for any further digit.
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (fields[19].empty()) return std::nullopt;
    return value;
}

// Refuses once the child is collected, since the id could by then name another process. Killing
// does not collect the child; Wait still has to fetch its exit code.
bool Process::Kill() {
    if (pid_ <= 0 || exitCode_) return false;
    return ::kill(pid_, SIGKILL) == 0;
}

}  // namespace velmora::platform
