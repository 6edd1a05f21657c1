// The patch library's one entry, as the patch applier calls it.
//
// ApplyPatch(commandLine, callback, mode): the command line names the patch
// file (in double quotes, or up to the first " /"), followed by switches that
// are accepted and ignored. The patch's files are relative to the current
// folder. Every new file is first written beside its original as
// "<name>.vlpatch.tmp"; only when every file of the patch decoded and checked
// out are they renamed over the originals and the deletions done, so a patch
// that fails leaves the folder as it was. Returns 0 on success, else an error
// code (kBadCommandLine...).
//
// The callback gets (id, data) and returns 8-bit text: 6 announces the number
// of files (data: uint32_t count), 7 says a file begins (data null), 5 reports
// progress in the current file (data: uint32_t, a fraction of 32,768).
#pragma once

#include <cstdint>

namespace velmora::patchlib {

using PatchCallback = const char* (*)(uint32_t id, const void* data);

constexpr uint32_t kBadCommandLine = 1;
constexpr uint32_t kCannotReadPatch = 2;
constexpr uint32_t kBadPatch = 3;
constexpr uint32_t kFileMismatch = 4;
constexpr uint32_t kCannotWrite = 5;

uint32_t ApplyPatch(const char* commandLine, PatchCallback callback, uint32_t mode);

}  // namespace velmora::patchlib
