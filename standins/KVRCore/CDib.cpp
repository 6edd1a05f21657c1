/*
 * Keeps a bitmap's size and pixel vector in step, so its pixels can be blitted whole.
 */
#include "standins/KVRCore/CDib.h"

#include "platform/DeviceContext.h"

bool CDib::Create(int32_t width, int32_t height, bool) {
    Destroy();
    // The product is taken in 64 bits, so large sides cannot wrap past the 2^28 pixel cap.
    if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 28)) return false;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    return true;
}

void CDib::Destroy() {
    width_ = height_ = 0;
    pixels_.clear();
    pixels_.shrink_to_fit();
}

bool CDib::CopyToDCRect(velmora::platform::DeviceContext* dc, int32_t x, int32_t y) const {
    return dc && !pixels_.empty() && dc->Blit(x, y, width_, height_, pixels_.data(), width_);
}
