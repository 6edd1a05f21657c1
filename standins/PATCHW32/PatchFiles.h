// The file operations the patch library changes a folder with, as a seam so a
// test can make any one of them fail.
//
// Create makes a new file (it must not exist) with `mode` exactly, open for
// writing; Write appends; Close closes it, first flushing it to the disk when
// `keep` is set (a failed flush is a failure). Rename, Remove (a file or an
// empty folder), MakeFolder (an existing one is fine) work on names; Flush
// flushes a file or a folder (its entries) to the disk. Every operation
// answers false (-1 for Create, errno set) on failure.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace velmora::patchlib {

class PatchFiles {
public:
    virtual ~PatchFiles() = default;
    virtual int Create(const std::filesystem::path& file, mode_t mode);
    virtual bool Write(int fd, const char* data, size_t size);
    virtual bool Close(int fd, bool keep);
    virtual bool Rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual bool Remove(const std::filesystem::path& file);
    virtual bool MakeFolder(const std::filesystem::path& folder);
    virtual bool Flush(const std::filesystem::path& fileOrFolder);
};

}  // namespace velmora::patchlib
