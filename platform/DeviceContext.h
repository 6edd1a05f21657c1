// Device contexts: drawing surfaces of 32-bit pixels with the capabilities a
// caller reads (page or window size in pixels, pixels per inch), in place of the
// window system's drawing layer.
//
// A surface keeps its pixels (B, G, R, A in memory order, rows top-down, white
// at the start) only when it rasterises; every draw is also recorded (where it
// went and from which part of the source), so callers' placement can be read
// back without a picture the size of a printed page. StretchDIBits takes only
// what it can read safely: a 40-byte header of an uncompressed 32-bit picture
// with a positive width and a non-zero height, and a source rectangle inside it;
// anything else is refused with 0 and draws nothing. Printer surfaces (see
// Printer.h) add a document and pages. One thread at a time per surface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"

namespace velmora::platform {

// The device-independent picture header, field for field.
struct BitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows bottom-up; negative: top-down
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
constexpr uint32_t kBiRgb = 0;

enum DeviceCap : int32_t { HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90 };

class DeviceContext {
public:
    struct Draw {
        Pyx::Rect target;  // left, top, width, height on the surface
        Pyx::Rect source;  // in the source picture, rows counted from the top
    };

    DeviceContext(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY, bool rasterise);
    virtual ~DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // HORZRES, VERTRES, LOGPIXELSX, LOGPIXELSY; 0 for any other index.
    int32_t GetDeviceCaps(int32_t index) const;

    // Draws the picture's source rectangle stretched over the target rectangle
    // (nearest pixel). Answers the number of source rows drawn, 0 when refused.
    int32_t StretchDIBits(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy, int32_t sw,
                          int32_t sh, const void* bits, const BitmapInfoHeader& header);
    // Copies a top-down picture to (x, y), clipped to the surface. False for no pixels.
    bool Blit(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels, int32_t stridePixels);

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    // Pixels of a rasterising surface (empty otherwise).
    const std::vector<uint32_t>& GetPixels() const { return pixels_; }
    const std::vector<Draw>& GetDraws() const { return draws_; }
    void ClearSurface();

protected:
    // A new size (a printer turned to landscape); the surface is cleared.
    void Resize(int32_t width, int32_t height, int32_t dpiX, int32_t dpiY);

private:
    int32_t width_;
    int32_t height_;
    int32_t dpiX_;
    int32_t dpiY_;
    bool rasterise_;
    std::vector<uint32_t> pixels_;
    std::vector<Draw> draws_;
};

}  // namespace velmora::platform
