/*
 * Loads a picture from a file or from memory into rows of four-byte pixels, top row first for BMP.
 * Load reads a regular file whole and passes the bytes to Decode, which picks a decoder from the
 * leading bytes. DecodeBmp checks the header against the real size before it lets Create allocate
 * the pixels. Load, Decode and Create clear the bitmap first, so the earlier picture is gone even
 * when they fail.
 */
#include "Pyx/PyxBasis/PyxBitmap.h"

#include <cstdio>
#include <cstring>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"

#include <fcntl.h>
#include <unistd.h>

namespace Pyx {

namespace {

constexpr int32_t kMaxSide = 16384;

// The top byte is widened before its shift: as an int, 128 or more shifted by 24 would reach the
// sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

void Bitmap::Clear() {
    width_ = height_ = 0;
    pixels_.clear();
    pixels_.shrink_to_fit();
}

// Pixels start as zeros. The side limit keeps the allocation at 16384 * 16384 * 4 bytes, 1 GiB, at
// most.
bool Bitmap::Create(int32_t width, int32_t height) {
    Clear();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u, 0);
    width_ = width;
    height_ = height;
    return true;
}

bool Bitmap::Decode(const uint8_t* data, std::size_t size) {
    Clear();
    if (!data || size < 4) return false;
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size);
    if (data[0] == 0x0A && data[2] == 1) return DecodePcx(data, size);
    // Anything unrecognised lands here and is refused unless it starts with "BM".
    return DecodeBmp(data, size);
}

bool Bitmap::DecodeBmp(const uint8_t* data, std::size_t size) {
    // File header (14 bytes) and at least the 40-byte information header.
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M')
        return false;
    uint32_t offset = U32(data + 10);
    uint32_t infoSize = U32(data + 14);
    if (infoSize < 40 || infoSize > size - 14)
        return false;
    int32_t width = static_cast<int32_t>(U32(data + 18));
    int32_t rawHeight = static_cast<int32_t>(U32(data + 22));
    uint16_t planes = U16(data + 26);
    uint16_t bits = U16(data + 28);
    uint32_t compression = U32(data + 30);
    if (planes != 1 || (bits != 24 && bits != 32))
        return false;
    // Uncompressed, or 32-bit with the standard channel masks.
    if (!(compression == 0 || (compression == 3 && bits == 32)))
        return false;
    // This value has no positive counterpart in 32 bits, so the negation below would overflow.
    if (rawHeight == INT32_MIN)
        return false;
    bool topDown = rawHeight < 0;
    int32_t height = topDown ? -rawHeight : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    std::size_t bytesPerPixel = bits / 8u;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
    std::size_t rowBytes = (static_cast<std::size_t>(width) * bytesPerPixel + 3u) & ~static_cast<std::size_t>(3);
    std::size_t need = rowBytes * static_cast<std::size_t>(height);
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (offset > size || need > size - offset)
        return false;
    if (!Create(width, height))
        return false;
    for (int32_t y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: with height 3, y = 0 reads
        // stored row 2.
        int32_t srcRow = topDown ? y : height - 1 - y;
        const uint8_t* src = data + offset + rowBytes * static_cast<std::size_t>(srcRow);
        uint8_t* dst = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(GetPitch());
        for (int32_t x = 0; x < width; ++x) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = bits == 32 ? src[3] : 255;
            src += bytesPerPixel;
            dst += 4;
        }
    }
    return true;
}

bool Bitmap::Load(std::u16string_view path, std::u16string_view alphaPath, bool) {
    Clear();
    if (!alphaPath.empty())
        return false;
    std::string native = OsPath(path);
    // Never a wait on a FIFO or a device at the path: regular files only.
    int fd = OpenRegularFile(native, O_RDONLY, 0);
    if (fd < 0) {
        // Other failures, such as a missing file, return false without a log line.
        if (errno == EINVAL)
            Log::GetClient(u"File")->OutputString(LogClient::LevelWarning, u"Bitmap %s: not a regular file",
                                                  std::u16string(path).c_str());
        return false;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
    // here.
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        if (bytes.size() > 64u * 1024u * 1024u + 1024u)
            break;  // larger than any picture we accept
    }
    std::fclose(f);
    return Decode(bytes.data(), bytes.size());
}

}  // namespace Pyx
