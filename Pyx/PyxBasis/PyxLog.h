// Log channels.
//
// Every unit that logs fetches its own channel once by name
// (Log::GetClient, names compared without regard to case) and writes lines
// through it with a level: 1 "Err ", 2 "Warn", 3 "Diag", 4 "Prog". A new
// channel lets levels 1 and 2 through. A line is
//
//   <letter> <thread id %08X> <level name> <minutes %3.0f>:<seconds %04.1f> <channel, 15 wide> : <message>\r\n
//
// where the time counts on the engine clock (Pyx::Time) from the start time
// (0:00.0 while none is set) and the letters are " !?+-" by level. A line goes to the log file (when one is open
// and the channel's file output is on), to the debugger output (when the
// channel's debugger output is on and a sink is attached; on this platform
// there is no debugger channel, so nothing is attached by default) and to the
// console sink (when attached). The log file is UTF-8 and is flushed after
// every line, so a crashed run leaves its log complete.
//
// Logging never fails visibly: a disabled switch, a threshold below the level,
// an empty output mask or a message that does not fit 8192 characters simply
// produce nothing (the last: a header without message).
//
// Threads: any thread may write; lines are written whole under one lock, and
// sinks are called under it (a sink must not log). The channel list has its
// own lock. Log::Shutdown (module detach) frees the channels: channel pointers
// must not be used afterwards.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxString.h"

namespace Pyx {

// Receives one finished line (header and line end included).
using LogSink = std::function<void(std::u16string_view line)>;

class LogClient {
public:
    enum Level : int { LevelNone = 0, LevelError = 1, LevelWarning = 2, LevelDiag = 3, LevelProgress = 4 };
    enum Output : uint8_t { OutputFile = 1, OutputDebugger = 2 };
    enum Format : uint8_t { FormatLineEnd = 1, FormatHeader = 2 };

    // Threshold at least `level`, some output on, and logging not switched off.
    bool IsEnabled(int level) const;
    // Writes one line at `level` (nothing when the level is not enabled).
    void OutputString(int level, const char16_t* fmt, ...);
    void VOutputString(int level, const char16_t* fmt, va_list args);

    const String& GetName() const { return name_; }
    int GetThreshold() const { return threshold_.load(std::memory_order_relaxed); }
    void SetThreshold(int level) { threshold_.store(level, std::memory_order_relaxed); }
    uint8_t GetOutputFlags() const { return output_.load(std::memory_order_relaxed); }
    void SetOutputFlags(uint8_t flags) { output_.store(flags, std::memory_order_relaxed); }
    uint8_t GetFormatFlags() const { return format_.load(std::memory_order_relaxed); }
    void SetFormatFlags(uint8_t flags) { format_.store(flags, std::memory_order_relaxed); }

    // Process-wide switch: true silences every channel.
    static std::atomic<bool> disabled;

    LogClient(const LogClient&) = delete;
    LogClient& operator=(const LogClient&) = delete;

private:
    friend class Log;
    LogClient(const char16_t* name, bool header);

    String name_;
    std::atomic<int> threshold_{LevelWarning};
    std::atomic<uint8_t> output_{OutputFile | OutputDebugger};
    std::atomic<uint8_t> format_;
};

class Log {
public:
    // The channel of that name, made (and appended to the list) when new.
    // Never null.
    static LogClient* GetClient(const char16_t* name);

    // Opens `logFile` (created anew) and makes now the start time. False when
    // the file cannot be created (logging then goes on without a file).
    static bool Init(const char16_t* logFile);
    // The same from the engine options: the file is the value of "LogFile";
    // without it only the start time is set.
    static bool Init(const Options& options);
    // Opens (creates anew) the log file; a Windows-style path has its
    // backslashes turned into slashes. Closes any file open before.
    static bool OpenFile(const char16_t* path);
    static void CloseFile();

    // The time that lines count from, in seconds of the engine clock
    // (Pyx::Time::GetSeconds); 0 means none (lines show 0:00.0).
    static void SetStartTime(double seconds);

    static void SetDebugOutput(LogSink sink);
    static void SetConsole(LogSink sink);
    static void SetFlushEveryLine(bool flush);
    // Whether channels made from now on write the line header (default true).
    static void SetHeaderDefault(bool header);

    // Module detach: writes "End." to the log file and closes it, then frees
    // every channel.
    static void Shutdown();
};

}  // namespace Pyx
