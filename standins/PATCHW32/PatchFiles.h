// The file operations the patch library changes a folder with, as a seam so a
// test can make any one of them fail.
//
// Every name is one entry of an open folder (`dir`, a descriptor), never a
// path, and no operation follows a link: the library reaches each folder below
// the installation's own descriptor (OpenFolderBeneath), so nothing it does can
// land outside the installation, whatever a link or a name says.
//
// Create makes a new file (it must not exist; a link there is not followed)
// with `mode` exactly, open for writing; Write appends; Close closes it, first
// flushing it to the disk when `keep` is set (a failed flush is a failure).
// Rename moves an entry and never replaces one (an existing target is a
// failure); Remove removes a file, a link or an empty folder; MakeFolder makes
// a folder (an existing real folder is fine, a link is not); Flush flushes an
// open file or folder to the disk. Every operation answers false (-1 for
// Create, errno set) on failure.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::patchlib {

class PatchFiles {
public:
    virtual ~PatchFiles() = default;
    virtual int Create(int dir, const std::string& name, mode_t mode);
    virtual bool Write(int fd, const char* data, size_t size);
    virtual bool Close(int fd, bool keep);
    virtual bool Rename(int fromDir, const std::string& from, int toDir, const std::string& to);
    virtual bool Remove(int dir, const std::string& name);
    virtual bool MakeFolder(int dir, const std::string& name);
    virtual bool Flush(int fd);
};

// An open descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// The folder `relative` ('/'-separated parts, "" for `root` itself) below the
// open folder `root`, each part opened without following a link; invalid (errno
// set: ENOENT, ENOTDIR, ELOOP for a link...) when it cannot be reached so.
Fd OpenFolderBeneath(int root, std::string_view relative);

// "a/b/c" -> folder "a/b" and name "c"; "c" -> "" and "c".
std::pair<std::string_view, std::string_view> SplitPath(std::string_view path);

}  // namespace velmora::patchlib
