// Display stand-in: the render kernel's display with real, inspectable state. It
// lists video modes (on a real screen those of a fixed list that fit it, and the
// screen's own, the desktop's), keeps the screen mode (0 windowed, 1 and 2 full screen),
// the window area, the target size, vertical sync, anisotropy, anti-aliasing
// modes and the debug view modes, and records what callers asked of it.
// Settings the main program switches at run time take effect at once.
//
// The frame: a picture of the target size (32-bit 0xAARRGGBB, rows top-down)
// that the display's painter draws (the home renderer, SetPainter; without one
// a fill of kFrameColour). Refresh brings it up to date: the painter is asked
// to draw when the size changed or when it says the scene changed, and only
// then. Present refreshes the frame and shows it in the window when it differs
// from the one shown last (off-screen it draws nothing: the frame is drawn when
// it is read); ReadBack copies from the refreshed frame.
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

// Draws the display's frame. Paint draws into `pixels` (size.width x size.height)
// and answers true when `force` is set or what it shows changed since its last
// drawing; otherwise it leaves the pixels alone and answers false.
class FramePainter {
public:
    virtual ~FramePainter() = default;
    virtual bool Paint(uint32_t* pixels, const Size& size, bool force) = 0;
};

// Direct3D 9 present parameters, as far as the dialog-box mode changes them (format
// numbers and intervals are Direct3D 9's).
struct D3DPresentParameters {
    uint32_t BackBufferFormat = 21;  // A8R8G8B8
    uint32_t MultiSampleType = 0;
    uint32_t Flags = 0;
    uint32_t PresentationInterval = 1;  // one vertical blank
    bool operator==(const D3DPresentParameters&) const = default;
};

// The Direct3D 9 device of a display of API type 5: its present parameters and its
// dialog-box mode (SetDialogBoxMode answers 0, or the failure code a test asked for).
class D3D9Device {
public:
    D3DPresentParameters& GetPresentParameters() { return parameters_; }
    int32_t SetDialogBoxMode(bool on) {
        ++dialogBoxCalls_;
        if (failCode_ != 0) return failCode_;
        dialogBoxMode_ = on;
        return 0;
    }
    bool GetDialogBoxMode() const { return dialogBoxMode_; }
    uint32_t GetDialogBoxModeCalls() const { return dialogBoxCalls_; }
    void SetDialogBoxModeFailure(int32_t code) { failCode_ = code; }

private:
    D3DPresentParameters parameters_;
    bool dialogBoxMode_ = false;
    uint32_t dialogBoxCalls_ = 0;
    int32_t failCode_ = 0;
};

class Display {
public:
    Display(Window* window, int32_t apiType);
    virtual ~Display() = default;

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
    // The Direct3D 9 device (API type 5 only, else null); ApplyPresentParameters resets
    // it with its present parameters, and the applied copies are recorded.
    D3D9Device* GetD3D9Device() { return descriptor_.GetApiType() == DisplayDescriptor::ApiDirect3D9 ? &device_ : nullptr; }
    bool ApplyPresentParameters() {
        applied_.push_back(device_.GetPresentParameters());
        return true;
    }
    const std::vector<D3DPresentParameters>& GetAppliedParameters() const { return applied_; }
    // Presentation interval: 0 immediate, 1-4 frames, 255 default.
    void SetPresentationInterval(uint32_t interval) { presentationInterval_ = interval; }
    uint32_t GetPresentationInterval() const { return presentationInterval_; }

    bool GetVertexNormalsMode() const { return vertexNormals_; }
    void SetVertexNormalsMode(bool on) { vertexNormals_ = on; }
    bool GetTriangleNormalsMode() const { return triangleNormals_; }
    void SetTriangleNormalsMode(bool on) { triangleNormals_ = on; }
    bool GetLocalAxesMode() const { return localAxes_; }
    void SetLocalAxesMode(bool on) { localAxes_ = on; }

    // Copies the rectangle of the frame, brought up to date, into `pixels` (32
    // bits each, rows of the rectangle's width). False outside the target.
    bool ReadBack(const Rect& rect, void* pixels, bool flag);
    static constexpr uint32_t kFrameColour = 0xFF336699u;

    // The painter (not owned; null: the plain frame colour).
    void SetPainter(FramePainter* painter) {
        painter_ = painter;
        stale_ = true;
    }
    FramePainter* GetPainter() const { return painter_; }
    // Brings the frame up to date; true when it was drawn anew.
    bool Refresh();
    const std::vector<uint32_t>& GetFrame() const { return frame_; }
    const Size& GetFrameSize() const { return frameSize_; }
    // How often the frame was drawn.
    uint32_t GetPaintCount() const { return paints_; }

    // Set-up for tests and for the kernel (not used by the program).
    void SetVideoModes(std::vector<VideoMode> modes) { modes_ = std::move(modes); }
    void SetCapable(bool capable) { capable_ = capable; }
    void SetAntiAliasingModes(std::vector<uint32_t> modes) { antiAliasing_ = std::move(modes); }
    uint32_t GetFrameCount() const { return frames_; }
    // One frame: refreshes the frame and shows it when it changed.
    void Present();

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
    FramePainter* painter_ = nullptr;
    std::vector<uint32_t> frame_;
    Size frameSize_{0, 0};
    bool stale_ = true;        // the next refresh draws whatever the painter says
    uint32_t paints_ = 0;
    uint32_t shownPaint_ = 0;  // the paint the window shows
    D3D9Device device_;
    std::vector<D3DPresentParameters> applied_;
};

}  // namespace Pyx
