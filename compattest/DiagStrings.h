// The texts of the compatibility test: a language-neutral string table and an
// Italian one (language 1040), and the loader that picks by the user's
// language.
//
// The language is the DWORD value "KVRLanguage" under the current user's key
// "Software\Velmora\Velmora" in the registry store (a primary language id;
// missing or unreadable: 9, English). It is read on first use and again on a
// later use while the value read is still 0. Strings are kept in blocks of 16
// ids (id / 16); a language that has no string in an id's block is served by
// the neutral block, so English reads the neutral table, Italian its own, and an
// id whose block Italian lacks (160) comes from the neutral table. A missing or
// empty string gives "???". Texts come back as 8-bit text (UTF-8).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::compat {

// The maker's web host and the support page on it (string 132).
inline constexpr const char* kSupportHost = "www.velmora.example";

constexpr uint16_t kLangItalian = 1040;

// The two tables as the program ships them.
const platform::StringTables& DiagStringTables();

class DiagStrings {
public:
    // Reads the language from `registry`; without a store, English.
    explicit DiagStrings(std::optional<platform::RegistryStore> registry);

    std::string Load(uint32_t id) const;
    // The language in use (the primary language id).
    uint16_t Language() const;

private:
    std::optional<platform::RegistryStore> registry_;
    mutable Pyx::CheckedMutex mutex_;
    mutable uint32_t language_ VELMORA_GUARDED_BY(mutex_) = 0;
};

}  // namespace velmora::compat
