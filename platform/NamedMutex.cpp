/*
 * Maps a mutex name to a lock file path and takes an exclusive lock there; the held check tries
 * the same acquisition, so both share one meaning of taken.
 */
#include "platform/NamedMutex.h"

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/KnownFolders.h"
#include "platform/PercentText.h"

namespace velmora::platform {

Result<std::filesystem::path> NamedMutex::LockFile(std::u16string_view name) {
    if (name.empty()) return Status::Error(EINVAL, "a named mutex needs a name");
    std::string file = PercentEncode(Pyx::N(name), FileNameByte);
    file += ".lock";
    // Escapes count three bytes each: 83 backslashes plus ".lock" make 254 and pass, 84 make 257
    // and fail.
    if (file.size() > 255) return Status::Error(ENAMETOOLONG, "mutex name too long");
    auto folder = PrivateRuntimeFolder("mutex");
    if (!folder) return folder.status();
    return *folder / file;
}

Result<NamedMutex> NamedMutex::TryCreateOwned(std::u16string_view name) {
    auto file = LockFile(name);
    if (!file) return file.status();
    auto lock = FileLock::TryAcquire(*file, FileLock::Mode::Exclusive);
    if (!lock) {
        if (lock.status().code == EWOULDBLOCK) return Status::Error(EEXIST, "mutex " + Pyx::N(name) + " is taken");
        return lock.status();
    }
    return NamedMutex(std::move(*lock));
}

bool NamedMutex::IsHeld(std::u16string_view name) {
    auto mutex = TryCreateOwned(name);
    // Other failures, such as an empty name, answer false. A lock gained by the probe ends with
    // `mutex`.
    return !mutex && mutex.status().code == EEXIST;
}

}  // namespace velmora::platform
