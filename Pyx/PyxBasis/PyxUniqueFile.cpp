/*
 * Creates a file under a random name and draws a new name when the chosen one is taken, up to a
 * fixed number of attempts.
 */
#include "Pyx/PyxBasis/PyxUniqueFile.h"

#include <fcntl.h>
#include <sys/random.h>

#include <cerrno>

#include "Pyx/PyxBasis/PyxFileSystem.h"

namespace Pyx {

namespace {

constexpr int kAttempts = 32;

std::string RandomPart() {
    unsigned char bytes[kUniqueNameDigits / 2] = {};
    std::size_t got = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
    // continues from what it already has.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace

int CreateUniqueFile(std::string_view stem, std::string_view suffix, unsigned mode, std::string& path) {
    FileSystem& fs = FileSystem::Get();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = std::string(stem) + RandomPart() + std::string(suffix);
        // O_EXCL makes the existence check and the creation one step, so two processes drawing the
        // same name cannot both succeed.
        const int fd = fs.Open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0) path = std::move(name);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace Pyx
