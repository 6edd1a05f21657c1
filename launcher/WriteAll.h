// Writes every byte to a file descriptor, going on after short writes and
// interruptions; false (errno set) on an error.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace velmora::launcher {

inline bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace velmora::launcher
