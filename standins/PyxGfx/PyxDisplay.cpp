/*
 * Keeps the mode list, the screen mode and a picture of the window's size. Present and ReadBack
 * both go through Refresh, which alone resizes the frame and asks the painter to draw. Two
 * counters link drawing to showing: paints_ rises with each drawing, and shownPaint_ remembers
 * which one the window last accepted. The last entry of the mode list serves as the default, so
 * its order matters.
 */
#include "standins/PyxGfx/PyxDisplay.h"

#include <algorithm>
#include <cstring>

#include "platform/WindowSizes.h"

namespace Pyx {

Display::Display(Window* window, int32_t apiType) : window_(window), descriptor_(apiType) {
    for (const velmora::platform::WindowSize& size : velmora::platform::kWindowSizes)
        modes_.push_back({static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), 32, 60});
    // On a real screen the modes are those that fit it, its own size last (the desktop's).
    const Size screen = window ? window->GetScreenSize() : Size{0, 0};
    if (screen.width > 0 && screen.height > 0) {
        // A mode must be smaller than the screen in both directions. On a 1920 x 1080 screen 1600
        // x 900 stays, while 1920 x 800 goes. Dropping equal sizes also keeps the screen's own
        // mode from being listed twice.
        std::erase_if(modes_, [&](const VideoMode& m) {
            return m.width >= static_cast<uint32_t>(screen.width) || m.height >= static_cast<uint32_t>(screen.height);
        });
        modes_.push_back({static_cast<uint32_t>(screen.width), static_cast<uint32_t>(screen.height), 32, 60});
    }
    // Without a usable screen size this is the last entry of the fixed list.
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
    window_->SetFullScreen(false);
    window_->SetArea(area);
    screenMode_ = 0;
    return true;
}

bool Display::SetFullscreenMode(const VideoMode& mode) {
    // Size must match exactly, but a deeper mode will do: a request for 16 bits accepts a listed
    // 32-bit mode. The refresh rate is not compared.
    auto it = std::find_if(modes_.begin(), modes_.end(), [&](const VideoMode& m) {
        return m.width == mode.width && m.height == mode.height && m.bitsPerPixel >= mode.bitsPerPixel;
    });
    if (it == modes_.end())
        return false;
    // Stores the listed mode rather than the request, so depth and refresh rate may differ from
    // what was asked.
    current_ = *it;
    window_->SetArea(Rect{0, 0, static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height)});
    window_->SetFullScreen(true);
    screenMode_ = 2;
    return true;
}

bool Display::SetMultiSample(uint32_t samples) {
    // Counts 0 and 1 mean no multisampling and pass even when the list lacks them.
    if (samples > 1 && std::find(antiAliasing_.begin(), antiAliasing_.end(), samples) == antiAliasing_.end())
        return false;
    multiSample_ = samples;
    return true;
}

bool Display::Refresh() {
    const Size size = GetTargetSize();
    if (size.width <= 0 || size.height <= 0) return false;
    // Read before stale_ is cleared below, so a newly set painter is made to draw once even if its
    // scene did not change.
    bool force = stale_;
    if (!(size == frameSize_)) {
        // A new picture rather than the old one refilled: a frame that shrank gives its
        // memory back (one of a window made huge and sized down again would hold gigabytes).
        frame_ = std::vector<uint32_t>(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height),
                                       kFrameColour);
        frameSize_ = size;
        // The new buffer holds only the fill colour, so the painter must draw whether or not its
        // scene changed.
        force = true;
    }
    stale_ = false;
    const bool drawn = painter_ ? painter_->Paint(frame_.data(), frameSize_, force) : force;
    if (drawn) ++paints_;
    return drawn;
}

void Display::Present() {
    // Counts frames even while the window is off the display.
    ++frames_;
    if (!window_->IsOnDisplay()) return;  // nobody sees it: drawn when read back
    Refresh();
    // Comparing counters rather than using Refresh's answer also shows a picture that ReadBack
    // caused to be drawn. If the window refuses the frame, shownPaint_ stays behind and the next
    // Present tries again.
    if (paints_ != shownPaint_ && window_->Present(frame_.data(), frameSize_)) shownPaint_ = paints_;
}

bool Display::ReadBack(const Rect& rect, void* pixels, bool) {
    Size s = GetTargetSize();
    if (!pixels || rect.width <= 0 || rect.height <= 0 || rect.left < 0 || rect.top < 0 || rect.Right() > s.width ||
        rect.Bottom() > s.height)
        return false;
    // This brings frame_ to the size the rectangle was just checked against, which keeps the row
    // pointers below within the buffer.
    Refresh();
    auto* p = static_cast<uint32_t*>(pixels);
    for (int32_t y = 0; y < rect.height; ++y) {
        // Source rows are a full frame apart, while output rows are packed to the rectangle's
        // width. In a frame 100 wide, left 10 and top 2 start at index 210.
        const uint32_t* row = frame_.data() + static_cast<std::size_t>(rect.top + y) * frameSize_.width + rect.left;
        std::copy(row, row + rect.width, p + static_cast<std::size_t>(y) * rect.width);
    }
    return true;
}

}  // namespace Pyx
