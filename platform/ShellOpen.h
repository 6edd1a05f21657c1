// Opening a file as the desktop would, in place of the shell's "open" verb.
//
// A regular file that the user may run is started as a program (by its
// absolute path, no arguments); any other existing file is handed to the
// desktop's opener, "xdg-open" found in an absolute folder of PATH, with the
// file's absolute path as its one argument. Nothing goes through a shell. A
// missing file, a missing opener or a program that cannot be started is an
// error; the started program runs on by itself (the caller may wait for it).
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Process.h"
#include "platform/Status.h"

namespace velmora::platform {

Result<Process> ShellOpen(const std::filesystem::path& file);

// Opens a web address in the desktop's browser (the same opener). Only "http://" and
// "https://" addresses without blanks or line ends are taken; anything else is an error,
// so no other scheme (file:, a program's own) can be opened this way.
Result<Process> ShellOpenWebAddress(std::string_view address);

}  // namespace velmora::platform
