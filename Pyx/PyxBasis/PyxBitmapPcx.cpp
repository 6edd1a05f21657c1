// PCX pictures: a 128-byte header, then the rows run-length coded (a byte with its two
// top bits set repeats the next byte as often as its low six bits say; any other byte
// stands for itself), each row holding every plane's bytes in turn. Kinds read: 8 bits in
// one plane with the 256-colour palette at the end of the file (after the byte 12), 8
// bits in three planes (red, green, blue), and 1 bit in one plane (black and white).
#include "Pyx/PyxBasis/PyxBitmap.h"

#include <algorithm>

namespace Pyx {

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool Bitmap::DecodePcx(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 128;
    if (size < kHeader || data[0] != 0x0A || data[2] != 1) return false;
    const int bits = data[3];
    const int planes = data[65];
    const int32_t width = static_cast<int32_t>(Word(data + 8)) - Word(data + 4) + 1;
    const int32_t height = static_cast<int32_t>(Word(data + 10)) - Word(data + 6) + 1;
    const std::size_t lineBytes = Word(data + 66);
    const bool paletted = bits == 8 && planes == 1;
    if (!(paletted || (bits == 8 && planes == 3) || (bits == 1 && planes == 1))) return false;
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxPixels) return false;
    if (lineBytes * 8u < static_cast<std::size_t>(width) * static_cast<std::size_t>(bits)) return false;

    // The palette of a 256-colour picture: the last 769 bytes, after its mark.
    const uint8_t* palette = nullptr;
    std::size_t end = size;
    if (paletted) {
        if (size < kHeader + 769 || data[size - 769] != 12) return false;
        palette = data + size - 768;
        end = size - 769;
    }
    const std::size_t rowBytes = lineBytes * static_cast<std::size_t>(planes);
    // Every coded byte gives at least one byte: a file too short for the rows is refused
    // before the picture takes memory for them.
    const std::size_t need = rowBytes * static_cast<std::size_t>(height);
    if (need / rowBytes != static_cast<std::size_t>(height) || need / 63u > end - kHeader) return false;
    std::vector<uint8_t> plain;
    plain.reserve(need);
    std::size_t at = kHeader;
    while (plain.size() < need) {
        if (at >= end) return false;
        uint8_t c = data[at++];
        std::size_t count = 1;
        if ((c & 0xC0) == 0xC0) {
            count = c & 0x3F;
            if (at >= end) return false;
            c = data[at++];
        }
        plain.insert(plain.end(), std::min(count, need - plain.size()), c);
    }
    if (!Create(width, height)) return false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = plain.data() + rowBytes * static_cast<std::size_t>(y);
        uint8_t* dst = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(GetPitch());
        for (int32_t x = 0; x < width; ++x, dst += 4) {
            uint8_t r, g, b;
            if (paletted) {
                const uint8_t* colour = palette + 3u * row[x];
                r = colour[0], g = colour[1], b = colour[2];
            } else if (bits == 8) {
                r = row[x], g = row[lineBytes + x], b = row[2 * lineBytes + x];
            } else {
                r = g = b = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            }
            dst[0] = b, dst[1] = g, dst[2] = r, dst[3] = 255;
        }
    }
    return true;
}

}  // namespace Pyx
