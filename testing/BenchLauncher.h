// Benchmark support (benchmarks only): outside programs run through a small
// launcher process (testing/bench_launcher.cpp), started once, so that a peer's
// start-up does not pay for copying or tearing down the benchmark process.
// Run sends one program's arguments (absolute path first) and waits for it to
// end: true when it exited with 0. The time of a Run is the program's own plus
// a round trip through two pipes (tens of microseconds).
#pragma once

#include "TestSupportOnly.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef VELMORA_BENCH_LAUNCHER
#error "VELMORA_BENCH_LAUNCHER names the launcher program (set for every *_bench target)"
#endif

namespace velmora::testing {

class BenchLauncher {
public:
    BenchLauncher() {
        int request[2], answer[2];
        if (::pipe2(request, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_adddup2(&io, request[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&io, answer[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(VELMORA_BENCH_LAUNCHER), nullptr};
        if (posix_spawn(&pid_, argv[0], &io, nullptr, argv, environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&io);
        ::close(request[0]);
        ::close(answer[1]);
        out_ = request[1];
        in_ = answer[0];
    }
    ~BenchLauncher() {
        ::close(out_);
        ::close(in_);
        ::waitpid(pid_, nullptr, 0);
    }
    BenchLauncher(const BenchLauncher&) = delete;
    BenchLauncher& operator=(const BenchLauncher&) = delete;

    bool Run(const std::vector<std::string>& args) {
        std::string request;
        for (const std::string& a : args) request.append(a).push_back('\0');
        request.push_back('\0');
        if (::write(out_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
        int status = -1;
        if (::read(in_, &status, sizeof status) != sizeof status) return false;
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // One launcher for the whole benchmark run.
    static BenchLauncher& Shared() {
        static BenchLauncher launcher;
        return launcher;
    }

private:
    pid_t pid_ = 0;
    int out_ = -1, in_ = -1;
};

}  // namespace velmora::testing
