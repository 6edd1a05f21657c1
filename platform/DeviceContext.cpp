/*
 * Implements a drawing surface in memory that records each accepted draw and, when rasterising is
 * on, also writes the pixels. Both drawing calls check their arguments first, record the draw,
 * then clip the target to the surface and copy. The record holds the rectangles as they were asked
 * for, before clipping. Resizing drops the record and clears the pixels.
 */
#include "platform/DeviceContext.h"

#include <algorithm>
#include <cstring>

namespace velmora::platform {

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Pictures larger than this many pixels are refused (no overflow in sizes).
constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;
}  // namespace

DeviceContext::DeviceContext(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY, bool rasterise)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), dpiX_(dpiX), dpiY_(dpiY), rasterise_(rasterise) {
    ClearSurface();
}

// The pixel buffer is sized only when rasterising, so the drawing calls must test that flag before
// they touch it.
void DeviceContext::ClearSurface() {
    draws_.clear();
    if (rasterise_) pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kWhite);
}

void DeviceContext::Resize(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    dpiX_ = dpiX;
    dpiY_ = dpiY;
    ClearSurface();
}

int32_t DeviceContext::GetDeviceCaps(int32_t index) const {
    switch (index) {
    case HORZRES: return width_;
    case VERTRES: return height_;
    case LOGPIXELSX: return dpiX_;
    case LOGPIXELSY: return dpiY_;
    default: return 0;
    }
}

int32_t DeviceContext::StretchDIBits(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                                     int32_t sw, int32_t sh, const void* bits, const BitmapInfoHeader& header) {
    if (!bits || header.biSize != sizeof(BitmapInfoHeader) || header.biPlanes != 1 || header.biBitCount != 32 ||
        header.biCompression != kBiRgb || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN)
        return 0;
    const int64_t pictureWidth = header.biWidth;
    const int64_t pictureHeight = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
    // Both factors are at most 2^31, so the 64-bit product cannot overflow.
    if (pictureWidth * pictureHeight > kMaxPicturePixels) return 0;
    // The source rectangle must lie wholly inside the picture, because the copy loop does not
    // check its reads. The sums are 64-bit so that large offsets cannot wrap.
    if (sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || int64_t(sx) + sw > pictureWidth || int64_t(sy) + sh > pictureHeight)
        return 0;
    if (width <= 0 || height <= 0) return 0;
    draws_.push_back(Draw{Pyx::Rect{x, y, width, height}, Pyx::Rect{sx, sy, sw, sh}});
    if (rasterise_) {
        const auto* source = static_cast<const uint32_t*>(bits);
        const bool bottomUp = header.biHeight > 0;
        const int32_t top = std::max(y, 0), bottom = static_cast<int32_t>(std::min<int64_t>(int64_t(y) + height, height_));
        const int32_t left = std::max(x, 0), right = static_cast<int32_t>(std::min<int64_t>(int64_t(x) + width, width_));
        for (int32_t row = top; row < bottom; ++row) {
            // Picks the nearest earlier source row: 2 rows stretched to 4 are read as 0, 0, 1, 1.
            // Counting from y and not from the clipped top keeps the scale right when the target
            // starts above the surface.
            const int64_t srcRow = sy + (int64_t(row - y) * sh) / height;  // from the picture's top
            // A positive height means the last row comes first in memory, so in a picture of 2
            // rows the top one is memory row 1.
            const int64_t memRow = bottomUp ? pictureHeight - 1 - srcRow : srcRow;
            const uint32_t* line = source + memRow * pictureWidth;
            uint32_t* out = pixels_.data() + static_cast<std::size_t>(row) * width_;
            for (int32_t col = left; col < right; ++col) out[col] = line[sx + (int64_t(col - x) * sw) / width];
        }
    }
    // Answers the source rows asked for, even when clipping left little or nothing to draw; 0
    // means refused.
    return sh;
}

// Copies without scaling. With y at -2, surface row 0 takes source row 2, so the part above the
// surface is skipped.
bool DeviceContext::Blit(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels,
                         int32_t stridePixels) {
    if (!pixels || width <= 0 || height <= 0 || stridePixels < width) return false;
    draws_.push_back(Draw{Pyx::Rect{x, y, width, height}, Pyx::Rect{0, 0, width, height}});
    if (!rasterise_) return true;
    const int32_t top = std::max(y, 0), bottom = static_cast<int32_t>(std::min<int64_t>(int64_t(y) + height, height_));
    const int32_t left = std::max(x, 0), right = static_cast<int32_t>(std::min<int64_t>(int64_t(x) + width, width_));
    for (int32_t row = top; row < bottom; ++row)
        for (int32_t col = left; col < right; ++col)
            pixels_[static_cast<std::size_t>(row) * width_ + col] =
                pixels[static_cast<std::size_t>(row - y) * stridePixels + (col - x)];
    return true;
}

}  // namespace velmora::platform
