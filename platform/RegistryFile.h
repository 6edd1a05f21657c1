// The text form of one registry root, as the registry store keeps it on disk.
//
//   VelmoraRegistry 1
//   K<TAB>Software\Velmora\Velmora
//   S<TAB>OpenFile<TAB>C:\Homes\My home.kvr
//   D<TAB>KVRLanguage<TAB>00000009
//
// UTF-8, one record per line: a key line ("K", the key path) opens a key; the
// string ("S") and DWORD ("D", 8 hexadecimal digits) lines after it are its
// values. In names and texts the bytes '%', TAB, CR, LF and the other control
// bytes are written as %XX. An empty string value is a line with an empty
// third field, so it stays distinct from a missing value.
//
// Keys and value names compare without regard to ASCII case, as the original
// platform's registry does; the case first written is kept. Decode checks
// every field and gives nullopt for anything malformed, so a damaged file is
// reported and never half read.
//
// A name or text whose bytes are not valid UTF-8 (left by another writer) is
// not damage: it reads as text with U+FFFD in place of each bad sequence, and
// its bytes are kept (the `stored...` fields) and written back unchanged, so
// rewriting the file for an unrelated change alters nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

struct RegistryValue {
    enum class Type { String, Dword };
    std::u16string name;
    Type type = Type::String;
    std::u16string text;  // Type::String
    uint32_t dword = 0;   // Type::Dword
    // The bytes read from the file when they are not valid UTF-8, else empty.
    std::string storedName, storedText;
};

struct RegistryKey {
    std::u16string path;  // "Software\Velmora\Velmora"; "" is the root itself
    std::vector<RegistryValue> values;
    std::string storedPath;  // the bytes read when they are not valid UTF-8, else empty

    const RegistryValue* Find(std::u16string_view name) const;
    // Adds the value or replaces the one with the same name.
    void Set(RegistryValue value);
    bool Erase(std::u16string_view name);
};

struct RegistryData {
    std::vector<RegistryKey> keys;  // in the order first written

    RegistryKey* FindKey(std::u16string_view path);
    const RegistryKey* FindKey(std::u16string_view path) const;
    RegistryKey& AddKey(std::u16string_view path);  // finds or adds
    // A key exists when it was created or when a key below it exists.
    bool KeyExists(std::u16string_view path) const;
};

// True when the text survives the trip to UTF-8 and back (no unpaired surrogate).
bool StorableText(std::u16string_view text);

std::string EncodeRegistry(const RegistryData& data);
std::optional<RegistryData> DecodeRegistry(std::string_view text);

}  // namespace velmora::platform
