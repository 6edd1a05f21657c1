// PNG files of 32-bit pictures (libpng), so a person can look at what the
// program would have put on paper or screen.
//
// WritePng writes width x height pixels (B, G, R, A in memory order, rows
// top-down) as an RGBA PNG; the file is replaced whole (Pyx::AtomicFile), so a
// failure leaves the old picture, never half of a new one. With PngWrite::New the
// picture never replaces a file: one that exists fails with EEXIST (the caller takes the
// next free name), and the new file appears whole or not at all.
// ReadPng reads any PNG back into the same pixel order (tests look at pages).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/Status.h"

namespace velmora::platform {

struct PngPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // B, G, R, A in memory order, rows top-down
};

enum class PngWrite { Replace, New };
Status WritePng(const std::filesystem::path& path, int32_t width, int32_t height, const uint32_t* pixels,
                PngWrite mode = PngWrite::Replace);
Result<PngPicture> ReadPng(const std::filesystem::path& path);

}  // namespace velmora::platform
