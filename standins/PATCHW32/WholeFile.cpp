/*
 * Fills one owned block from a file descriptor and hands it to the object only once the end of the
 * file has been reached. Until then the object stays empty, so a failure part way through never
 * shows half a file.
 */
#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Pyx/PyxBasis/PyxLargePages.h"

namespace velmora::patchlib {

void WholeFile::Free::operator()(char* block) const { Pyx::LargePages::Free(block); }

WholeFile::Block WholeFile::Allocate(size_t bytes) { return Block(static_cast<char*>(Pyx::LargePages::Allocate(bytes))); }

bool WholeFile::Read(const std::filesystem::path& file) {
    data_.reset();
    size_ = 0;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The caller's errno is copied into the argument before close runs, because close may
    // overwrite it.
    auto fail = [fd](int error) {
        ::close(fd);
        errno = error;
        return false;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    // One byte more than the file holds, so that the read which meets the end
    // needs no second block; files of unknown size (pipes) start small.
    const size_t expected = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    constexpr size_t kFirstBlock = 64 * 1024;
    size_t room = expected > 0 ? expected + 1 : kFirstBlock;
    Block block = Allocate(room);
    if (!block) return fail(ENOMEM);
    size_t got = 0;
    for (;;) {
        // A full block must grow before the next read: asking read for zero bytes answers 0, which
        // would look like the end. A pipe's 65536 bytes of room become 131072, then 262144.
        if (got == room) {
            const size_t bigger = std::max(room * 2, kFirstBlock);
            Block grown = Allocate(bigger);
            if (!grown) return fail(ENOMEM);
            std::memcpy(grown.get(), block.get(), got);
            block = std::move(grown);
            room = bigger;
        }
        const ssize_t n = ::read(fd, block.get() + got, room - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Moving the block keeps its address, so nothing is copied here.
    data_ = std::move(block);
    size_ = got;
    return true;
}

}  // namespace velmora::patchlib
