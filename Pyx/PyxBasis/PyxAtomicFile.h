// Atomic replacement of a file, and opening files that must be regular files.
//
// AtomicFile is the one way the code base replaces a file that holds data: the new content
// goes into a temporary file in the target's folder, which is flushed to disk (fsync) and
// renamed over the target, and the folder is flushed; a reader, or a process that dies at
// any point, sees the old file or the new one and never anything in between.
//
// The temporary file is ".<target name>.<16 random hex digits>.tmp", created exclusively
// (a name that exists already is never reused; creation is retried with a new random part).
// It is created with the target's permission bits when the target exists (owner-only until
// they are set, before any byte is written), else with `newFileMode` (less the umask). The
// writer holds an advisory lock (flock) on its temporary file while it lives, so after a
// successful replacement the temporaries of the same target that nobody holds any more
// (left by a process that died while saving) are removed; those of a save in progress stay.
// RemoveStaleIn removes, by the same rule, the temporaries of every target in a folder.
//
// A target that is a symbolic link is replaced by the new file (the file it named is left
// alone), unless the writer is made with Links::Follow (a user's documents: a home he opened
// through a link): then the file the link names (followed link by link, as the system
// follows them) is replaced, the temporary file beside it, and the link stays and names the
// new content. A target with other hard links is replaced like any other (its other names
// keep the earlier content): writing it in place would leave a half-written file to a
// process that dies while saving.
// A target that exists and is not a regular file (a FIFO, a device) is refused.
// A failure at any step removes the temporary file, leaves the target as it was and is
// reported (Error, ErrorCode). Every open, write, sync, rename and unlink goes through the
// FileSystem seam, so tests can inject faults.
//
// The content is appended (Append), gathered in a buffer of about 1 MiB that goes to the
// temporary file as it fills, and at Flush or Commit. The first failed write is kept: every
// later Append and Flush answers it, and Commit refuses (the temporary file is removed).
// A writer that appends does not write through Handle().
//
// OpenRegularFile opens a path without blocking (a FIFO or a device would block
// or never end) and refuses anything but a regular file (-1, errno EINVAL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace Pyx {

// The outcome of a write: ok, or failed with the errno of the failure (0 when the file took
// fewer bytes without one).
struct [[nodiscard]] WriteStatus {
    bool ok = true;
    int code = 0;
    explicit operator bool() const { return ok; }
};

class AtomicFile {
public:
    // KeepTarget: the target's rights, `newFileMode` for a new file; OwnerOnly: always 0600.
    enum class Rights { KeepTarget, OwnerOnly };
    // Replace: a link at the target is replaced; Follow: the file it names is.
    enum class Links { Replace, Follow };

    // Begins the replacement of `target` (a path on this system): creates the temporary file.
    explicit AtomicFile(std::string target, unsigned newFileMode = 0666, Rights rights = Rights::KeepTarget,
                        Links links = Links::Replace);
    ~AtomicFile();  // discards the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The temporary file's descriptor (read and write), -1 when it could not be made.
    int Handle() const { return fd_; }
    const std::string& TempPath() const { return temp_; }
    const std::string& Target() const { return target_; }

    // Appends `n` bytes to the content (after those appended before). A failed write, now
    // or before, answers its errno.
    WriteStatus Append(const void* data, std::size_t n) {
        // `n - 1` keeps an empty append, like every other, on the slow path while the buffer
        // is absent (no room yet, or none since a failure), so it answers a kept failure.
        if (n - 1 < room_ - used_) [[likely]] {
            std::memcpy(buffer_.get() + used_, data, n);
            used_ += n;
            return {};
        }
        return AppendSlow(data, n);
    }
    WriteStatus Append(std::string_view bytes) { return Append(bytes.data(), bytes.size()); }
    // Writes what the buffer holds to the temporary file.
    WriteStatus Flush();
    // The first failed write (ok while none failed).
    WriteStatus Written() const { return written_; }

    // Now: the file and the rename are on disk when Commit answers; Later: the system writes them
    // when it will (a copy of what can be had again, such as a download, whose folder may hold
    // many: its stale temporaries are left to a sweep of the folder, RemoveStaleIn).
    enum class OnDisk { Now, Later };
    // Writes what is buffered, flushes the temporary file (OnDisk::Now), renames it over the target (with `noReplace`,
    // fails with EEXIST when the target exists), flushes the folder and removes stale temporaries of the target (both
    // OnDisk::Now only).
    bool Commit(bool noReplace = false, OnDisk onDisk = OnDisk::Now);
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();

    // The first failure: a message naming the step and the file, and its errno.
    const std::string& Error() const { return error_; }
    int ErrorCode() const { return code_; }

    // Removes from `folder` (a path on this system) the temporary files of every target that
    // no living writer holds: those left by processes that ended while writing. The
    // temporaries of writers at work, in this process or another, stay.
    static void RemoveStaleIn(const std::string& folder);

    // Replaces the whole content of `target` with `bytes`. False (and `error`) on failure.
    static bool Replace(const std::string& target, std::string_view bytes, Rights rights = Rights::KeepTarget,
                        std::string* error = nullptr, int* code = nullptr, Links links = Links::Replace);

private:
    bool Fail(const std::string& what, int code);
    void RemoveStale() const;
    static void RemoveUnheld(const std::string& folder, const std::string& prefix);
    WriteStatus AppendSlow(const void* data, std::size_t n);
    WriteStatus WriteOut(const char* data, std::size_t n);

    std::string target_, folder_, prefix_, temp_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;  // made at the first append
    std::size_t room_ = 0, used_ = 0;
    int64_t offset_ = 0;     // where the buffer's bytes go in the temporary file
    WriteStatus written_;    // the first failed write
    bool committed_ = false;
    std::string error_;
    int code_ = 0;
};

// The file that `osPath` names once its symbolic links are followed (a link's relative
// target is taken from the link's folder): `osPath` itself when it is no link, or a link
// to a file that does not exist yet (which a save then creates). False, errno ELOOP, for a
// chain of more links than the system follows.
bool FollowLinks(const std::string& osPath, std::string& file);

// Opens `osPath` with `flags` (through the FileSystem seam) without blocking, and keeps it
// only when it is a regular file. -1 with errno otherwise (EINVAL: not a regular file).
int OpenRegularFile(const std::string& osPath, int flags, unsigned mode = 0666);

// A new owner-only file in `folder` (a path on this system) that has no name, so it goes
// away with its last descriptor however the process ends. -1 with errno on failure.
int OpenAnonymousFile(const std::string& folder);

}  // namespace Pyx
