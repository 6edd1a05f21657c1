#include "platform/AtomicFile.h"

#include "Pyx/PyxBasis/PyxAtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {
namespace fs = std::filesystem;

Status ReplaceFile(const fs::path& file, std::string_view bytes) {
    // A link is replaced, never followed; anything else but a regular file is left alone.
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Status::Error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "cannot replace " + file.string() + ", not a regular file");
    std::string error;
    int code = 0;
    if (!Pyx::AtomicFile::Replace(file.string(), bytes, Pyx::AtomicFile::Rights::OwnerOnly, &error, &code)) return Status::Error(code, error);
    return Status::Ok();
}

Result<std::optional<std::string>> ReadWholeFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return Status::FromErrno("cannot open " + file.string());
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            Status s = Status::FromErrno("cannot read " + file.string());
            ::close(fd);
            return s;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace velmora::platform
