// Opening a document or an address with the user's default program (the
// shell's "open" verb): a file path, a "file://" address or an "http://" one.
//
// DesktopShell starts the desktop's opener (xdg-open, by absolute path) with
// the address as its one argument (never through a command shell) and does not
// wait for it. Only an "http://" or "https://" address, or a local file given
// by its absolute path (plain or as "file://"), that is a regular file is
// handed to the opener (CheckOpenTarget); anything else, a missing file among
// it, never reaches the opener. When nothing opens the address (it was
// refused, the opener is missing or cannot start, or it ends with a failure,
// as it does on a machine without a desktop or a browser), `unopened` is told
// the address (for a failed opener on a thread of the shell's own, within a
// minute), so the user can be told where it is. The shell's end does not wait
// for an opener still running.
// Tests use RecordingShell, which only records what was asked.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::compat {

// Why `target` may not be handed to the opener; empty when it may.
std::string CheckOpenTarget(const std::string& target);

class Shell {
public:
    virtual ~Shell() = default;
    virtual void Open(const std::string& target) = 0;
};

class DesktopShell : public Shell {
public:
    explicit DesktopShell(std::function<void(const std::string& target)> unopened = nullptr,
                          std::filesystem::path opener = "/usr/bin/xdg-open");
    ~DesktopShell() override;
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    void Open(const std::string& target) override;

private:
    std::function<void(const std::string&)> unopened_;
    std::filesystem::path opener_;
    std::atomic<bool> ending_{false};
    Pyx::CheckedMutex mutex_;
    std::vector<std::thread> watchers_ VELMORA_GUARDED_BY(mutex_);
};

class RecordingShell : public Shell {
public:
    void Open(const std::string& target) override;
    std::vector<std::string> Opened() const;

private:
    mutable Pyx::CheckedMutex mutex_;
    std::vector<std::string> opened_ VELMORA_GUARDED_BY(mutex_);
};

}  // namespace velmora::compat
