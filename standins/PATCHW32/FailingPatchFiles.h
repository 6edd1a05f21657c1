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
    int Create(int d, const std::string& f, mode_t m) override { return Hit() ? -1 : PatchFiles::Create(d, f, m); }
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
    bool Rename(int da, const std::string& a, int db, const std::string& b) override {
        return !Hit() && PatchFiles::Rename(da, a, db, b);
    }
    bool Remove(int d, const std::string& f) override { return !Hit() && PatchFiles::Remove(d, f); }
    bool MakeFolder(int d, const std::string& f) override { return !Hit() && PatchFiles::MakeFolder(d, f); }
    bool Flush(int) override { return !Hit(); }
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

// Test support: a run that dies right after its journal is in place, with every
// new file staged and nothing of the folder changed yet (the state a kill in
// the folder phase starts from).
class DieAfterJournalFiles : public PatchFiles {
public:
    int Create(int d, const std::string& f, mode_t m) override { return dead_ ? Dead(-1) : PatchFiles::Create(d, f, m); }
    bool Write(int fd, const char* d, size_t s) override { return !dead_ && PatchFiles::Write(fd, d, s); }
    bool Close(int fd, bool keep) override {
        if (!dead_) return PatchFiles::Close(fd, keep);
        PatchFiles::Close(fd, false);
        return Dead(false);
    }
    bool Rename(int da, const std::string& a, int db, const std::string& b) override {
        if (dead_) return Dead(false);
        if (!PatchFiles::Rename(da, a, db, b)) return false;
        dead_ = b == "vlpatch.journal";
        return true;
    }
    bool Remove(int d, const std::string& f) override { return !dead_ && PatchFiles::Remove(d, f); }
    bool MakeFolder(int d, const std::string& f) override { return !dead_ && PatchFiles::MakeFolder(d, f); }
    bool Flush(int) override { return !dead_; }

private:
    template <class T>
    static T Dead(T value) {
        errno = ENOSPC;
        return value;
    }
    bool dead_ = false;
};

}  // namespace velmora::patchlib
