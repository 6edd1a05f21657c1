// Test fixture: a private X server (Xvfb) for a test that shows real windows, and a program
// run under one. The server picks a display number no other server holds (-displayfd: it
// names the number once it accepts clients), accepts local clients only, does not reset
// when its last client leaves and repeats no key (a key a test holds down for a moment is
// pressed once, however late a busy machine lets the test release it); it is stopped and
// collected when the object goes. Nothing here
// sleeps for a fixed time: the start waits for the server's answer, bounded, and a server that
// gives none is reported with what was waited for.
#pragma once

#include "TestSupportOnly.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Process.h"

namespace velmora::testing {

struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":<n>", empty when the server did not start
    std::string failure;  // why it did not start, in words

    explicit XvfbServer(const std::string& screen = "1280x1024x24",
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            failure = "no pipe for the X server's display number";
            return;
        }
        const std::string fd = std::to_string(out[1]);
        pid = fork();
        if (pid == 0) {
            fcntl(out[1], F_SETFD, 0);  // only the server keeps the write end across exec
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", "-r", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        if (pid < 0) {
            close(out[0]);
            failure = "the X server could not be started (fork failed)";
            return;
        }
        std::string number;
        const auto until = std::chrono::steady_clock::now() + limit;
        bool ended = false, timedOut = false;
        while (!ended && !timedOut) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char c = 0;
            if (read(out[0], &c, 1) != 1 || c == '\n') ended = true;
            else number += c;
        }
        close(out[0]);
        if (!number.empty() && !timedOut) {
            display = ":" + number;
            return;
        }
        if (timedOut)
            failure = "Xvfb did not name its display within " + std::to_string(limit.count() / 1000) + " s";
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        if (!timedOut)
            failure = WIFEXITED(status) && WEXITSTATUS(status) == 127
                          ? "Xvfb is not installed"
                          : "Xvfb ended before it named its display (status " + std::to_string(status) + ")";
    }
    ~XvfbServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
};

// Runs `program arguments...` on a private X server of `screen` (DISPLAY names it, and the
// server ends with the run); the exit code, or nullopt when the server did not start (the
// test fails with the reason) or the program did not end within `limit`. The program runs in
// a session of its own, so one past its time is ended with everything it started.
inline std::optional<int> RunUnderXvfb(const std::string& program, const std::vector<std::string>& arguments,
                                       std::vector<std::pair<std::string, std::string>> environment,
                                       std::chrono::milliseconds limit, const std::string& screen = "1280x1024x24") {
    XvfbServer server(screen);
    if (server.display.empty()) {
        ADD_FAILURE() << "no X server for " << program << ": " << server.failure;
        return std::nullopt;
    }
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    velmora::platform::Process::Options options;
    options.environment = std::move(environment);
    options.environment.emplace_back("DISPLAY", server.display);
    auto process = velmora::platform::Process::Start("/usr/bin/setsid", all, options);
    if (!process) {
        ADD_FAILURE() << program << " did not start: " << process.status().message;
        return std::nullopt;
    }
    std::optional<int> code = process->Wait(limit);
    if (!code) {
        ADD_FAILURE() << program << " did not end within "
                      << std::chrono::duration_cast<std::chrono::seconds>(limit).count() << " s";
        ::kill(-process->id(), SIGKILL);
        process->Kill();
        process->Wait(std::chrono::seconds(30));
    }
    return code;
}

}  // namespace velmora::testing
