// What the user reads: the notification keys of the program in words, and the cause of
// a failure as the program's log tells it.
//
// UserText gives the plain-English text of a notification key (an unknown key is shown
// as itself). LogWatch keeps the last error and warning lines of the program's log (it
// installs itself as the log's debug output while it lives; any thread may log) and
// Cause reads the newest of them that names something a user can act on: the web
// service cannot be reached, a folder is not writable, the disk is full. Empty when no
// line says.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora::ui {

std::string UserText(std::u16string_view key);

class LogWatch {
public:
    LogWatch();
    ~LogWatch();
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    void Add(std::u16string_view line);
    std::string Cause() const;

    // The cause that one log line names, or empty.
    static std::string CauseOf(std::string_view line);

private:
    static constexpr std::size_t kLines = 64;
    mutable std::mutex lock_;
    std::deque<std::string> lines_;
};

}  // namespace velmora::ui
