/*
 * Walks a path one part at a time, opening each folder relative to the one before and holding at
 * most one intermediate descriptor. The absolute form opens "/" and hands the rest to the same
 * walk.
 */
#include "platform/OpenBeneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velmora::platform {

int OpenBeneath(int dir, std::string_view relative, int flags) {
    if (relative.empty()) return ::openat(dir, ".", flags | O_CLOEXEC);
    int folder = -1;  // `dir` until the first part is open
    size_t at = 0;
    for (;;) {
        size_t end = relative.find('/', at);
        const bool last = end == std::string_view::npos;
        const std::string part(relative.substr(at, last ? std::string_view::npos : end - at));
        int fd = -1;
        // Doubled and trailing slashes also end here: "a/b/" has an empty third part and fails
        // with EINVAL.
        if (part.empty() || part == "." || part == "..") {
            errno = EINVAL;
        } else {
            fd = ::openat(folder < 0 ? dir : folder, part.c_str(),
                          (last ? flags : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        }
        if (folder >= 0) {
            // close may change errno, which would hide why the part could not be opened.
            const int saved = errno;
            ::close(folder);
            errno = saved;
        }
        if (fd < 0 || last) return fd;
        folder = fd;
        at = end + 1;
    }
}

int OpenNoFollow(std::string_view absolute, int flags) {
    if (absolute.empty() || absolute.front() != '/') {
        errno = EINVAL;
        return -1;
    }
    const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    // One slash is removed, so "//etc" leaves an empty first part and is refused.
    absolute.remove_prefix(1);
    const int fd = absolute.empty() ? ::openat(root, ".", flags | O_CLOEXEC) : OpenBeneath(root, absolute, flags);
    const int saved = errno;
    ::close(root);
    errno = saved;
    return fd;
}

}  // namespace velmora::platform
