// The home model's device-independent bitmap: width x height pixels of 32 bits
// (rows top-down) in memory of its own. Create makes it anew (every pixel 0),
// Destroy empties it; CopyToDCRect copies it to a device context at a point.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::platform {
class DeviceContext;
}

class CDib {
public:
    CDib() = default;
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // False for a size that is not positive or too large (the bitmap is then empty).
    bool Create(int32_t width, int32_t height, bool flag);
    void Destroy();
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    // The pixel memory (null while empty).
    uint32_t* GetBits() { return pixels_.empty() ? nullptr : pixels_.data(); }
    const uint32_t* GetBits() const { return pixels_.empty() ? nullptr : pixels_.data(); }
    bool CopyToDCRect(velmora::platform::DeviceContext* dc, int32_t x, int32_t y) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> pixels_;
};
