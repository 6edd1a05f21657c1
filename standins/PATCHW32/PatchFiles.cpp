#include "PatchFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velmora::patchlib {

int PatchFiles::Stage(const std::filesystem::path& target) {
    std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // A replaced file keeps its permissions (a program stays runnable).
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
        ::fchmod(fd, mode);  // the umask does not narrow what the original had
        return fd;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    std::filesystem::path named = target.string() + ".vlpatch.tmp";
    ::unlink(named.c_str());
    fd = ::open(named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        ::fchmod(fd, mode);
        named_[fd] = named;
    }
    return fd;
}

bool PatchFiles::Write(int staged, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(staged, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PatchFiles::Publish(int staged, const std::filesystem::path& target) {
    auto named = named_.find(staged);
    bool ok;
    if (named != named_.end()) {
        ok = ::close(staged) == 0 && ::access(target.c_str(), F_OK) != 0 &&
             ::rename(named->second.c_str(), target.c_str()) == 0;
        if (!ok) ::unlink(named->second.c_str());
        named_.erase(named);
        return ok;
    }
    // The unnamed file gets its name through its /proc link (no privilege needed).
    std::string self = "/proc/self/fd/" + std::to_string(staged);
    ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
    int saved = errno;
    if (::close(staged) != 0 && ok) {
        ::unlink(target.c_str());
        return false;
    }
    errno = saved;
    return ok;
}

void PatchFiles::Discard(int staged) {
    auto named = named_.find(staged);
    if (named != named_.end()) {
        ::unlink(named->second.c_str());
        named_.erase(named);
    }
    ::close(staged);
}

bool PatchFiles::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PatchFiles::Remove(const std::filesystem::path& file) {
    return ::unlink(file.c_str()) == 0 || ::rmdir(file.c_str()) == 0;
}

bool PatchFiles::MakeFolder(const std::filesystem::path& folder) {
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace velmora::patchlib
