// Whole-file reads and atomic replacement of files that hold the user's data.
//
// ReplaceFile writes the bytes to a new temporary file in the same folder,
// flushes it to disk (fsync), renames it over `file` and flushes the folder, so
// a reader sees either the old or the new content and a crash never leaves a
// half-written file. It is Pyx::AtomicFile (Pyx/PyxBasis/PyxAtomicFile.h):
// unique temporary names, owner-only (0600) from the start, stale temporaries
// of killed savers removed. A link at `file` is replaced, never followed;
// anything else that is not a regular file (a folder, a named pipe, a device,
// a socket) is refused and left as it is. On any failure the
// temporary file is removed, `file` is left as it was and the failure is
// returned.
//
// CheckReplaceable tells, before anything is written, whether a whole new file may take
// the place of `file` (a path whose links are already followed): it may when `file` is a
// regular file, or names nothing yet in a folder that exists. Otherwise the cause, worded
// to follow the path: "is a named pipe (FIFO), not a regular file", "lies in a folder that
// does not exist (<folder>)", ...
//
// ReadWholeFile gives nullopt when the file does not exist.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace velmora::platform {

Status ReplaceFile(const std::filesystem::path& file, std::string_view bytes);
Status CheckReplaceable(const std::filesystem::path& file);
Result<std::optional<std::string>> ReadWholeFile(const std::filesystem::path& file);

}  // namespace velmora::platform
