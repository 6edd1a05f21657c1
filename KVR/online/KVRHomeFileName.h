// The names of a home's files.
//
// HomeBaseName: the home file name without a trailing ".lightmapped.home" or ".home"
// (compared without regard to ASCII case); any other name is its own base. Only the end
// of the name is looked at, so folders such as "My.homes" or "x.lightmapped" stay as
// they are. The home is base + ".home" (HomeFileName: the file a save, and a save as a
// room file, writes for the name the user gave), its terrain base + ".terrain", the file a
// save writes first base + ".~tmp".
// TitleName: a home's path as the window title shows it: its file name (what follows the
// last '\\' or '/'), whole, however long.
// IsPlainFileName: a name that stays inside the folder it is joined to: not empty, not
// "." or "..", without separators ('/', '\\'), drive or stream colons, control characters
// or double quotes (a home's name may reach the engine's option text when it is opened,
// where a quote would end the name's group).
#pragma once

#include <string>
#include <string_view>

namespace kvr::online {

std::u16string HomeBaseName(std::u16string_view file);
std::u16string HomeFileName(std::u16string_view file);
std::u16string TitleName(std::u16string_view path);
bool IsPlainFileName(std::u16string_view name);

}  // namespace kvr::online
