// Small text helpers of the machine readers: a whole file of the kernel's
// pseudo file systems (empty when it cannot be read) and a text without the
// blanks, tabs and line ends around it.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::compat {

std::string ReadMachineFile(const std::filesystem::path& path);
std::string TrimBlanks(const std::string& text);

}  // namespace velmora::compat
