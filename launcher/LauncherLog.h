// The launcher's own log "velmoraLauncher.txt": UTF-16LE with the mark FF FE,
// one line per message, "YYYY-MM-DD hh:mm:ss   " (local time, three blanks)
// before the message and CR LF after it.
//
// The path is "<user application data>/Velmora/Log/velmoraLauncher.txt"; when
// the application-data folder is unknown, "<temp>/Velmora/Log/..." instead.
// The folder is never created: without it nothing is logged. Init (once per
// start) deletes the old file and creates it anew holding only FF FE.
//
// Write appends one line: a message ending in CR LF is written as it is, one
// ending in a lone LF gets CR LF in its place, any other gets CR LF appended.
// Every write opens, appends and closes the file under one process-wide lock,
// so lines from several threads are never lost or torn. Failures are silent.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::launcher {

class LauncherLog {
public:
    // The local time of a line; tests install a fixed clock.
    using Clock = std::function<std::tm()>;

    // The path from the known folders (empty when neither folder is known).
    static std::filesystem::path DefaultPath();

    // The one log of the process (path from DefaultPath at first use).
    static LauncherLog& Get();

    explicit LauncherLog(std::filesystem::path path, Clock clock = {});

    void Init();
    void Write(std::u16string_view message);
    // 8-bit (UTF-8) text.
    void WriteA(std::string_view message);
    // A printf-style 8-bit format ("Cannot start KVR, CreateProcess failed, error code: %d\n").
    void WriteF(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    Clock clock_;
    Pyx::CheckedMutex mutex_;  // one writer of the file at a time
};

// The line a message becomes (time stamp, message, line end) as UTF-16 code units.
std::u16string LauncherLogLine(const std::tm& time, std::u16string_view message);

}  // namespace velmora::launcher
