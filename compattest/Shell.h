// Opening a document or an address with the user's default program (the
// shell's "open" verb): a file path, a "file://" address or an "http://" one.
//
// DesktopShell starts xdg-open by absolute path with the address as its one
// argument (never through a command shell) and does not wait for it; a missing
// xdg-open is logged and otherwise ignored, as a failed open is. Tests use
// RecordingShell, which only records what was asked.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace velmora::compat {

class Shell {
public:
    virtual ~Shell() = default;
    virtual void Open(const std::string& target) = 0;
};

class DesktopShell : public Shell {
public:
    void Open(const std::string& target) override;
};

class RecordingShell : public Shell {
public:
    void Open(const std::string& target) override;
    std::vector<std::string> Opened() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace velmora::compat
