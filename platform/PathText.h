// Windows path texts at the OS boundary.
//
// File formats, messages and command lines carry Windows path texts such as
// ".\Data\Config\config.txt"; they stay as written until a file is opened, and
// OsPath turns them into a path for this system: every backslash becomes '/'.
// Nothing else changes (no case folding, no drive handling), so relative texts
// stay relative to the current folder. Wide texts are converted from UTF-16.
#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::platform {

std::filesystem::path OsPath(std::string_view windowsPathUtf8);
std::filesystem::path OsPath(std::u16string_view windowsPath);

}  // namespace velmora::platform
