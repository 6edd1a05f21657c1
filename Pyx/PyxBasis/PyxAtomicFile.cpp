#include "Pyx/PyxBasis/PyxAtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"

namespace Pyx {

namespace {

constexpr int kAttempts = 32;
constexpr std::size_t kBuffer = std::size_t{1} << 20;
constexpr std::size_t kStemLength = 200;  // room for the decoration within a 255-byte name

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool FollowLinks(const std::string& osPath, std::string& file) {
    constexpr int kMaxLinks = 40;  // as many as the system follows in a path
    std::string path = osPath;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            file = path;
            return true;
        }
        char to[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof to) {
            if (n >= 0) errno = ENAMETOOLONG;
            return false;
        }
        std::string next(to, static_cast<std::size_t>(n));
        const std::size_t slash = path.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = std::move(next);
    }
    errno = ELOOP;
    return false;
}

int OpenRegularFile(const std::string& osPath, int flags, unsigned mode) {
    int fd = FileSystem::Get().Open(osPath, flags | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        FileSystem::Get().Close(fd);
        errno = EINVAL;
        return -1;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int OpenAnonymousFile(const std::string& folder) {
    FileSystem& fs = FileSystem::Get();
    int fd = fs.Open(folder, O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a fresh name, removed at once.
    std::string temp;
    fd = CreateUniqueFile((folder == "/" ? "/" : folder + "/") + ".anon.", ".tmp", 0600, temp);
    if (fd >= 0) fs.Unlink(temp);
    return fd;
}

AtomicFile::AtomicFile(std::string target, unsigned newFileMode, Rights rights, Links links)
    : target_(std::move(target)) {
    // A link followed stays: the file it names is the one replaced.
    if (std::string file; links == Links::Follow && !FollowLinks(target_, file)) {
        Fail("cannot save " + target_ + ": cannot follow its link", errno);
        return;
    } else if (links == Links::Follow) {
        target_ = std::move(file);
    }
    std::size_t slash = target_.find_last_of('/');
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    prefix_ = "." + name.substr(0, kStemLength) + ".";
    if (name.empty()) {
        Fail("cannot save " + target_ + ": not a file name", EINVAL);
        return;
    }
    struct stat st;
    bool exists = rights == Rights::KeepTarget && ::stat(target_.c_str(), &st) == 0;
    if (rights == Rights::OwnerOnly) newFileMode = 0600;
    if (exists && !S_ISREG(st.st_mode)) {
        Fail("cannot save " + target_ + ": not a regular file", EINVAL);
        return;
    }
    FileSystem& fs = FileSystem::Get();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string temp;
        int fd = CreateUniqueFile(dir + prefix_, ".tmp", exists ? 0600 : newFileMode, temp);
        if (fd < 0) {
            if (errno == EEXIST) break;
            Fail("cannot create a temporary file in " + folder_, errno);
            return;
        }
        // The lock tells a cleaner that this temporary file is in use. A cleaner that came
        // between the creation and the lock has removed the name: start again then.
        struct stat mine, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &mine) != 0 || ::lstat(temp.c_str(), &named) != 0 ||
            !SameFile(mine, named)) {
            fs.Close(fd);
            continue;
        }
        if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
            int e = errno;
            fs.Close(fd);
            fs.Unlink(temp);
            Fail("cannot set the rights of " + temp, e);
            return;
        }
        fd_ = fd;
        temp_ = temp;
        return;
    }
    Fail("cannot create a temporary file in " + folder_ + " (no free name)", EEXIST);
}

AtomicFile::~AtomicFile() {
    if (!committed_) Discard();
}

bool AtomicFile::Fail(const std::string& what, int code) {
    if (error_.empty()) {
        error_ = what + (code ? std::string(": ") + std::strerror(code) : std::string());
        code_ = code;
    }
    return false;
}

WriteStatus AtomicFile::WriteOut(const char* data, std::size_t n) {
    if (n == 0) return {};
    errno = 0;
    if (FileSystem::Get().WriteAt(fd_, data, n, offset_) != static_cast<int64_t>(n)) {
        written_ = {false, errno};
        buffer_.reset();  // no room: every later append takes the slow path and fails
        room_ = used_ = 0;
        return written_;
    }
    offset_ += static_cast<int64_t>(n);
    return {};
}

WriteStatus AtomicFile::AppendSlow(const void* data, std::size_t n) {
    if (!written_) return written_;
    if (fd_ < 0) return written_ = {false, EBADF};
    if (n == 0) return {};
    if (!buffer_) {
        buffer_.reset(new char[kBuffer]);
        room_ = kBuffer;
    }
    const char* in = static_cast<const char*>(data);
    if (n > room_ - used_) {
        if (WriteStatus flushed = Flush(); !flushed) return flushed;
        if (n >= room_) return WriteOut(in, n);  // more than a buffer holds goes as it is
    }
    std::memcpy(buffer_.get() + used_, in, n);
    used_ += n;
    return {};
}

WriteStatus AtomicFile::Flush() {
    if (!written_) return written_;
    if (fd_ < 0) return written_ = {false, EBADF};
    const std::size_t n = used_;
    used_ = 0;
    return WriteOut(buffer_.get(), n);
}

void AtomicFile::Discard() {
    buffer_.reset();
    room_ = used_ = 0;
    if (fd_ < 0) return;
    FileSystem::Get().Unlink(temp_);
    FileSystem::Get().Close(fd_);
    fd_ = -1;
}

bool AtomicFile::Commit(bool noReplace, OnDisk onDisk) {
    if (fd_ < 0) return Fail("cannot save " + target_, EBADF);
    if (WriteStatus flushed = Flush(); !flushed) {
        Discard();
        return Fail("cannot write " + temp_, flushed.code);
    }
    FileSystem& fs = FileSystem::Get();
    const bool toDisk = onDisk == OnDisk::Now;
    if (toDisk && fs.Sync(fd_) != 0) {
        int e = errno;
        Discard();
        return Fail("cannot flush " + temp_, e);
    }
    int rc = noReplace ? ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE)
                       : fs.Rename(temp_, target_);
    if (rc != 0) {
        int e = errno;
        Discard();
        return Fail("cannot replace " + target_, e);
    }
    // The rename itself lasts only once the folder is on disk.
    int dir = toDisk ? fs.Open(folder_, O_RDONLY | O_DIRECTORY, 0) : -1;
    if (dir >= 0) {
        fs.Sync(dir);
        fs.Close(dir);
    }
    // A copy that can be had again (a download) lies in a folder of many such copies: reading
    // that folder at every one would cost more the more it holds, so whoever keeps them sweeps
    // it when it suits (RemoveStaleIn).
    if (toDisk) RemoveStale();
    fs.Close(fd_);  // gives up the lock; the name is the target's now
    fd_ = -1;
    committed_ = true;
    return true;
}

void AtomicFile::RemoveStale() const { RemoveUnheld(folder_, prefix_); }

void AtomicFile::RemoveStaleIn(const std::string& folder) {
    if (!folder.empty()) RemoveUnheld(folder, ".");
}

// Removes from `folder` the temporary files whose names start with `prefix` (".<stem>.": one
// target's; ".": any target's) and that no living writer holds.
void AtomicFile::RemoveUnheld(const std::string& folder, const std::string& prefix) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const std::string dir = folder == "/" ? "/" : folder + "/";
    const bool anyTarget = prefix == ".";
    constexpr std::size_t kTail = kUniqueNameDigits + 4;  // the random part and ".tmp"
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        // Any target's: "." + a stem of one character at least + "." before the random part.
        const bool shaped = anyTarget ? name.size() >= 3 + kTail && name[name.size() - kTail - 1] == '.'
                                      : name.size() == prefix.size() + kTail;
        if (!shaped || !name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
        bool hex = true;
        for (char c : name.substr(name.size() - kTail, kUniqueNameDigits))
            hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (!hex) continue;
        std::string path = dir + std::string(name);
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named))
            FileSystem::Get().Unlink(path);
        ::close(fd);
    }
    ::closedir(d);
}

bool AtomicFile::Replace(const std::string& target, std::string_view bytes, Rights rights, std::string* error,
                         int* code, Links links) {
    AtomicFile file(target, 0666, rights, links);
    (void)file.Append(bytes);  // a failure is kept, and Commit tells it
    const bool ok = file.Commit();
    if (!ok) {
        if (error) *error = file.Error();
        if (code) *code = file.ErrorCode();
    }
    return ok;
}

}  // namespace Pyx
