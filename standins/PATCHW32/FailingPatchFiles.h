// Test support: file operations of the patch library of which the Nth
// changing one (stage, write, publish, rename, remove, folder) fails with
// ENOSPC, as a full disk or a lost permission would at one point of a run;
// everything else goes through to the real file system.
#pragma once

#include <cerrno>

#include "PatchFiles.h"

namespace velmora::patchlib {

class FailingPatchFiles : public PatchFiles {
public:
    explicit FailingPatchFiles(int n) : n_(n) {}
    int Stage(const std::filesystem::path& t) override { return Hit() ? -1 : PatchFiles::Stage(t); }
    bool Write(int fd, const char* d, size_t s) override { return !Hit() && PatchFiles::Write(fd, d, s); }
    bool Publish(int fd, const std::filesystem::path& t) override {
        if (Hit()) {
            PatchFiles::Discard(fd);
            return false;
        }
        return PatchFiles::Publish(fd, t);
    }
    bool Rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return !Hit() && PatchFiles::Rename(a, b);
    }
    bool Remove(const std::filesystem::path& f) override { return !Hit() && PatchFiles::Remove(f); }
    bool MakeFolder(const std::filesystem::path& f) override { return !Hit() && PatchFiles::MakeFolder(f); }
    bool failed() const { return failed_; }

private:
    bool Hit() {
        if (++count_ != n_) return false;
        failed_ = true;
        errno = ENOSPC;
        return true;
    }
    int n_;
    int count_ = 0;
    bool failed_ = false;
};

}  // namespace velmora::patchlib
