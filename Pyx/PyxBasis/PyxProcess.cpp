/*
 * Starts a program from a command-line string and follows it until it ends. LaunchProcess splits
 * the line, resolves the first argument to a file, spawns it and keeps its pid and pidfd.
 * Liveness, kill and exit code all go through Reap, which collects the child once and stores the
 * outcome, so later calls answer from the fields.
 */
#include "Pyx/PyxBasis/PyxProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

extern char** environ;

namespace Pyx {

std::vector<std::string> Process::SplitCommandLine(std::u16string_view line) {
    std::vector<std::string> out;
    std::u16string cur;
    // inArg is kept apart from cur being empty, so a quoted empty argument still yields an empty
    // string.
    bool inArg = false, inQuotes = false;
    for (std::size_t i = 0; i < line.size();) {
        const char16_t c = line[i];
        if (!inQuotes && (c == u' ' || c == u'\t')) {
            if (inArg) out.push_back(Utf16ToUtf8(cur));
            cur.clear();
            inArg = false;
            ++i;
            continue;
        }
        inArg = true;
        if (c == u'\\') {
            std::size_t n = 0;
            while (i < line.size() && line[i] == u'\\') ++n, ++i;
            // With three backslashes before a quote, n / 2 gives one backslash and the odd one
            // makes the quote literal. With two, the quote stays at i and the next pass treats it
            // as a delimiter.
            if (i < line.size() && line[i] == u'"') {
                cur.append(n / 2, u'\\');
                if (n % 2) {
                    cur.push_back(u'"');
                    ++i;
                }
            } else {
                cur.append(n, u'\\');
            }
        } else if (c == u'"') {
            if (inQuotes && i + 1 < line.size() && line[i + 1] == u'"') {
                cur.push_back(u'"');
                i += 2;
            } else {
                inQuotes = !inQuotes;
                ++i;
            }
        } else {
            cur.push_back(c);
            ++i;
        }
    }
    if (inArg) out.push_back(Utf16ToUtf8(cur));
    return out;
}

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ResolveProgram(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty()) return name;
    std::string path = name;
    if (name[0] != '/') {
        std::string self = Utf16ToUtf8(Thread::GetProcessName());
        // Keeps the folder with its slash. If there is no slash, npos + 1 is 0 and everything is
        // erased, leaving a path relative to the working directory.
        self.erase(self.find_last_of('/') + 1);
        path = self + name;
    }
    if (!IsFile(path) && path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0)
        path.resize(path.size() - 4);
    return path;
}

}  // namespace

Process* Process::LaunchProcess(const char16_t* commandLine, int mode) {
    if (!commandLine || (mode != kWithConsole && mode != kWithoutConsole)) return nullptr;
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty()) return nullptr;
    const std::string program = ResolveProgram(args[0]);
    if (!IsFile(program)) return nullptr;
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until posix_spawn returns.
    // argv[0] is the name as written, not the resolved path.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (mode == kWithoutConsole) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return nullptr;
    // If this gives -1, Reap waits by pid instead.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return new Process(pid, pidfd);
}

Process::~Process() {
    if (pidfd_ >= 0) close(pidfd_);
}

bool Process::Reap(bool wait) {
    // A collected child cannot be waited for again, so the stored outcome has to answer.
    if (ended_) return true;
    siginfo_t info {};
    const int rc = pidfd_ >= 0 ? waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info,
                                        WEXITED | (wait ? 0 : WNOHANG))
                               : waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | (wait ? 0 : WNOHANG));
    if (rc != 0) {
        // Reaped elsewhere (or not our child): ended, without a code.
        if (errno == ECHILD) ended_ = true;
        return ended_;
    }
    // With WNOHANG, waitid also succeeds while the child is still running and leaves si_pid at 0.
    if (info.si_pid == 0) return false;
    ended_ = true;
    haveCode_ = true;
    // si_status is the exit status after a normal exit and the signal number otherwise: SIGKILL,
    // 9, gives 137.
    code_ = info.si_code == CLD_EXITED ? static_cast<uint32_t>(info.si_status)
                                       : 128u + static_cast<uint32_t>(info.si_status);
    return true;
}

bool Process::IsAlive() { return !Reap(false); }

bool Process::Kill() {
    if (Reap(false)) return true;
    if (pidfd_ >= 0) syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    // The blocking wait collects the child, so GetExitCode can answer right after a kill.
    return Reap(true);
}

bool Process::GetExitCode(uint32_t& code) {
    if (!Reap(false) || !haveCode_) return false;
    code = code_;
    return true;
}

}  // namespace Pyx
