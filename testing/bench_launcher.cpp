// A small process that starts the outside programs benchmarks compare against
// (curl, zstd), so that each run of a peer starts from a process of a few
// hundred kilobytes and not from the benchmark's own, which may hold hundreds
// of megabytes of fixtures. Requests come on stdin, one per program run: the
// arguments, each ended by a NUL, then an empty one; the program's output goes
// to /dev/null. The answer on stdout is the wait status as 4 bytes (native
// order), or -1 when the program could not be started. Ends at end of input.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool ReadArguments(std::vector<std::string>& args) {
    args.clear();
    std::string arg;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != 0) {
            arg += static_cast<char>(c);
        } else if (arg.empty()) {
            return !args.empty();
        } else {
            args.push_back(std::move(arg));
            arg.clear();
        }
    }
    return false;
}

}  // namespace

int main() {
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args;
    while (ReadArguments(args)) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) != pid)
            status = -1;
        if (::write(STDOUT_FILENO, &status, sizeof status) != sizeof status) return 1;
    }
    return 0;
}
