// Display stand-in: the render kernel's display with real, inspectable state and
// no drawing. It lists video modes, keeps the screen mode (0 windowed, 1 and 2
// full screen), the window area, the target size, vertical sync, anisotropy,
// anti-aliasing modes and the debug view modes, and records what callers asked
// of it. Settings the main program switches at run time take effect at once.
#pragma once

#include <cstdint>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxWindow.h"

namespace Pyx {

class Options;

struct VideoMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;  // the value after width and height
    uint32_t refreshRate = 0;
    bool operator==(const VideoMode&) const = default;
};

struct VideoFormat {
    uint32_t flags = 0;  // bit 0: a format unfit for the full renderer
};

class DisplayDescriptor {
public:
    enum ApiType : int32_t { ApiOpenGL = 2, ApiDirect3D9 = 5 };
    explicit DisplayDescriptor(int32_t apiType = ApiOpenGL) : apiType_(apiType) {}
    int32_t GetApiType() const { return apiType_; }

private:
    int32_t apiType_;
};

// Chooses a video mode for the display (the renderer supplies one).
class DisplaySelector {
public:
    virtual ~DisplaySelector() = default;
    virtual bool SelectVideoMode(const Options& options, const std::vector<VideoMode>& modes, VideoMode& chosen) = 0;
};

class Display {
public:
    Display(Window* window, int32_t apiType);

    const DisplayDescriptor* GetDescriptor() const { return &descriptor_; }
    Window* GetWindow() const { return window_; }

    const std::vector<VideoMode>& GetVideoModes() const { return modes_; }
    bool GetDefaultVideoMode(VideoMode& mode) const;
    bool GetCurrentVideoMode(VideoMode& mode) const;
    bool GetCurrentVideoFormat(VideoFormat& format) const;
    // Whether the display suits the full renderer.
    virtual bool IsCapable(bool strict) const { return capable_; }

    int32_t GetCurrentScreenMode() const { return screenMode_; }
    // Windowed display with this client area. False for an empty area.
    bool SetWindowArea(const Rect& area);
    // Full-screen display (screen mode 2) in one of the listed modes.
    bool SetFullscreenMode(const VideoMode& mode);
    Size GetWindowSize() const { return Size{window_->GetArea().width, window_->GetArea().height}; }
    Size GetTargetSize() const { return GetWindowSize(); }

    // Anti-aliasing sample counts the display offers (1 = none).
    const std::vector<uint32_t>& GetAntiAliasingModes() const { return antiAliasing_; }
    bool SetMultiSample(uint32_t samples);
    uint32_t GetMultiSample() const { return multiSample_; }
    void SetVSync(bool on) { vsync_ = on; }
    bool GetVSync() const { return vsync_; }
    void SetMaxAnisotropy(uint32_t value) { anisotropy_ = value; }
    uint32_t GetMaxAnisotropy() const { return anisotropy_; }
    // Presentation interval: 0 immediate, 1-4 frames, 255 default.
    void SetPresentationInterval(uint32_t interval) { presentationInterval_ = interval; }
    uint32_t GetPresentationInterval() const { return presentationInterval_; }

    bool GetVertexNormalsMode() const { return vertexNormals_; }
    void SetVertexNormalsMode(bool on) { vertexNormals_ = on; }
    bool GetTriangleNormalsMode() const { return triangleNormals_; }
    void SetTriangleNormalsMode(bool on) { triangleNormals_ = on; }
    bool GetLocalAxesMode() const { return localAxes_; }
    void SetLocalAxesMode(bool on) { localAxes_ = on; }

    // Copies the rectangle of the last frame into `pixels` (32 bits each, rows of
    // the rectangle's width). The stand-in's frame is a fill of FrameColour.
    bool ReadBack(const Rect& rect, void* pixels, bool flag) const;
    static constexpr uint32_t kFrameColour = 0xFF336699u;

    // Set-up for tests and for the kernel (not used by the program).
    void SetVideoModes(std::vector<VideoMode> modes) { modes_ = std::move(modes); }
    void SetCapable(bool capable) { capable_ = capable; }
    void SetAntiAliasingModes(std::vector<uint32_t> modes) { antiAliasing_ = std::move(modes); }
    uint32_t GetFrameCount() const { return frames_; }
    void Present() { ++frames_; }

private:
    Window* window_;
    DisplayDescriptor descriptor_;
    std::vector<VideoMode> modes_;
    VideoMode current_{};
    int32_t screenMode_ = 0;
    bool capable_ = true;
    std::vector<uint32_t> antiAliasing_{1, 2, 4, 8};
    uint32_t multiSample_ = 0;
    bool vsync_ = false;
    uint32_t anisotropy_ = 1;
    uint32_t presentationInterval_ = 255;
    bool vertexNormals_ = false;
    bool triangleNormals_ = false;
    bool localAxes_ = false;
    uint32_t frames_ = 0;
};

}  // namespace Pyx
