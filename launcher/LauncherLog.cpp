/*
 * Appends time-stamped messages to a UTF-16LE text file. The 8-bit entry points convert their text
 * and end in Write, which stamps the line, encodes it and opens, appends and closes the file while
 * holding the mutex. Init takes the same mutex and cuts the file down to its byte order mark.
 * Write adds no mark of its own, so Init has to come first in a run.
 */
#include "launcher/LauncherLog.h"
#include "Pyx/PyxBasis/PyxWriteAll.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/KnownFolders.h"

namespace velmora::launcher {
namespace {

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}


// The low byte goes first whatever the machine's own byte order: U+0416 becomes 16 04.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

}  // namespace

std::filesystem::path LauncherLog::DefaultPath() {
    auto base = platform::GetKnownFolder(platform::KnownFolder::UserAppData);
    if (!base) base = platform::GetKnownFolder(platform::KnownFolder::Temp);
    if (!base) return {};
    return *base / "Velmora" / "Log" / "velmoraLauncher.txt";
}

LauncherLog& LauncherLog::Get() {
    static LauncherLog log(DefaultPath());
    return log;
}

LauncherLog::LauncherLog(std::filesystem::path path, Clock clock)
    : path_(std::move(path)), clock_(clock ? std::move(clock) : Clock(LocalNow)) {}

void LauncherLog::Init() {
    Pyx::MutexLock lock(mutex_);
    if (path_.empty()) return;
    // O_CREAT makes the file but no folders, so a missing folder ends here; O_NOFOLLOW refuses a
    // symbolic link in the file's place.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    Pyx::WriteAll(fd, "\xFF\xFE", 2);
    ::close(fd);
}

std::u16string LauncherLogLine(const std::tm& t, std::u16string_view message) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d   ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::u16string line = Pyx::W(stamp);
    line += message;
    size_t n = message.size();
    if (n >= 2 && message[n - 2] == u'\r' && message[n - 1] == u'\n') return line;
    // The LF is taken off first, so "abc\n" ends in CR LF and not in LF CR LF.
    if (n >= 1 && message[n - 1] == u'\n') line.pop_back();
    line += u"\r\n";
    return line;
}

void LauncherLog::Write(std::u16string_view message) {
    Pyx::MutexLock lock(mutex_);
    if (path_.empty()) return;
    // The whole line goes out in one write on a descriptor opened for appending.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // The clock is read under the lock, so lines stand in the order of their clock readings.
    std::string bytes = Utf16Le(LauncherLogLine(clock_(), message));
    Pyx::WriteAll(fd, bytes.data(), bytes.size());
    ::close(fd);
}

void LauncherLog::WriteA(std::string_view message) { Write(Pyx::W(message)); }

void LauncherLog::WriteF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<char> buffer(1024);
    va_list copy;
    va_copy(copy, args);
    // The first pass uses up the copy, leaving args for the second. The length returned leaves out
    // the final zero, so 1024 characters need a buffer of 1025.
    int n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n >= static_cast<int>(buffer.size())) {
        buffer.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
    }
    va_end(args);
    if (n >= 0) WriteA(std::string_view(buffer.data(), static_cast<size_t>(n)));
}

}  // namespace velmora::launcher
