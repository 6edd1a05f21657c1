// The file operations the patch library changes a folder with, as a seam so a
// test can make any one of them fail.
//
// Stage gives a new file for the contents of `target` in target's folder that
// no name shows yet (an unnamed O_TMPFILE file; where the file system has none,
// a file named "<target>.vlpatch.tmp") with the permissions of the file it
// replaces (0644 for a new one); a process that dies before Publish leaves no
// trace of it. Write appends; Publish gives the staged file the name
// `target` (which must not exist); Discard drops a staged file that is not
// published. Rename, Remove and MakeFolder work on names. Every operation
// answers false (errno set) on failure.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>

namespace velmora::patchlib {

class PatchFiles {
public:
    virtual ~PatchFiles() = default;
    virtual int Stage(const std::filesystem::path& target);  // -1 on failure
    virtual bool Write(int staged, const char* data, size_t size);
    virtual bool Publish(int staged, const std::filesystem::path& target);
    virtual void Discard(int staged);
    virtual bool Rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual bool Remove(const std::filesystem::path& file);
    virtual bool MakeFolder(const std::filesystem::path& folder);

private:
    std::map<int, std::filesystem::path> named_;  // staged files that have a name
};

}  // namespace velmora::patchlib
