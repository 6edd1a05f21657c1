// Tests only: a stand-in for the desktop's opener (xdg-open) that records the
// arguments of every call, one call a line ("<count>: <arg>|<arg>..."), in a
// file of its folder, and succeeds.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/TempDir.h"

namespace velmora::compat::testing {

struct RecordingOpener {
    velmora::testing::TempDir dir;
    std::filesystem::path program = dir.path() / "xdg-open";
    std::filesystem::path record = dir.path() / "opened.txt";

    RecordingOpener() {
        // The line is written with one append, so that openers running at once (the
        // wizard may start two) never interleave their lines.
        velmora::testing::WriteFile(program, "#!/bin/sh\n"
                                             "line=\"$#:\"; for a in \"$@\"; do line=\"$line $a|\"; done\n"
                                             "printf '%s\\n' \"$line\" >> '" + record.string() + "'\n");
        ::chmod(program.c_str(), 0755);
    }
    // What was recorded, once `calls` lines are there (waits up to 10 s).
    std::string Recorded(int calls = 1) const {
        std::string text;
        for (int i = 0; i < 500; ++i) {
            text = velmora::testing::ReadFile(record);
            int lines = 0;
            for (char c : text) lines += c == '\n';
            if (lines >= calls) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return text;
    }
};

}  // namespace velmora::compat::testing
