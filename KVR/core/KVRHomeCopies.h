// The program's own copies of a home: "AutoSave.home", "QuickSave.home" and the share
// upload's "TempHomeShare..." files. The next copy replaces each of them, so none is a home
// of the user's: none enters the recent homes, and a home opened from one is saved under a
// name of the user's, never back over the copy.
#pragma once

#include <string_view>

// Whether `path` (a path of this machine or a Windows path text) names one of the copies.
inline bool KVRIsProgramHomeCopy(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    return name == u"AutoSave.home" || name == u"QuickSave.home" || name.starts_with(u"TempHomeShare");
}
