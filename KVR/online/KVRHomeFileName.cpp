/*
 * Trims home file names at their end or last separator, and screens names by character.
 */
#include "KVR/online/KVRHomeFileName.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace kvr::online {

namespace {

bool EndsWithIgnoreCase(std::u16string_view text, std::u16string_view end) {
    // The size test comes first, since the subtraction would otherwise wrap and substr would
    // throw.
    return text.size() >= end.size() && Pyx::EqualNoCase(text.substr(text.size() - end.size()), end);
}

}  // namespace

std::u16string HomeBaseName(std::u16string_view file) {
    // The longer ending goes first: tried second, "a.lightmapped.home" would yield
    // "a.lightmapped".
    for (std::u16string_view end : {std::u16string_view(u".lightmapped.home"), std::u16string_view(u".home")})
        if (EndsWithIgnoreCase(file, end))
            return std::u16string(file.substr(0, file.size() - end.size()));
    return std::u16string(file);
}

// Stripping first turns "Den.HOME" into "Den.home", not "Den.HOME.home".
std::u16string HomeFileName(std::u16string_view file) { return HomeBaseName(file) + u".home"; }

std::u16string TitleName(std::u16string_view path) {
    // A path ending in a separator gives an empty title.
    const std::size_t cut = path.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':' || c == u'"')
            return false;
    return true;
}

}  // namespace kvr::online
