// The home's picture for the home share: the core's display, scaled down.
#include <vector>

#include "Pyx/PyxBasis/PyxBitmap.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

// Reads the display back into memory and shrinks it by averaging, so every screen pixel counts
// towards one thumbnail pixel. Null comes back when there is no core, kernel or display, when the
// target has no area, or when the read-back or the bitmap's creation fails.
std::unique_ptr<Pyx::Bitmap> KVRHome::GetScreenShotAsThumbnail() const {
    KVRCore* core = GetCore();
    Pyx::RenderKernel* kernel = core ? core->GetRenderKernel() : nullptr;
    Pyx::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!display) return nullptr;
    const Pyx::Size size = display->GetTargetSize();
    if (size.width <= 0 || size.height <= 0) return nullptr;
    std::vector<uint32_t> screen(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    if (!display->ReadBack(Pyx::Rect{0, 0, size.width, size.height}, screen.data(), true)) return nullptr;

    // A narrow screen is never enlarged. The height follows the screen's proportions, multiplied
    // in 64 bits so the product cannot overflow, and is at least 1 even for a very flat screen.
    const int32_t width = std::min(kThumbnailWidth, size.width);
    const int32_t height = std::max(1, static_cast<int32_t>(static_cast<int64_t>(size.height) * width / size.width));
    auto thumbnail = std::make_unique<Pyx::Bitmap>();
    if (!thumbnail->Create(width, height)) return nullptr;
    // Each pixel is the mean of the screen pixels it covers.
    auto* out = reinterpret_cast<uint32_t*>(thumbnail->GetPtr());
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(y) * size.height / height);
        const int32_t y1 = std::max(y0 + 1, static_cast<int32_t>(static_cast<int64_t>(y + 1) * size.height / height));
        for (int32_t x = 0; x < width; ++x) {
            // Columns x0 up to but not including x1 are averaged: from 1000 to 300 wide, x = 1
            // covers 3 to 5 and x = 2 covers 6 to 9. Spans meet without gap or overlap, and the
            // minimum of one column keeps n above zero.
            const int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(x) * size.width / width);
            const int32_t x1 = std::max(x0 + 1, static_cast<int32_t>(static_cast<int64_t>(x + 1) * size.width / width));
            uint64_t sum[3] = {0, 0, 0};
            for (int32_t sy = y0; sy < y1; ++sy)
                for (int32_t sx = x0; sx < x1; ++sx) {
                    const uint32_t p = screen[static_cast<std::size_t>(sy) * size.width + sx];
                    sum[0] += p & 0xFF, sum[1] += (p >> 8) & 0xFF, sum[2] += (p >> 16) & 0xFF;
                }
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            // The division drops the fraction; the channels keep their places and the top byte is
            // set to full.
            out[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | static_cast<uint32_t>(sum[2] / n) << 16 |
                                                            static_cast<uint32_t>(sum[1] / n) << 8 |
                                                            static_cast<uint32_t>(sum[0] / n);
        }
    }
    return thumbnail;
}
