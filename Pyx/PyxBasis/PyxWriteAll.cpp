/*
 * Repeats write or send until the buffer is used up; the two public functions differ in the call
 * they hand to the shared loop.
 */
#include "Pyx/PyxBasis/PyxWriteAll.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace Pyx {

namespace {

template <class Put>
bool PutAll(const void* data, std::size_t size, Put put) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = put(p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so one is supplied; retrying instead could loop
            // forever.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
    return PutAll(data, size, [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
}

bool SendAll(int socket, const void* data, std::size_t size) {
    return PutAll(data, size, [socket](const char* p, std::size_t n) { return ::send(socket, p, n, MSG_NOSIGNAL); });
}

}  // namespace Pyx
