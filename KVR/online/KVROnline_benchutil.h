// Benchmark support (benchmarks only): the curl command-line tool fetching the
// transfers of a curl configuration file five at a time, as the peer of our transport.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace kvronline_bench {

// Runs curl --parallel --parallel-max 5 over `config`; true when every transfer worked.
inline bool RunCurlParallel(const std::filesystem::path& config) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl("/usr/bin/curl", "curl", "--silent", "--fail", "--parallel", "--parallel-max", "5", "--config",
              config.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kvronline_bench
