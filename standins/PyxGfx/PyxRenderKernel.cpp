/*
 * Sets up a display from the option set, drives it frame by frame and saves its picture as
 * numbered PNG files. Init has to succeed before there is a display; until then Update still
 * counts and advances movies, while DumpScreen answers false with a reason. The failure and
 * stencil switches are atomics shared by all kernels of the process.
 */
#include "standins/PyxGfx/PyxRenderKernel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/PngFile.h"
#include "standins/PyxGfx/PyxCanvas.h"

namespace Pyx {

namespace {
std::atomic<bool> g_failNextInit{false};
std::atomic<bool> g_globalStencil{true};
}  // namespace

void RenderKernel::FailNextInit(bool fail) { g_failNextInit = fail; }
void Portal::SetEnableGlobalStencil(bool on) { g_globalStencil = on; }
bool Portal::GetEnableGlobalStencil() { return g_globalStencil; }

RenderKernel::RenderKernel(void*, float, bool) {}
RenderKernel::~RenderKernel() = default;

bool RenderKernel::Init(OS* os, DisplaySelector* selector) {
    // exchange reads and clears the switch in one step, so one request fails one Init. A null `os`
    // returns first and leaves the switch set.
    if (!os || g_failNextInit.exchange(false))
        return false;
    Options& o = os->GetOptions();
    // The separator must be set before GetNext, so that "DirectX9,OpenGL" yields "DirectX9" as its
    // first element. Without a render option `api` stays empty and OpenGL is chosen.
    o.SetSeparators(u"render", u",");
    std::u16string api;
    int32_t cursor = 0;
    o.GetNext(u"render", api, cursor);
    display_ = std::make_unique<Display>(os->GetWindow(), WCompareNoCase(api, u"DirectX9") == 0
                                                                ? DisplayDescriptor::ApiDirect3D9
                                                                : DisplayDescriptor::ApiOpenGL);
    int32_t width = 0, height = 0;
    o.Get(u"width", width, 1024);
    o.Get(u"height", height, 768);
    // An area the display refuses, such as 0 x 0, is replaced by the default size.
    if (!display_->SetWindowArea(Rect{0, 0, width, height}))
        display_->SetWindowArea(Rect{0, 0, 1024, 768});
    if (!o.Get(u"windowed") && selector) {
        VideoMode mode;
        if (selector->SelectVideoMode(o, display_->GetVideoModes(), mode))
            display_->SetFullscreenMode(mode);
    }
    return true;
}

void RenderKernel::Update(float seconds) {
    ++updates_;
    if (display_)
        display_->Present();
    MoviePlayer::AdvanceAll(seconds);
}

bool RenderKernel::DumpScreen(bool) {
    if (!display_) {
        dumpError_ = "there is no display";
        return false;
    }
    if (dumpFolder_.empty()) {
        dumpError_ = "no folder for screen dumps";
        return false;
    }
    const Size size = display_->GetTargetSize();
    // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
    // counts; an empty picture is then reported as an error.
    std::vector<uint32_t> picture(static_cast<std::size_t>(std::max(size.width, 0)) *
                                  static_cast<std::size_t>(std::max(size.height, 0)));
    if (picture.empty() || !display_->ReadBack(Rect{0, 0, size.width, size.height}, picture.data(), true)) {
        dumpError_ = "the display has no picture";
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(dumpFolder_, ignored);
    // The next free number in the folder: a screenshot never replaces an earlier one (of
    // this run or another).
    std::filesystem::path file;
    velmora::platform::Status written;
    // With no dumps yet and Screenshot1.png present, n moves on to 2. A file that appears between
    // the exists check and the write gives EEXIST, and the next number is tried; any other result
    // ends the search.
    for (uint32_t n = dumps_ + 1; n < dumps_ + 1000000; ++n) {
        file = dumpFolder_ / ("Screenshot" + std::to_string(n) + ".png");
        if (std::filesystem::exists(file, ignored)) continue;
        written = velmora::platform::WritePng(file, size.width, size.height, picture.data(),
                                              velmora::platform::PngWrite::New);
        if (written.code != EEXIST) break;
    }
    if (!written.ok()) {
        dumpError_ = file.string() + " could not be written: " + written.message;
        return false;
    }
    ++dumps_;
    lastDump_ = file;
    dumpError_.clear();
    return true;
}

}  // namespace Pyx
