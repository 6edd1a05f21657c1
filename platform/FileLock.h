// An advisory lock (flock) on a lock file, shared between processes.
//
// Acquire opens (creating it owner-only, 0600) the lock file and locks it,
// waiting as long as it takes; TryAcquire fails at once with code EWOULDBLOCK
// when another holder has it. The lock belongs to the open file, so two
// FileLock objects exclude each other even inside one process, and the lock
// goes away when its holder ends, however it ends. The file is opened
// close-on-exec (children never inherit a lock) and never through a symbolic
// link. Destroying the object unlocks it.
#pragma once

#include <filesystem>

#include "platform/Status.h"

namespace velmora::platform {

class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    static Result<FileLock> Acquire(const std::filesystem::path& file, Mode mode);
    static Result<FileLock> TryAcquire(const std::filesystem::path& file, Mode mode);

    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    static Result<FileLock> Lock(const std::filesystem::path& file, Mode mode, bool wait);
    int fd_ = -1;
};

}  // namespace velmora::platform
