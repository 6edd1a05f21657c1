#include "platform/AtomicFile.h"

#include "Pyx/PyxBasis/PyxAtomicFile.h"

#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

// What a file that is not a regular one is, in words.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISREG(mode)) return "a file";
    return "a special file";
}

}  // namespace

Status CheckReplaceable(const fs::path& file) {
    struct stat st {};
    // lstat looks at the last name itself, so a link ends in EINVAL here even if it points to a
    // regular file.
    if (::lstat(file.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return Status::Ok();
        return Status{S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::string("is ") + KindOf(st.st_mode) + ", not a regular file"};
    }
    // ENOENT and ENOTDIR go on to the folder, which gives the precise cause. For "file/new" with a
    // regular "file", lstat gives ENOTDIR and the last test names "file".
    if (errno != ENOENT && errno != ENOTDIR) return Status{errno, std::string("cannot be looked at: ") + std::strerror(errno)};
    // A bare name has an empty parent, which stat would reject.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (::stat(folder.c_str(), &st) != 0) {
        // Saved at once, because building the message may change errno.
        const int code = errno;
        if (code == ENOENT) return Status{code, "lies in a folder that does not exist (" + folder.string() + ")"};
        return Status{code, "lies in the folder " + folder.string() + ", which cannot be looked at: " + std::strerror(code)};
    }
    if (!S_ISDIR(st.st_mode))
        return Status{ENOTDIR, "lies under " + folder.string() + ", which is " + KindOf(st.st_mode) + ", not a folder"};
    return Status::Ok();
}

Status ReplaceFile(const fs::path& file, std::string_view bytes) {
    // A link is replaced, never followed; anything else but a regular file is left alone.
    struct stat st {};
    // A link skips the check, which would refuse it with EINVAL.
    if (::lstat(file.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        if (Status replaceable = CheckReplaceable(file); !replaceable)
            return Status{replaceable.code, "cannot replace " + file.string() + ": it " + replaceable.message};
    std::string error;
    int code = 0;
    if (!Pyx::AtomicFile::Replace(file.string(), bytes, Pyx::AtomicFile::Rights::OwnerOnly, &error, &code)) return Status::Error(code, error);
    return Status::Ok();
}

Result<std::optional<std::string>> ReadWholeFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as absent; ENOTDIR and the rest are errors.
        if (errno == ENOENT) return std::optional<std::string>();
        return Status::FromErrno("cannot open " + file.string());
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Built before close, which may overwrite errno.
            Status s = Status::FromErrno("cannot read " + file.string());
            ::close(fd);
            return s;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // An empty file gives an empty string, not nullopt.
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace velmora::platform
