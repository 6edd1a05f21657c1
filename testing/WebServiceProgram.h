// Test fixture: the web service stand-in program ("webservice --port 0 --root
// <folder>", and any further switches) as a child process, its port read from its
// first output line; stopped (SIGTERM) and collected when the object goes, also when its
// process stands still (SIGSTOP: "--stop").
#pragma once

#include "TestSupportOnly.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

struct WebServiceProgram {
    pid_t pid = -1;
    int port = 0;
    // `extra`: further switches of the program (e.g. "--stall", "<text>").
    WebServiceProgram(const char* program, const std::filesystem::path& root, const std::vector<std::string>& extra = {}) {
        int out[2];
        if (pipe(out) != 0) return;
        // Made before the fork: the child only calls what is safe there.
        std::vector<const char*> argv = {program, "--port", "0", "--root", root.c_str()};
        for (const std::string& arg : extra) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execv(program, const_cast<char* const*>(argv.data()));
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
        // A stopped process takes the end once it runs again; one that does not end within
        // half a minute is killed.
        int status = 0;
        for (int i = 0; i < 3000; ++i) {
            kill(pid, SIGCONT);
            if (waitpid(pid, &status, WNOHANG) != 0) return;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    WebServiceProgram(const WebServiceProgram&) = delete;
    WebServiceProgram& operator=(const WebServiceProgram&) = delete;
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + path; }
};

}  // namespace velmora::testing
