// Test support: file operations of the patch library of which the Nth
// changing one (create, write, close, rename, remove, folder, flush) fails
// with ENOSPC, as a full disk or a lost permission would at one point of a
// run; everything else goes through to the real file system. With `halt`,
// every operation from the Nth on fails, as if the process had died there
// (descriptors are still closed). Flushes are counted but not done: these
// tests look at names, not at what a power loss would keep. N = 0 never fails.
#pragma once

#include <cerrno>

#include "PatchFiles.h"

namespace velmora::patchlib {

class FailingPatchFiles : public PatchFiles {
public:
    explicit FailingPatchFiles(int n, bool halt = false) : n_(n), halt_(halt) {}
    int Create(const std::filesystem::path& f, mode_t m) override { return Hit() ? -1 : PatchFiles::Create(f, m); }
    bool Write(int fd, const char* d, size_t s) override { return !Hit() && PatchFiles::Write(fd, d, s); }
    bool Close(int fd, bool keep) override {
        if (Hit()) {
            PatchFiles::Close(fd, false);
            errno = ENOSPC;
            return false;
        }
        (void)keep;
        return PatchFiles::Close(fd, false);
    }
    bool Rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return !Hit() && PatchFiles::Rename(a, b);
    }
    bool Remove(const std::filesystem::path& f) override { return !Hit() && PatchFiles::Remove(f); }
    bool MakeFolder(const std::filesystem::path& f) override { return !Hit() && PatchFiles::MakeFolder(f); }
    bool Flush(const std::filesystem::path&) override { return !Hit(); }
    bool failed() const { return failed_; }

private:
    bool Hit() {
        ++count_;
        if (n_ <= 0 || (count_ != n_ && !(halt_ && count_ > n_))) return false;
        failed_ = true;
        errno = ENOSPC;
        return true;
    }
    int n_;
    bool halt_;
    int count_ = 0;
    bool failed_ = false;
};

}  // namespace velmora::patchlib
