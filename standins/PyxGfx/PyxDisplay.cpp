#include "standins/PyxGfx/PyxDisplay.h"

#include <algorithm>
#include <cstring>

namespace Pyx {

Display::Display(Window* window, int32_t apiType)
    : window_(window), descriptor_(apiType),
      modes_{{1024, 768, 32, 60}, {1280, 800, 32, 60}, {1600, 900, 32, 60}, {1920, 1080, 32, 60}} {
    current_ = modes_.back();
}

bool Display::GetDefaultVideoMode(VideoMode& mode) const {
    if (modes_.empty())
        return false;
    mode = modes_.back();  // the desktop's mode: the largest listed
    return true;
}

bool Display::GetCurrentVideoMode(VideoMode& mode) const {
    if (modes_.empty())
        return false;
    mode = current_;
    return true;
}

bool Display::GetCurrentVideoFormat(VideoFormat& format) const {
    if (modes_.empty())
        return false;
    format.flags = capable_ ? 0u : 1u;
    return true;
}

bool Display::SetWindowArea(const Rect& area) {
    if (area.width <= 0 || area.height <= 0)
        return false;
    window_->SetArea(area);
    screenMode_ = 0;
    return true;
}

bool Display::SetFullscreenMode(const VideoMode& mode) {
    auto it = std::find_if(modes_.begin(), modes_.end(), [&](const VideoMode& m) {
        return m.width == mode.width && m.height == mode.height && m.bitsPerPixel >= mode.bitsPerPixel;
    });
    if (it == modes_.end())
        return false;
    current_ = *it;
    window_->SetArea(Rect{0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)});
    screenMode_ = 2;
    return true;
}

bool Display::SetMultiSample(uint32_t samples) {
    if (samples > 1 && std::find(antiAliasing_.begin(), antiAliasing_.end(), samples) == antiAliasing_.end())
        return false;
    multiSample_ = samples;
    return true;
}

bool Display::ReadBack(const Rect& rect, void* pixels, bool) const {
    Size s = GetTargetSize();
    if (!pixels || rect.width <= 0 || rect.height <= 0 || rect.left < 0 || rect.top < 0 || rect.Right() > s.width ||
        rect.Bottom() > s.height)
        return false;
    auto* p = static_cast<uint32_t*>(pixels);
    std::fill(p, p + static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height), kFrameColour);
    return true;
}

}  // namespace Pyx
