/*
 * Carries out registry calls on one file per root without keeping any data between calls. The
 * public methods wrap their arguments for Get, Set or Modify; the key is checked first, so a
 * malformed one is refused before the disk is touched. Read loads a root under a shared lock,
 * while Modify loads, changes and replaces it under one exclusive lock. A change that does not
 * answer Ok leaves the file as it was.
 */
#include "platform/Registry.h"

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/KnownFolders.h"
#include "platform/RegistryFile.h"

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

// The name is the stem of both the data file and the lock file, so readers and writers must take
// it from here to meet on the same lock.
const char* RootName(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// The key path without a trailing backslash, or nullopt when a component is
// empty or the text cannot be stored as it is.
std::optional<std::u16string_view> NormalKey(std::u16string_view key) {
    // The result is a view into the caller's text, so it must not outlive that text.
    if (!StorableText(key)) return std::nullopt;
    if (!key.empty() && key.back() == u'\\') key.remove_suffix(1);
    // A lone backslash has become "" by now and so names the root. Returning here also keeps
    // front() from being called on an empty view.
    if (key.empty()) return key;
    if (key.front() == u'\\' || key.find(u"\\\\") != std::u16string_view::npos) return std::nullopt;
    return key;
}

// The file's bytes as the root's data: an empty file (left by a save that
// never got to write) is an empty store, not damage.
RegStatus DecodeStored(const std::string& bytes, RegistryData& data) {
    if (bytes.empty()) return RegStatus::Ok;
    auto decoded = DecodeRegistry(bytes);
    if (!decoded) return RegStatus::Corrupt;
    // Assigned only after the whole text has decoded, so on Corrupt the caller's data is
    // untouched.
    data = std::move(*decoded);
    return RegStatus::Ok;
}

// Answers Ok with data left empty when there is no folder or no file; Get then reports KeyMissing,
// or ValueMissing for the root key "".
RegStatus Read(const fs::path& folder, RegistryRoot root, RegistryData& data) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return RegStatus::Ok;  // nothing stored yet
    // The lock is on a file of its own because a save replaces the data file: a lock on the old
    // file would not hold off a program that opens the new one.
    auto lock = FileLock::Acquire(folder / (std::string(".") + RootName(root) + ".lock"), FileLock::Mode::Shared);
    if (!lock) return RegStatus::IoError;
    auto bytes = ReadWholeFile(folder / (std::string(RootName(root)) + ".reg"));
    if (!bytes) return RegStatus::IoError;
    if (!bytes->has_value()) return RegStatus::Ok;
    return DecodeStored(**bytes, data);
}

// Runs `change` on the root's data under the exclusive lock and stores the
// result when `change` answers Ok.
RegStatus Modify(const fs::path& folder, RegistryRoot root, const std::function<RegStatus(RegistryData&)>& change) {
    // The error code is not looked at: if the parents could not be made, the mkdir below fails and
    // gives IoError.
    std::error_code ec;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    // EEXIST is the normal case after the first change, and also covers another program making the
    // folder at the same moment.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return RegStatus::IoError;
    // Held from before the read until after the replacement. If it were released between them, two
    // writers could start from the same data and the later save would drop the earlier one's
    // value.
    auto lock = FileLock::Acquire(folder / (std::string(".") + RootName(root) + ".lock"), FileLock::Mode::Exclusive);
    if (!lock) return RegStatus::IoError;
    fs::path file = folder / (std::string(RootName(root)) + ".reg");
    auto bytes = ReadWholeFile(file);
    if (!bytes) return RegStatus::IoError;
    RegistryData data;
    if (bytes->has_value()) {
        RegStatus read = DecodeStored(**bytes, data);
        if (read != RegStatus::Ok) return read;
    }
    RegStatus status = change(data);
    // Returning before the save is what lets a change refuse, as DeleteValue does with KeyMissing,
    // without rewriting the file.
    if (status != RegStatus::Ok) return status;
    return ReplaceFile(file, EncodeRegistry(data)) ? RegStatus::Ok : RegStatus::IoError;
}

// The checks run from key to value to type, and out is written only when they have all passed.
RegStatus Get(const fs::path& folder, RegistryRoot root, std::u16string_view key, std::u16string_view name,
              RegistryValue::Type type, RegistryValue& out) {
    auto normal = NormalKey(key);
    if (!normal) return RegStatus::BadName;
    RegistryData data;
    RegStatus status = Read(folder, root, data);
    if (status != RegStatus::Ok) return status;
    if (!data.KeyExists(*normal)) return RegStatus::KeyMissing;
    // A key may exist without a record of its own: with only "Software\Velmora\Velmora" stored,
    // "Software\Velmora" exists but FindKey gives null. That is ValueMissing, not KeyMissing.
    const RegistryKey* k = data.FindKey(*normal);
    const RegistryValue* v = k ? k->Find(name) : nullptr;
    if (!v) return RegStatus::ValueMissing;
    if (v->type != type) return RegStatus::WrongType;
    out = *v;
    return RegStatus::Ok;
}

RegStatus Set(const fs::path& folder, RegistryRoot root, std::u16string_view key, RegistryValue value) {
    auto normal = NormalKey(key);
    if (!normal || !StorableText(value.name)) return RegStatus::BadName;
    // A DWORD arrives with an empty text, which passes.
    if (!StorableText(value.text)) return RegStatus::BadValue;
    return Modify(folder, root, [&](RegistryData& data) {
        // Moving out of value relies on Modify running the change at most once; a second run would
        // store an emptied value.
        data.AddKey(*normal).Set(std::move(value));
        return RegStatus::Ok;
    });
}

}  // namespace

const char* RegStatusText(RegStatus status) {
    switch (status) {
        case RegStatus::Ok: return "ok";
        case RegStatus::KeyMissing: return "key not found";
        case RegStatus::ValueMissing: return "value not found";
        case RegStatus::WrongType: return "value of another type";
        case RegStatus::BadName: return "malformed key or value name";
        case RegStatus::BadValue: return "text with an unpaired surrogate cannot be stored";
        case RegStatus::Corrupt: return "registry file damaged";
        case RegStatus::IoError: return "registry file cannot be read or written";
    }
    // Reached only by a number outside the enumerators. Without a default label the compiler can
    // warn when a new status is not handled above.
    return "?";
}

Result<RegistryStore> RegistryStore::Default() {
    auto folder = GetKnownFolder(KnownFolder::RegistryStore);
    if (!folder) return folder.status();
    return RegistryStore(*folder);
}

RegStatus RegistryStore::GetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                   std::u16string& out) const {
    // Reading into a local keeps the caller's out unchanged on failure.
    RegistryValue v;
    RegStatus status = Get(folder_, root, key, name, RegistryValue::Type::String, v);
    if (status == RegStatus::Ok) out = std::move(v.text);
    return status;
}

RegStatus RegistryStore::GetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                  uint32_t& out) const {
    RegistryValue v;
    RegStatus status = Get(folder_, root, key, name, RegistryValue::Type::Dword, v);
    if (status == RegStatus::Ok) out = v.dword;
    return status;
}

RegStatus RegistryStore::SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                   std::u16string_view value) {
    // The fields are given by position, so their order must match RegistryValue. The two empty
    // ones at the end are the stored bytes; left empty, they make the encoder write the new text.
    return Set(folder_, root, key,
               RegistryValue{std::u16string(name), RegistryValue::Type::String, std::u16string(value), 0, {}, {}});
}

RegStatus RegistryStore::SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                  uint32_t value) {
    return Set(folder_, root, key, RegistryValue{std::u16string(name), RegistryValue::Type::Dword, {}, value, {}, {}});
}

RegStatus RegistryStore::CreateKey(RegistryRoot root, std::u16string_view key) {
    auto normal = NormalKey(key);
    if (!normal) return RegStatus::BadName;
    // A key that is already there is found, not doubled, and keeps its values.
    return Modify(folder_, root, [&](RegistryData& data) {
        data.AddKey(*normal);
        return RegStatus::Ok;
    });
}

RegStatus RegistryStore::DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name) {
    auto normal = NormalKey(key);
    if (!normal) return RegStatus::BadName;
    return Modify(folder_, root, [&](RegistryData& data) {
        // KeyExists also accepts a key known only through a deeper one; such a key has no values,
        // so it falls through to ValueMissing. Erasing the last value leaves the key in place.
        if (!data.KeyExists(*normal)) return RegStatus::KeyMissing;
        RegistryKey* k = data.FindKey(*normal);
        return k && k->Erase(name) ? RegStatus::Ok : RegStatus::ValueMissing;
    });
}

}  // namespace velmora::platform
