#include "platform/FileOps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"
#include "Pyx/PyxBasis/PyxWriteAll.h"

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

Status CopyBytes(int in, int out, const fs::path& from, const std::string& to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::FromErrno("cannot read " + from.string());
        }
        if (n == 0) return Status::Ok();
        if (!Pyx::WriteAll(out, buffer, static_cast<size_t>(n))) return Status::FromErrno("cannot write " + to);
    }
}

}  // namespace

Status CopyFile(const fs::path& from, const fs::path& to, bool failIfExists, const std::function<Status()>& beforeReplace) {
    // Not blocking on open, so a pipe at the source is refused rather than waited on.
    Fd in{::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) return Status::FromErrno("cannot open " + from.string());
    struct stat source {};
    if (::fstat(in.fd, &source) != 0) return Status::FromErrno("cannot read " + from.string());
    if (!S_ISREG(source.st_mode))
        return Status::Error(S_ISDIR(source.st_mode) ? EISDIR : EINVAL, "not a regular file: " + from.string());
    struct stat target {};
    if (::stat(to.c_str(), &target) == 0) {
        if (failIfExists) return Status::Error(EEXIST, "cannot copy to " + to.string());
        if (S_ISDIR(target.st_mode)) return Status::Error(EISDIR, "cannot copy to " + to.string());
    }
    // The atomic file's temporary: owner-only until the source's rights are set, and
    // removed by the next copy to the same file when a killed copier left it.
    Pyx::AtomicFile out(to.string(), 0600, Pyx::AtomicFile::Rights::OwnerOnly);
    if (!out.IsOpen()) return Status::Error(out.ErrorCode(), out.Error());
    Status status = CopyBytes(in.fd, out.Handle(), from, out.TempPath());
    if (status.ok() && ::fchmod(out.Handle(), source.st_mode & 07777) != 0)
        status = Status::FromErrno("cannot set the rights of " + out.TempPath());
    if (status.ok() && beforeReplace) {
        if (::fsync(out.Handle()) != 0) status = Status::FromErrno("cannot flush " + out.TempPath());
        if (status.ok()) status = beforeReplace();
    }
    if (!status.ok()) {
        out.Discard();
        return status;
    }
    if (!out.Commit(failIfExists)) return Status::Error(out.ErrorCode(), out.Error());
    return Status::Ok();
}

Status CopyFile(const fs::path& from, const fs::path& to, bool failIfExists) {
    return CopyFile(from, to, failIfExists, nullptr);
}

Status MoveFile(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Status::Ok();
    if (errno == EINVAL) {
        // A file system without the no-replace switch: look, then rename.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) return Status::Error(EEXIST, "cannot move to " + to.string());
        if (::rename(from.c_str(), to.c_str()) == 0) return Status::Ok();
    }
    if (errno != EXDEV) return Status::FromErrno("cannot move " + from.string() + " to " + to.string());
    Status copied = CopyFile(from, to, true);
    if (!copied.ok()) return copied;
    if (::unlink(from.c_str()) != 0) return Status::FromErrno("moved, but cannot delete " + from.string());
    return Status::Ok();
}

Status DeleteFile(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Status::Error(EISDIR, "cannot delete " + file.string());
    if (::unlink(file.c_str()) != 0) return Status::FromErrno("cannot delete " + file.string());
    return Status::Ok();
}

bool PathExists(const fs::path& path) { return ::access(path.c_str(), F_OK) == 0; }

bool FolderTakesNewFile(const std::filesystem::path& folder) {
    // A file without a name first: a process killed during the probe leaves nothing behind.
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        return true;
    }
    // These three say the file system makes no unnamed files; any other error is a no.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    std::string probe;
    const int fd = Pyx::CreateUniqueFile((folder / ".write-test-").string(), ".tmp", 0600, probe);
    if (fd < 0) return false;
    ::close(fd);
    return ::unlink(probe.c_str()) == 0;
}

}  // namespace velmora::platform
