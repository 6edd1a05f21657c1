// String tables by language: the user-interface texts of a program, one table
// per language identifier.
//
// A language identifier is the original platform's 16-bit LANGID: the primary
// language in the low 10 bits, the sub-language above (0x0C09 is English,
// Australia; 0x0419 Russian; 0 the neutral table). Find looks in exactly one
// table. FindWithFallback looks in the table asked for, then in the English
// tables (primary language 9, lowest identifier first), then in the neutral
// table, so a text missing from a translation shows in English. The programs
// decide which of the two their texts need.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::platform {

constexpr uint16_t kLangNeutral = 0;
constexpr uint16_t kLangEnglish = 9;

constexpr uint16_t MakeLangId(uint16_t primary, uint16_t sub) { return static_cast<uint16_t>(sub << 10 | primary); }
constexpr uint16_t PrimaryLangId(uint16_t language) { return language & 0x3FF; }
constexpr uint16_t SubLangId(uint16_t language) { return static_cast<uint16_t>(language >> 10); }

struct StringEntry {
    uint16_t language;
    uint32_t id;
    std::u16string_view text;
};

class StringTables {
public:
    StringTables() = default;
    StringTables(std::initializer_list<StringEntry> entries);

    // Adds or replaces one string.
    void Add(uint16_t language, uint32_t id, std::u16string_view text);
    bool HasLanguage(uint16_t language) const;

    std::optional<std::u16string_view> Find(uint16_t language, uint32_t id) const;
    std::optional<std::u16string_view> FindWithFallback(uint16_t language, uint32_t id) const;

private:
    std::map<std::pair<uint16_t, uint32_t>, std::u16string> strings_;
};

}  // namespace velmora::platform
