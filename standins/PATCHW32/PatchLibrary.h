// The patch library's one entry, as the patch applier calls it.
//
// ApplyPatch(commandLine, callback, mode): the command line names the patch
// file (in double quotes, or up to the first " /"), followed by switches that
// are accepted and ignored. The patch's files are relative to the current
// folder, which is locked while the patch runs. What an interrupted earlier
// patch left is finished first (PatchJournal.h); when that was this very patch
// (same CRC-32 and size) it is in place and the result is 0, and so it is when
// a file is not the version the patch expects because the folder already holds
// exactly what the patch makes (the same patch run again). Every new file is
// then written and flushed into the stage; only when every file of the patch
// decoded and checked out is the journal written and the folder changed (new
// folders made, each original moved aside, the staged file moved in under its
// name, deleted files moved aside); when any step of that fails, everything
// done is undone in reverse order, so a patch that fails leaves the folder
// exactly as it was, and one that is killed is finished or undone by the next
// run. The originals moved aside are removed once every file is in place and
// flushed. Nothing is done through a link. A patch that names the same path
// twice or the library's own names (PatchJournal.h's ReservedPath) is refused
// (kBadPatch). Returns 0 on success, else an error code
// (kBadCommandLine...).
//
// Mode 1 reports through the callback; mode 0 applies without calling it; any
// other mode is refused (kBadCommandLine). The callback gets (id, data) and
// returns 8-bit text: 6 announces the number of files (data: uint32_t count),
// 7 says a file begins (data null), 5 reports progress in the current file
// (data: uint32_t, a fraction of 32,768). Its replies are not needed.
#pragma once

#include <cstdint>

#include "PatchFiles.h"

namespace velmora::patchlib {

using PatchCallback = const char* (*)(uint32_t id, const void* data);

constexpr uint32_t kBadCommandLine = 1;
constexpr uint32_t kCannotReadPatch = 2;
constexpr uint32_t kBadPatch = 3;
constexpr uint32_t kFileMismatch = 4;
constexpr uint32_t kCannotWrite = 5;

constexpr uint32_t kModeSilent = 0;
constexpr uint32_t kModeReport = 1;

uint32_t ApplyPatch(const char* commandLine, PatchCallback callback, uint32_t mode);
// The same through `files` (a test makes one of its operations fail).
uint32_t ApplyPatch(const char* commandLine, PatchCallback callback, uint32_t mode, PatchFiles& files);

}  // namespace velmora::patchlib
