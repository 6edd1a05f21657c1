// File versions of the system's programs.
//
// A program states its version with VELMORA_FILE_VERSION(major, minor, build,
// revision) in one of its source files. That places a 52-byte fixed version
// block (the original platform's fixed file information: signature 0xFEEF04BD,
// structure version 0x00010000, the file version as two 32-bit words (major
// and minor in the high and low halves of the first, build and revision in the
// second), the product version likewise, then flags, system, type and date
// words, all little-endian) in the ELF section ".velmora_version".
//
// ReadFileVersion finds that section in an ELF64 file and checks it: the
// section must be exactly 52 bytes with the signature and structure version.
// Every offset and size read from the file is checked against the file's
// length, so a damaged or hostile file is an error, never a crash.
// FileVersionText gives "%d.%d.%d.%d", empty on any failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Status.h"

namespace velmora::platform {

struct FileVersion {
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
    bool operator==(const FileVersion&) const = default;
};

struct FixedVersionBlock {
    uint32_t signature;
    uint32_t structVersion;
    uint32_t fileVersionMS, fileVersionLS;
    uint32_t productVersionMS, productVersionLS;
    uint32_t flagsMask, flags, os, type, subtype, dateMS, dateLS;
};
static_assert(sizeof(FixedVersionBlock) == 52);

constexpr uint32_t kFixedVersionSignature = 0xFEEF04BD;

// Reads `size` bytes at `offset` into `out`; false when the file has fewer.
using FileReader = std::function<bool(uint64_t offset, size_t size, void* out)>;

Result<FileVersion> ParseFileVersion(const FileReader& read, uint64_t fileSize);
Result<FileVersion> ReadFileVersion(const std::filesystem::path& file);
std::u16string FileVersionText(const std::filesystem::path& file);

}  // namespace velmora::platform

// clang's AddressSanitizer pads globals with red zones, which would make the section longer than
// the block.
#if defined(__clang__)
#define VELMORA_FILE_VERSION_UNPADDED __attribute__((no_sanitize("address")))
#else
#define VELMORA_FILE_VERSION_UNPADDED
#endif
#define VELMORA_FILE_VERSION(major, minor, build, revision)                                                      \
    extern "C" __attribute__((used, section(".velmora_version"), aligned(4))) VELMORA_FILE_VERSION_UNPADDED     \
    const ::velmora::platform::FixedVersionBlock velmora_file_version = {                                      \
        ::velmora::platform::kFixedVersionSignature, 0x00010000u, (major) << 16 | (minor), (build) << 16 | (revision), \
        (major) << 16 | (minor), (build) << 16 | (revision), 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u}
