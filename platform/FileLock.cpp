/*
 * Both ways of acquiring go through one routine that opens the lock file, calls flock and hands
 * the descriptor to the object. That descriptor is the only state, with -1 meaning nothing is
 * held. A move passes it on and leaves -1 behind, so it is closed once.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora::platform {

Result<FileLock> FileLock::Lock(const std::filesystem::path& file, Mode mode, bool wait) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Status::FromErrno("cannot open lock file " + file.string());
    int op = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    int rc;
    // A signal can interrupt a waiting flock with EINTR; the call is repeated rather than reported
    // as a failure.
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        Status s = Status::FromErrno("cannot lock " + file.string());
        if (errno == EAGAIN) s.code = EWOULDBLOCK;
        ::close(fd);
        return s;
    }
    return FileLock(fd);
}

Result<FileLock> FileLock::Acquire(const std::filesystem::path& file, Mode mode) { return Lock(file, mode, true); }
Result<FileLock> FileLock::TryAcquire(const std::filesystem::path& file, Mode mode) { return Lock(file, mode, false); }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace velmora::platform
