// The patch file: a list of file changes relative to a folder.
//
//   "VLPATCH1", u32 count, then per file (little-endian):
//   u16 path length, path (UTF-8, '/' separated, relative, no "." or ".."
//   parts), u8 kind (0 whole file, 1 delta, 2 delete), u64 old size,
//   u32 old CRC-32, u64 new size, u32 new CRC-32, u64 data length, data.
// A whole file's data is a zstd frame of the new contents; a delta's is a zstd
// frame made with the old contents as its prefix (zstd's patch-from). A delta
// applies only to an old file of the recorded size and CRC-32.
//
// ParsePatch checks every bound and fails cleanly; DecodeEntry streams the new
// contents to `sink` in pieces, checking the size and CRC-32 it ends with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::patchlib {

enum class ChangeKind : uint8_t { Whole = 0, Delta = 1, Delete = 2 };

struct FileChange {
    std::string path;
    ChangeKind kind = ChangeKind::Whole;
    uint64_t oldSize = 0;
    uint32_t oldCrc = 0;
    uint64_t newSize = 0;
    uint32_t newCrc = 0;
    std::string_view data;  // into the patch bytes
};

uint32_t Crc32(std::string_view bytes);
// The CRC-32 of `crc`'s bytes followed by `bytes`.
uint32_t Crc32(uint32_t crc, std::string_view bytes);

// A path a patch may name: '/'-separated parts, relative, none empty, "." or "..",
// none holding a backslash or a NUL.
bool PlainRelativePath(std::string_view path);

// False (with `error`) for anything that is not a well-formed patch.
bool ParsePatch(std::string_view bytes, std::vector<FileChange>& changes, std::string& error);

// The new contents of `change` (not Delete) from `old` (the old file's bytes
// for a delta); `progress` gets the share done in 1/32768.
bool DecodeEntry(const FileChange& change, std::string_view old,
                 const std::function<bool(std::string_view piece)>& sink,
                 const std::function<void(uint32_t fraction)>& progress, std::string& error);

// A patch that turns the files `old` into `now` (path -> contents); paths only in
// `old` are deleted, changed ones become deltas, new ones whole files. `level`
// is zstd's compression level (19 for what is served; tests take 1 for speed).
std::string MakePatch(const std::vector<std::pair<std::string, std::string>>& old,
                      const std::vector<std::pair<std::string, std::string>>& now, int level = 19);

}  // namespace velmora::patchlib
