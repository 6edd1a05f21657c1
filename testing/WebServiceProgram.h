// Test fixture: the web service stand-in program ("webservice --port 0 --root
// <folder>") as a child process, its port read from its first output line;
// stopped (SIGTERM) and collected when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::testing {

struct WebServiceProgram {
    pid_t pid = -1;
    int port = 0;
    WebServiceProgram(const char* program, const std::filesystem::path& root) {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execl(program, program, "--port", "0", "--root", root.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        port = std::atoi(line.c_str());
    }
    ~WebServiceProgram() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    WebServiceProgram(const WebServiceProgram&) = delete;
    WebServiceProgram& operator=(const WebServiceProgram&) = delete;
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + path; }
};

}  // namespace velmora::testing
