/*
 * Keeps the texts of all languages in one map ordered by language, then id, so each table is a
 * contiguous run of keys. Find hands out views into the stored strings, which hold until that text
 * is replaced or the tables go away.
 */
#include "platform/StringTable.h"

namespace velmora::platform {

StringTables::StringTables(std::initializer_list<StringEntry> entries) {
    for (const auto& e : entries) Add(e.language, e.id, e.text);
}

void StringTables::Add(uint16_t language, uint32_t id, std::u16string_view text) {
    strings_[{language, id}] = std::u16string(text);
}

bool StringTables::HasLanguage(uint16_t language) const {
    // The smallest possible key of the language: the search lands on its first text, or on a later
    // language if it has none.
    auto it = strings_.lower_bound({language, 0});
    return it != strings_.end() && it->first.first == language;
}

std::optional<std::u16string_view> StringTables::Find(uint16_t language, uint32_t id) const {
    auto it = strings_.find({language, id});
    if (it == strings_.end()) return std::nullopt;
    return std::u16string_view(it->second);
}

std::optional<std::u16string_view> StringTables::FindWithFallback(uint16_t language, uint32_t id) const {
    if (auto s = Find(language, id)) return s;
    // The map is ordered by language, so the first English table found is the lowest.
    for (const auto& [key, text] : strings_)
        if (PrimaryLangId(key.first) == kLangEnglish && key.second == id) return std::u16string_view(text);
    return Find(kLangNeutral, id);
}

}  // namespace velmora::platform
