// The home renderer's resources and the renderer object, one of each per process.
//
// The resources hold the switches the preferences drive, with real state: the
// reflection-plane and reflection-cube managers (made and deleted), shadow maps and
// their animation, screen-space ambient occlusion (which a machine may refuse), bloom,
// the anti-aliasing mode, the main view port and the performance manager (target frame
// rate, on/off, degraded renderer, material level of detail, geometry quality, and the
// frames it has measured), whether the user is idle, the main view port's area and the
// sun layer. The renderer keeps the occlusion switch that a debugging key flips; the
// portal class keeps its re-traversal switch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "standins/PyxGfx/PyxViewPort.h"

class KVRPerformanceManager {
public:
    void SetTargetFPS(float fps) { targetFps_ = fps; }
    float GetTargetFPS() const { return targetFps_; }
    void EnablePerformanceManager(bool on) { enabled_ = on; }
    bool IsEnabled() const { return enabled_; }
    void SetDegradedRenderer(bool on) { degraded_ = on; }
    bool GetDegradedRenderer() const { return degraded_; }
    void SetMaximumMaterialLOD(uint32_t level) { materialLod_ = level; }
    uint32_t GetMaximumMaterialLOD() const { return materialLod_; }
    void SetGeometryQuality(uint32_t quality) { geometryQuality_ = quality; }
    uint32_t GetGeometryQuality() const { return geometryQuality_; }
    // A frame begins and ends; an end without a begin counts nothing.
    void StartFrame() { inFrame_ = true; }
    void EndFrame() {
        if (inFrame_)
            ++frames_;
        inFrame_ = false;
    }
    uint32_t GetFrameCount() const { return frames_; }

private:
    bool inFrame_ = false;
    uint32_t frames_ = 0;
    float targetFps_ = 10.0f;
    bool enabled_ = true;
    bool degraded_ = false;
    uint32_t materialLod_ = 1;
    uint32_t geometryQuality_ = 5;
};

namespace velmora::platform {
class DeviceContext;
}
namespace Pyx {
class Bitmap;
}

class KVRRenderResources {
public:
    static KVRRenderResources* Get();

    // The argument says whether the manager starts rendering at once.
    void CreateReflectPlaneManager(bool start) { reflectPlane_ = true; Note(start ? u"plane+" : u"plane+0"); }
    void DeleteReflectPlaneManager(bool) { reflectPlane_ = false; Note(u"plane-"); }
    bool HasReflectPlaneManager() const { return reflectPlane_; }
    void CreateReflectCubeManager(bool start) { reflectCube_ = true; Note(start ? u"cube+" : u"cube+0"); }
    void DeleteReflectCubeManager(bool) { reflectCube_ = false; Note(u"cube-"); }
    bool HasReflectCubeManager() const { return reflectCube_; }
    void SetShadowmapEnabled(bool on) { shadowmap_ = on; Note(u"shadowmap"); }
    bool GetShadowmapEnabled() const { return shadowmap_; }
    void SetShadowmapAnimated(bool on) { shadowmapAnimated_ = on; Note(u"animated"); }
    bool GetShadowmapAnimated() const { return shadowmapAnimated_; }
    // False when the machine cannot run it (SetSSAOSupported); switching off always works.
    bool EnableSSAO(bool on);
    bool GetSSAOEnabled() const { return ssao_; }
    void SetBloomEnabled(bool on) { bloom_ = on; Note(u"bloom"); }
    bool GetBloomEnabled() const { return bloom_; }
    void ChangeAntiAliasMode(uint32_t samples) { antiAlias_ = samples; Note(u"antialias"); }
    uint32_t GetAntiAliasMode() const { return antiAlias_; }
    KVRPerformanceManager* GetPerformanceManager() { return &performance_; }
    // Whether the user is idle (the renderer may then lower its effort).
    void SetUserIdle(bool idle) { userIdle_ = idle; }
    bool GetUserIdle() const { return userIdle_; }
    void SetMainViewPortRect(const Pyx::Rect& rect) { mainViewPort_ = rect; }
    const Pyx::Rect& GetMainViewPortRect() const { return mainViewPort_; }
    void EnableSunLayer(bool on) { sunLayer_ = on; }
    // Dialog boxes are shown over a full-screen display: both flags stay set once set.
    void SetDialogsInUse() { dialogsInUse_ = dialogsRepaint_ = true; }
    bool GetDialogsInUse() const { return dialogsInUse_ && dialogsRepaint_; }
    bool IsSunLayerEnabled() const { return sunLayer_; }
    Pyx::ViewPort* GetViewPort() { return &viewPort_; }

    // Test interface: whether this machine runs SSAO, the calls made in order, and a
    // fresh state for the next test.
    void SetSSAOSupported(bool supported) { ssaoSupported_ = supported; }
    const std::vector<const char16_t*>& GetCalls() const { return calls_; }
    void ResetForTesting() { *this = KVRRenderResources(); }


    // Prints the current view (the plan the window shows, KVRPlanView.h) as a
    // one-page document in a printer device context, drawn at the page's resolution
    // (GetPagePicture); a plain device context gets the window's picture drawn at its
    // top left. False without a context or a picture to print, or when printing
    // failed (or a test said it fails).
    bool Print(velmora::platform::DeviceContext* dc, bool flag);
    // The plan the window shows, drawn for a page of `page` device pixels at `dpi`
    // pixels an inch: as large as fits within half an inch of every edge, the window's
    // proportions kept, at the printer's resolution (so that a printer that draws it
    // does not enlarge it). Null while no plan is drawn.
    std::unique_ptr<Pyx::Bitmap> GetPagePicture(const Pyx::Size& page, const Pyx::Size& dpi);
    uint32_t GetPrintCalls() const { return printCalls_; }
    velmora::platform::DeviceContext* GetLastPrintDC() const { return lastPrintDC_; }
    bool GetLastPrintFlag() const { return lastPrintFlag_; }
    void SetPrintResult(bool result) { printResult_ = result; }

private:
    KVRRenderResources() = default;
    void Note(const char16_t* call) { calls_.push_back(call); }

    bool reflectPlane_ = false;
    bool reflectCube_ = false;
    bool shadowmap_ = false;
    bool shadowmapAnimated_ = false;
    bool ssao_ = false;
    bool ssaoSupported_ = true;
    bool bloom_ = false;
    uint32_t antiAlias_ = 0;
    KVRPerformanceManager performance_;
    bool userIdle_ = false;
    Pyx::Rect mainViewPort_{};
    bool dialogsInUse_ = false;
    bool dialogsRepaint_ = false;
    bool sunLayer_ = true;
    Pyx::ViewPort viewPort_;
    std::vector<const char16_t*> calls_;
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

class KVRPortal {
public:
    static void SetDoPortalReTraversalHack(bool on) { reTraversal_ = on; }
    static bool GetDoPortalReTraversalHack() { return reTraversal_; }

private:
    static inline bool reTraversal_ = false;
};
