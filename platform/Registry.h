// The registry store: named keys with string and DWORD values under the roots
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, kept in files.
//
// Each root is one file in the store's folder (the known folder RegistryStore
// by default): "HKEY_CURRENT_USER.reg" and "HKEY_LOCAL_MACHINE.reg", in the
// text form of RegistryFile.h. Both roots belong to the user here (the store
// needs no administrator). Keys are paths with backslashes
// ("Software\Velmora\Velmora"); a trailing backslash is ignored, an empty
// component ("a\\b", "\a") is refused as BadName, and "" is the root itself.
// Keys and value names compare without regard to ASCII case.
//
// Every call reads the file afresh under a shared lock, and every change is a
// read-modify-write under an exclusive lock (flock on a lock file beside it)
// that replaces the file atomically, so programs running side by side never
// lose each other's values. A missing value (ValueMissing) is distinct from an
// empty string; reading a value of the other type gives WrongType. A damaged
// file gives Corrupt and is never overwritten, so nothing more is lost; an
// empty file is an empty store.
//
// Texts are stored as UTF-8. A text that has no UTF-8 form (an unpaired
// surrogate) is refused when written: BadName in a key or value name,
// BadValue in a value. Bytes in the file that are not valid UTF-8 (another
// writer's) read with U+FFFD in their place and are written back byte for
// byte when the file is rewritten for another change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace velmora::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

enum class RegStatus { Ok, KeyMissing, ValueMissing, WrongType, BadName, Corrupt, IoError, BadValue };
const char* RegStatusText(RegStatus status);

class RegistryStore {
public:
    explicit RegistryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // The store in the known folder RegistryStore.
    static Result<RegistryStore> Default();

    const std::filesystem::path& folder() const { return folder_; }

    RegStatus GetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                        std::u16string& out) const;
    RegStatus GetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                       uint32_t& out) const;

    // Set creates the key (and so every key above it) when missing.
    RegStatus SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                        std::u16string_view value);
    RegStatus SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t value);
    RegStatus CreateKey(RegistryRoot root, std::u16string_view key);
    RegStatus DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name);

private:
    std::filesystem::path folder_;
};

}  // namespace velmora::platform
