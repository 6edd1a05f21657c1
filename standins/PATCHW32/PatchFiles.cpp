#include "PatchFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::patchlib {

int PatchFiles::Create(const std::filesystem::path& file, mode_t mode) {
    int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) ::fchmod(fd, mode);  // the umask does not narrow what the original had
    return fd;
}

bool PatchFiles::Write(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PatchFiles::Close(int fd, bool keep) {
    bool ok = !keep || ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0) return false;
    errno = saved;
    return ok;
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

bool PatchFiles::Flush(const std::filesystem::path& fileOrFolder) {
    int fd = ::open(fileOrFolder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

}  // namespace velmora::patchlib
