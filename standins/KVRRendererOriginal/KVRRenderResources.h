// The home renderer's resources and the renderer object, one of each per
// process. The renderer keeps the occlusion switch that a debugging key flips.
#pragma once

#include <cstdint>

namespace velmora::platform {
class DeviceContext;
}

class KVRRenderResources {
public:
    static KVRRenderResources* Get();

    // Renders the current view into a printer device context. The stand-in has no
    // view to draw: it records the request and answers the result tests set.
    bool Print(velmora::platform::DeviceContext* dc, bool flag) {
        ++printCalls_;
        lastPrintDC_ = dc;
        lastPrintFlag_ = flag;
        return dc != nullptr && printResult_;
    }
    uint32_t GetPrintCalls() const { return printCalls_; }
    velmora::platform::DeviceContext* GetLastPrintDC() const { return lastPrintDC_; }
    bool GetLastPrintFlag() const { return lastPrintFlag_; }
    void SetPrintResult(bool result) { printResult_ = result; }

private:
    KVRRenderResources() = default;
    uint32_t printCalls_ = 0;
    velmora::platform::DeviceContext* lastPrintDC_ = nullptr;
    bool lastPrintFlag_ = false;
    bool printResult_ = true;
};

class KVRRendererOriginal {
public:
    static KVRRendererOriginal* Get();

    bool GetOcclusionEnabled() const { return occlusion_; }
    void SetOcclusionEnabled(bool on) { occlusion_ = on; }

private:
    KVRRendererOriginal() = default;
    bool occlusion_ = true;
};
