// Test fixture: a private X server (Xvfb) on a free display number, for a test that
// shows real windows. The server picks the number itself (-displayfd) and accepts
// local clients only; it is stopped and collected when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace velmora::testing {

struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":<n>", empty when the server did not start

    explicit XvfbServer(const std::string& screen = "1280x1024x24") {
        int out[2];
        if (pipe(out) != 0) return;
        const std::string fd = std::to_string(out[1]);
        const std::string size = screen;
        pid = fork();
        if (pid == 0) {
            close(out[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string number;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') number += c;
        close(out[0]);
        if (!number.empty()) display = ":" + number;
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

}  // namespace velmora::testing
