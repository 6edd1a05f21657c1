// Named mutexes shared by all of one user's processes ("Global\Velmora",
// "Global\KVRLauncher", "Global\KVRSend").
//
// The programs use a named mutex as a marker that a program runs: they create
// it owned and keep it for their lifetime, or create it and close it at once to
// see whether another holds it. Here a named mutex is an exclusive flock on an
// owner-only (0600) lock file in the private runtime folder's "mutex" folder;
// the file name is the mutex name with every byte outside [A-Za-z0-9._-]
// written as %XX, so "Global\Velmora" is "Global%5CVelmora.lock" and no name
// can reach outside that folder. The lock ends with its holder, however it
// ends, so a crashed program never leaves the mutex taken.
//
// TryCreateOwned gives the owned mutex, or an error whose code is EEXIST when
// another holder has it (ERROR_ALREADY_EXISTS on Windows), or another code
// when the lock file cannot be made. A mutex is owned by the object (a second
// TryCreateOwned in the same process also finds it taken); destroying the
// object releases it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/FileLock.h"
#include "platform/Status.h"

namespace velmora::platform {

class NamedMutex {
public:
    static Result<NamedMutex> TryCreateOwned(std::u16string_view name);
    // True when some object holds the mutex now (a create-and-close probe).
    static bool IsHeld(std::u16string_view name);
    // The lock file of `name` (for diagnostics and tests).
    static Result<std::filesystem::path> LockFile(std::u16string_view name);

    NamedMutex(NamedMutex&&) noexcept = default;
    NamedMutex& operator=(NamedMutex&&) noexcept = default;

private:
    explicit NamedMutex(FileLock lock) : lock_(std::move(lock)) {}
    FileLock lock_;
};

}  // namespace velmora::platform
