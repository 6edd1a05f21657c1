/*
 * Changes a folder through open descriptors, each operation being one or a few system calls on a
 * single entry. SplitPath parts a path into folder and last name, OpenFolderBeneath turns the
 * folder part into an Fd that owns its descriptor, and the PatchFiles operations take that
 * descriptor with the bare name. Create hands out a plain int, which the caller must give to
 * Close.
 */
#include "PatchFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "Pyx/PyxBasis/PyxWriteAll.h"
#include "platform/OpenBeneath.h"

namespace velmora::patchlib {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
}

// close may change errno, so it is put back: a caller can still read why an earlier call failed
// after an Fd has gone.
void Fd::Reset(int fd) {
    if (fd_ >= 0) {
        int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

Fd OpenFolderBeneath(int root, std::string_view relative) {
    return Fd(platform::OpenBeneath(root, relative, O_RDONLY | O_DIRECTORY));
}

std::pair<std::string_view, std::string_view> SplitPath(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

int PatchFiles::Create(int dir, const std::string& name, mode_t mode) {
    int fd = ::openat(dir, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) ::fchmod(fd, mode);  // the umask does not narrow what the original had
    return fd;
}

bool PatchFiles::Write(int fd, const char* data, size_t size) { return Pyx::WriteAll(fd, data, size); }

bool PatchFiles::Close(int fd, bool keep) {
    // A failed flush does not skip the close below, and its errno is put back afterwards.
    bool ok = !keep || ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0) return false;
    errno = saved;
    return ok;
}

bool PatchFiles::Rename(int fromDir, const std::string& from, int toDir, const std::string& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0) return true;
    // These two errors lead to the fallback; any other, such as EEXIST for a taken target, is the
    // final answer.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system without the no-replace form: look first (the folder is locked).
    struct stat st {};
    if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
}

bool PatchFiles::Remove(int dir, const std::string& name) {
    if (::unlinkat(dir, name.c_str(), 0) == 0) return true;
    // unlinkat without a flag refuses a folder with EISDIR on Linux or EPERM under POSIX, so these
    // two are worth a second try as a folder.
    if (errno != EISDIR && errno != EPERM) return false;
    return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0;
}

bool PatchFiles::MakeFolder(int dir, const std::string& name) {
    if (::mkdirat(dir, name.c_str(), 0755) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = EEXIST;
    return false;
}

bool PatchFiles::Flush(int fd) { return ::fsync(fd) == 0; }

}  // namespace velmora::patchlib
