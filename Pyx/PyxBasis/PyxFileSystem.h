// The operating-system boundary of the engine's file layer.
//
// Paths inside the engine are Windows path texts (wide, backslashes allowed); OsPath is the
// one place where such a text becomes an OS path: every backslash turns into '/', and the
// text is encoded as UTF-8.
//
// FileSystem is the seam under Pyx::File, the file search, the configuration writer and the
// home load's questions about a file: every open, positioned read and write, length query,
// status query, sync, rename, unlink and existence test goes through the current FileSystem, so a test can inject a fault (a write that fails
// half way, a rename that fails) by installing a subclass. The default forwards to POSIX. Results follow
// POSIX: -1 with errno on failure. Set() is meant for tests and single-threaded set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace Pyx {

std::string OsPath(std::u16string_view path);

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual int Open(const std::string& osPath, int flags, unsigned mode);
    virtual int Close(int fd);
    virtual int64_t ReadAt(int fd, void* buffer, std::size_t count, int64_t offset);
    virtual int64_t WriteAt(int fd, const void* buffer, std::size_t count, int64_t offset);
    virtual int64_t Length(int fd);
    // The status of the file `osPath` names, its links followed (as stat(2)).
    virtual int Stat(const std::string& osPath, struct stat& st);
    virtual int Sync(int fd);
    virtual int Rename(const std::string& from, const std::string& to);
    // Rename only while no file is named `to` (-1, errno EEXIST, when one is).
    virtual int RenameNew(const std::string& from, const std::string& to);
    virtual int Unlink(const std::string& osPath);
    virtual bool Exists(const std::string& osPath);

    // The file system in use.
    static FileSystem& Get();
    // Installs fs (null: the POSIX default) and returns the one it replaces.
    static FileSystem* Set(FileSystem* fs);
};

}  // namespace Pyx
