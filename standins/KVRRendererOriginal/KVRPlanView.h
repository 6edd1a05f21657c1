// The home renderer's picture: a top-down plan of the current home, drawn with
// cairo into the render kernel's display frame.
//
// While attached to a render kernel (the main program attaches it once the
// kernel runs and detaches it before the kernel goes) it is the display's
// painter and the background engine task "Renderer", which updates the kernel
// at the end of every frame; the display then asks it to paint. A paint first
// reads the plan's stamp (KVRPlanScene.h), which costs the same for any home;
// only when the stamp moved does it bring the scene up to date (reading only what
// changed, KVRLivePlanScene), and it draws only when the scene or the view
// changed, so an idle program neither reads the home nor draws.
//
// The view: the plan's middle shows the point (centre x, centre z) of the
// home, `scale` pixels a metre (kDefaultScale to start; Zoom multiplies it by
// 1.25 a step, within 5 to 400). On the plan: a paper background with a line
// every metre; rooms as walled floors with their names; every object as its
// footprint turned by its yaw, with its name, in wood colour; a crate hatched
// in amber and named "... (waiting for download)"; the selection outlined in
// blue with handles at the corners; whatever lies on another level than the
// current one faint; the camera as a red wedge of its field of view; the level
// ("Level 1 of 2") at the top left. The debug views add local axes (red x, blue
// z) and normals (vertex normals at the corners, face normals at the middle of
// each side) to every footprint, and the render statistics a box at the bottom
// left (paints, items, selection).
//
// What is drawn is what can be seen: an item whose footprint lies outside the
// frame costs no drawing; an item smaller than kDotPixels across is a dot of its
// colour (its outline, hatching and name could not be told apart); a name is
// written only on a footprint at least kLabelPixels across, where it can be read. A
// flipped object carries the mark of its flip (the line it is mirrored across, dashed,
// and a two-headed arrow across it) on a footprint at least kFlipMarkPixels across.
// Whatever an item's size or name, its drawing is bounded by the frame's pixels: a
// footprint is clipped to the frame before it is drawn, a crate's hatching is drawn
// only where it crosses the frame, a name is cut to what the frame can show (ending
// in an ellipsis), the grid is counted in the frame's pixels, and an item at no
// finite place or of no finite size is not drawn.
//
// A status line (SetStatus: what the program waits for, say) lies over the bottom of the
// window's plan as a dark band across it, kStatusBand, with the text in white; printed
// pages and pictures drawn for an area (DrawFor) do not show it.
//
// While a home loads (SetLoading) the home is not whole: the window shows plain paper and the
// status line, no plan, and a paint reads nothing of the home. The load holds the frames, so
// whoever tells its progress puts the picture on the window at once (ShowNow). When the load
// ends, the next paint reads the home and draws its plan.
//
// A viewport's pixel ratio draws the same plan at a finer resolution (a printed
// page): sizes in pixels (lines, text, handles, the camera's wedge) are screen
// pixels, each `pixelRatio` pixels of the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "standins/KVRRendererOriginal/KVRPlanScene.h"
#include "standins/PyxGfx/PyxDisplay.h"

namespace Pyx {
class RenderKernel;
}

struct KVRPlanViewport {
    float centreX = 0.0f, centreZ = 0.0f;
    float scale = 40.0f;  // pixels a metre
    Pyx::Size size{0, 0};
    float pixelRatio = 1.0f;  // picture pixels a screen pixel

    Pyx::Point ToScreen(float x, float z) const;
    void ToWorld(const Pyx::Point& point, float& x, float& z) const;
    bool operator==(const KVRPlanViewport&) const = default;
};

// What a drawing did: the lines it drew (grid lines, the sides of outlines, hatching,
// handles, arrows) and the characters it wrote on items. Both are bounded by the
// frame's pixels for every item, whatever its size, place or name.
struct KVRPlanDrawWork {
    std::size_t lines = 0;
    std::size_t glyphs = 0;
};

// Draws `scene` into `pixels` (0xAARRGGBB, rows top-down, view.size). `paints`
// is the number the statistics box shows.
KVRPlanDrawWork KVRDrawPlan(const KVRPlanScene& scene, const KVRPlanViewport& view, uint32_t* pixels, uint32_t paints);
// Draws the status band with `text` over the bottom of `pixels` (nothing for an empty text).
void KVRDrawStatus(const std::string& text, uint32_t* pixels, const Pyx::Size& size);

class KVRPlanView : public Pyx::FramePainter {
public:
    static constexpr float kDefaultScale = 40.0f;
    static constexpr float kDotPixels = 8.0f;
    static constexpr float kLabelPixels = 24.0f;
    static constexpr float kFlipMarkPixels = 16.0f;
    static constexpr uint32_t kStatusBand = 0x27405E;  // the status band's colour (0xRRGGBB)
    static constexpr int32_t kStatusHeight = 28;       // its height in pixels

    static KVRPlanView* Get();

    // Attaches to the kernel (null detaches). The scene is read from the core's world.
    void Attach(Pyx::RenderKernel* kernel);
    void Detach() { Attach(nullptr); }
    Pyx::RenderKernel* GetKernel() const { return kernel_; }

    bool Paint(uint32_t* pixels, const Pyx::Size& size, bool force) override;

    // The view of the last paint (its size that of the display's frame).
    const KVRPlanViewport& GetViewport() const { return view_; }
    void Zoom(int32_t steps);
    void CentreOn(float x, float z);
    void ResetView();
    // The status line over the plan (empty: none); the window is drawn again when it changes.
    void SetStatus(const std::string& text);
    const std::string& GetStatus() const { return status_; }
    void SetLoading(bool loading);
    bool IsLoading() const { return loading_; }
    // Brings the window's picture up to date and shows it now (on a display; off-screen the
    // picture is drawn when read).
    void ShowNow();
    // Picking, on the plan brought up to date first (an off-screen display draws only
    // when read): the home's point under a point of the frame, and the item there
    // (objects before rooms, the last drawn first; null when none), found through the
    // scene's spatial index.
    void ToWorld(const Pyx::Point& point, float& x, float& z);
    const KVRPlanItem* ItemAt(const Pyx::Point& point);
    // The index among the home's own objects (KVRHome::GetObjects) of the record an item of
    // the last ItemAt stands for; -1 for an object placed in the home model or no item.
    std::ptrdiff_t RecordIndexOf(const KVRPlanItem* item) const { return live_ ? live_->RecordIndexOf(item) : -1; }
    // The scene as the last paint or pick read it (empty while detached).
    const KVRPlanScene& GetScene() const;
    // The scene kept with the home model (null while detached).
    const KVRLivePlanScene* GetLiveScene() const { return live_.get(); }
    uint32_t GetPaintCount() const { return paints_; }
    // How often a paint read the scene from the home model.
    uint32_t GetSceneReads() const { return sceneReads_; }

    // The plan the window shows, drawn for the largest picture that fits `area`
    // pixels with the window's proportions: the same part of the home at that
    // picture's resolution, not the window's picture enlarged. Pixels as Paint's;
    // `size` is the picture's. False while nothing is attached or the window is empty.
    bool DrawFor(const Pyx::Size& area, std::vector<uint32_t>& pixels, Pyx::Size& size);

private:
    KVRPlanView() = default;
    class Task;
    // Brings the scene up to date when the plan's stamp moved (without drawing).
    void UpToDate();

    Pyx::RenderKernel* kernel_ = nullptr;
    Task* task_ = nullptr;
    KVRPlanViewport view_;
    std::unique_ptr<KVRLivePlanScene> live_;
    KVRPlanStamp stamp_;        // of the scene last read
    bool sceneRead_ = false;
    bool painted_ = false;      // false: the view changed since the last drawing
    uint32_t paints_ = 0;
    uint32_t sceneReads_ = 0;
    std::string status_;
    bool loading_ = false;
};
