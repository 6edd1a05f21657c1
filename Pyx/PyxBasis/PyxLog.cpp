/*
 * Formats log lines, sends them to a file, a debugger sink and a console sink, and owns the
 * channels callers write through. A write tests the channel's atomic settings without a lock, then
 * holds `outLock` while it builds the line and delivers it. `listLock` covers the channel list and
 * the header default, `outLock` everything about output; no function here holds both, so there is
 * no lock order to keep. Writing never consults the list, so all writers must have stopped before
 * Shutdown frees the channels.
 */
#include "Pyx/PyxBasis/PyxLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

namespace {

// Both tables are indexed by level, 0 to 4; a new level needs an entry in each and a wider range
// test in VOutputString.
constexpr char16_t kLetters[] = u" !?+-";
constexpr const char16_t* kNames[] = {u"None", u"Err ", u"Warn", u"Diag", u"Prog"};

uint32_t ThreadId() {
    // Cached per thread, so the system call is made once for each thread that writes a header.
    thread_local const uint32_t id = uint32_t(::syscall(SYS_gettid));
    return id;
}

struct Registry {
    CheckedMutex listLock;
    std::vector<std::unique_ptr<LogClient>> channels VELMORA_GUARDED_BY(listLock);
    bool headerDefault VELMORA_GUARDED_BY(listLock) = true;

    CheckedMutex outLock;
    std::FILE* file VELMORA_GUARDED_BY(outLock) = nullptr;
    std::optional<double> start VELMORA_GUARDED_BY(outLock);
    LogSink debugOutput VELMORA_GUARDED_BY(outLock);
    LogSink console VELMORA_GUARDED_BY(outLock);
    bool flush VELMORA_GUARDED_BY(outLock) = true;
};

// Made on first use (units fetch their channels from static initialisers) and
// never destroyed, so channels stay valid through other units' static
// destructors until Log::Shutdown.
Registry& Reg() {
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

std::atomic<bool> LogClient::disabled{false};

LogClient::LogClient(const char16_t* name, bool header)
    : name_(name ? name : u""), format_(uint8_t(FormatLineEnd | (header ? FormatHeader : 0))) {}

bool LogClient::IsEnabled(int level) const {
    // A zero output mask silences the console too, although the console has no bit of its own.
    return GetThreshold() >= level && GetOutputFlags() != 0 && !disabled.load(std::memory_order_relaxed);
}

void LogClient::OutputString(int level, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    VOutputString(level, fmt, args);
    va_end(args);
}

void LogClient::VOutputString(int level, const char16_t* fmt, va_list args) {
    if (!IsEnabled(level)) return;
    // A level outside 0 to 4 can pass a high threshold; it is shown as level 0, which keeps the
    // table lookups in bounds.
    const int shown = (level >= 0 && level <= 4) ? level : 0;
    const uint8_t format = GetFormatFlags();
    const uint8_t output = GetOutputFlags();
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);

    String line;
    if (format & FormatHeader) {
        // Round to the tenth shown first, then take whole minutes down, so the
        // start prints 0:00.0 and no time prints 60.0 seconds.
        double t = r.start ? Time::GetSeconds() - *r.start : 0.0;
        // For example 119.96 becomes 120.0 and prints as 2:00.0; a start time still in the future
        // gives 0.
        t = t > 0 ? std::floor(t * 10 + 0.5) / 10 : 0.0;
        const double minutes = std::floor(t / 60);
        const float m = float(minutes), s = float(t - 60 * minutes);
        line.Setf(u"%c %08X %s %3.0f:%04.1f %-15.15s : ", kLetters[shown], ThreadId(), kNames[shown], m, s,
                  name_.Text() ? name_.Text() : u"");
    }
    line.VAddf(fmt, args);
    if (format & FormatLineEnd) line.Addf(u"\r\n");
    // Only possible with header and line end both off and an empty message.
    if (line.Length() == 0) return;

    if ((output & OutputFile) && r.file) {
        const std::string bytes = Utf16ToUtf8(line.View());
        std::fwrite(bytes.data(), 1, bytes.size(), r.file);
        if (r.flush) std::fflush(r.file);
    }
    if ((output & OutputDebugger) && r.debugOutput) r.debugOutput(line.View());
    if (r.console) r.console(line.View());
}

LogClient* Log::GetClient(const char16_t* name) {
    Registry& r = Reg();
    const std::u16string_view wanted(name ? name : u"");
    Pyx::MutexLock guard(r.listLock);
    // Search and append share one lock, so two threads asking for the same new name get the same
    // channel. The list holds pointers, so its growth leaves channels already handed out in place.
    for (const auto& c : r.channels)
        if (WCompareNoCase(c->GetName().View(), wanted) == 0) return c.get();
    r.channels.push_back(std::unique_ptr<LogClient>(new LogClient(name, r.headerDefault)));
    return r.channels.back().get();
}

bool Log::OpenFile(const char16_t* path) {
    const std::string native = path ? OsPath(path) : std::string();
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);
    // The old file is closed first, even when the path is null or the new file then fails to open.
    if (r.file) std::fclose(r.file);
    r.file = native.empty() ? nullptr : std::fopen(native.c_str(), "wb");
    return r.file != nullptr;
}

void Log::CloseFile() {
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);
    if (r.file) std::fclose(r.file);
    r.file = nullptr;
}

bool Log::Init(const char16_t* logFile) {
    // OpenFile takes and releases `outLock` itself, so it runs before the guard below.
    const bool opened = OpenFile(logFile);
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);
    r.start = Time::GetSeconds();
    return opened;
}

bool Log::Init(const Options& options) {
    std::u16string file;
    // With no file named, a log file already open stays open.
    if (options.Get(u"LogFile", file, u"") && !file.empty()) return Init(file.c_str());
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);
    r.start = Time::GetSeconds();
    return true;
}

void Log::SetStartTime(double seconds) {
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);
    if (seconds != 0) r.start = seconds;
    else r.start.reset();
}

void Log::SetDebugOutput(LogSink sink) {
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);
    // Sinks run under this lock, so once this returns the previous sink is no longer being called.
    r.debugOutput = std::move(sink);
}

void Log::SetConsole(LogSink sink) {
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);
    r.console = std::move(sink);
}

void Log::SetFlushEveryLine(bool flush) {
    Registry& r = Reg();
    Pyx::MutexLock guard(r.outLock);
    r.flush = flush;
}

void Log::SetHeaderDefault(bool header) {
    Registry& r = Reg();
    // `listLock`, because GetClient reads the default while making a channel.
    Pyx::MutexLock guard(r.listLock);
    r.headerDefault = header;
}

void Log::Shutdown() {
    Registry& r = Reg();
    {
        // Released before the list is locked. Sinks, start time and flush setting survive, and a
        // second call finds nothing left to do.
        Pyx::MutexLock guard(r.outLock);
        if (r.file) {
            std::fputs("End.\r\n", r.file);
            std::fclose(r.file);
            r.file = nullptr;
        }
    }
    Pyx::MutexLock guard(r.listLock);
    r.channels.clear();
}

}  // namespace Pyx
