// A picture in memory: width by height pixels of 32 bits (B, G, R, A in memory
// order), rows top-down, pitch = width * 4 bytes.
//
// Load and Decode read, by the file's first bytes:
//   - an uncompressed Windows bitmap (24 or 32 bits per pixel, either row order);
//   - a JPEG picture (baseline or progressive; grey or colour, not CMYK), through
//     libjpeg (PyxBitmapJpeg.cpp);
//   - a PCX picture (run-length coded: 256 colours with the palette at the end,
//     24-bit colour in three planes, or black and white) (PyxBitmapPcx.cpp).
// Every size in the file is checked against the data before it is used, and a
// compressed picture may hold at most kMaxPixels; a file that is none of these,
// or is cut short, fails cleanly and leaves the picture empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"

namespace Pyx {

class Bitmap {
public:
    Bitmap() = default;

    // A picture of the given size, every pixel 0. False for a size that is not
    // positive or too large.
    bool Create(int32_t width, int32_t height);
    // Loads `path`. The second path (an alpha picture) is not supported and must
    // be empty; the flag is accepted and ignored.
    bool Load(std::u16string_view path, std::u16string_view alphaPath = u"", bool flag = false);
    // Decodes the bytes of a picture file of one of the kinds above.
    bool Decode(const uint8_t* data, std::size_t size);
    static constexpr int64_t kMaxPixels = int64_t{1} << 25;
    void Clear();

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    Size GetSize() const { return Size{width_, height_}; }
    int32_t GetPitch() const { return width_ * 4; }
    int32_t GetBytesPerPixel() const { return 4; }
    uint8_t* GetPtr() { return pixels_.empty() ? nullptr : pixels_.data(); }
    const uint8_t* GetPtr() const { return pixels_.empty() ? nullptr : pixels_.data(); }

private:
    bool DecodeBmp(const uint8_t* data, std::size_t size);
    bool DecodeJpeg(const uint8_t* data, std::size_t size);
    bool DecodePcx(const uint8_t* data, std::size_t size);

    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace Pyx
