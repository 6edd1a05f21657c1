/*
 * Carries out the engine's file calls with POSIX functions and holds the process-wide pointer to
 * the file system in use. Callers fetch it with Get, so a subclass installed by Set takes over
 * from the next fetch. Set does not take ownership: the installed object must live until it is
 * replaced.
 */
#include "Pyx/PyxBasis/PyxFileSystem.h"

#include "Pyx/PyxBasis/PyxText.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pyx {

std::string OsPath(std::u16string_view path) {
    std::u16string p(path);
    for (char16_t& c : p)
        if (c == u'\\') c = u'/';
    return Utf16ToUtf8(p);
}

int FileSystem::Open(const std::string& osPath, int flags, unsigned mode) {
    int fd;
    // A signal can interrupt the open, which is then tried again; O_CLOEXEC keeps the descriptor
    // out of programs started by exec.
    do fd = ::open(osPath.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int FileSystem::Close(int fd) { return ::close(fd); }

int64_t FileSystem::ReadAt(int fd, void* buffer, std::size_t count, int64_t offset) {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    // pread may return less than asked, so the loop goes on until the count is met or the file
    // ends. A result below `count` therefore means end of file; an error after partial progress
    // still gives -1.
    while (done < count) {
        ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t FileSystem::WriteAt(int fd, const void* buffer, std::size_t count, int64_t offset) {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t FileSystem::Length(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int FileSystem::Stat(const std::string& osPath, struct stat& st) { return ::stat(osPath.c_str(), &st); }

int FileSystem::Sync(int fd) { return ::fsync(fd); }

int FileSystem::Rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

int FileSystem::RenameNew(const std::string& from, const std::string& to) {
    // The kernel tests for `to` and renames in one step, so no other process can create it in
    // between.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int FileSystem::Unlink(const std::string& osPath) { return ::unlink(osPath.c_str()); }

bool FileSystem::Exists(const std::string& osPath) {
    struct stat st;
    return ::stat(osPath.c_str(), &st) == 0;
}

namespace {
FileSystem& Posix() {
    static FileSystem fs;
    return fs;
}
std::atomic<FileSystem*> current{nullptr};
}  // namespace

FileSystem& FileSystem::Get() {
    FileSystem* fs = current.load(std::memory_order_acquire);
    return fs ? *fs : Posix();
}

FileSystem* FileSystem::Set(FileSystem* fs) {
    FileSystem* old = current.exchange(fs, std::memory_order_acq_rel);
    // The default is returned in place of null, so the result can be handed back to Set to restore
    // it.
    return old ? old : &Posix();
}

}  // namespace Pyx
