// Writing a whole buffer to a descriptor, going on after short writes and interruptions
// (EINTR). False with errno set on an error (a write that takes nothing is EIO).
// SendAll is the same for a socket, whose closed peer gives EPIPE instead of SIGPIPE.
#pragma once

#include <cstddef>
#include <string_view>

namespace Pyx {

bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

bool SendAll(int socket, const void* data, std::size_t size);

}  // namespace Pyx
