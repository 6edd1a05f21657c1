#include "standins/KVRRendererOriginal/KVRPlanView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxTask.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

struct Colour {
    double r, g, b;
};
constexpr Colour kPaper{0.949, 0.937, 0.902}, kGrid{0.882, 0.867, 0.816}, kAxis{0.788, 0.765, 0.702},
    kRoomFloor{0.863, 0.902, 0.933}, kWall{0.357, 0.404, 0.439}, kWood{0.784, 0.608, 0.369},
    kWoodEdge{0.353, 0.263, 0.149}, kCrate{0.941, 0.753, 0.290}, kCrateEdge{0.604, 0.416, 0.0},
    kSelection{0.118, 0.435, 0.851}, kCamera{0.824, 0.271, 0.184}, kInk{0.169, 0.169, 0.169},
    kAxisX{0.85, 0.1, 0.1}, kAxisZ{0.1, 0.2, 0.85}, kNormal{0.1, 0.6, 0.2};
constexpr float kMinScale = 5.0f, kMaxScale = 400.0f, kZoomStep = 1.25f;

void Set(cairo_t* cr, const Colour& c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

std::string Utf8(const std::u16string& text) { return Pyx::Utf16ToUtf8(text); }

// The footprint's corners on the screen, in order round it.
void Corners(const KVRPlanItem& item, const KVRPlanViewport& view, double (&x)[4], double (&y)[4]) {
    const float c = std::cos(item.yaw), s = std::sin(item.yaw);
    const float hw = item.width / 2, hd = item.depth / 2;
    const float local[4][2] = {{-hw, -hd}, {hw, -hd}, {hw, hd}, {-hw, hd}};
    for (int i = 0; i < 4; ++i) {
        const float wx = item.x + local[i][0] * c - local[i][1] * s;
        const float wz = item.z + local[i][0] * s + local[i][1] * c;
        x[i] = view.size.width / 2.0 + (wx - view.centreX) * view.scale;
        y[i] = view.size.height / 2.0 + (wz - view.centreZ) * view.scale;
    }
}

void Outline(cairo_t* cr, const double (&x)[4], const double (&y)[4]) {
    cairo_move_to(cr, x[0], y[0]);
    for (int i = 1; i < 4; ++i) cairo_line_to(cr, x[i], y[i]);
    cairo_close_path(cr);
}

void Label(cairo_t* cr, const std::string& text, double x, double y, double alpha) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    Set(cr, kInk, alpha);
    cairo_move_to(cr, x - extents.width / 2 - extents.x_bearing, y - extents.height / 2 - extents.y_bearing);
    cairo_show_text(cr, text.c_str());
}

void Arrow(cairo_t* cr, double x, double y, double dx, double dy, const Colour& colour) {
    Set(cr, colour, 1.0);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + dx, y + dy);
    cairo_stroke(cr);
}

void DrawGrid(cairo_t* cr, const KVRPlanViewport& view) {
    Set(cr, kPaper, 1.0);
    cairo_paint(cr);
    float left, top, right, bottom;
    view.ToWorld(Pyx::Point{0, 0}, left, top);
    view.ToWorld(Pyx::Point{view.size.width, view.size.height}, right, bottom);
    const float step = view.scale >= 8.0f ? 1.0f : 10.0f;  // a line a metre, ten when zoomed far out
    cairo_set_line_width(cr, 1.0);
    for (float x = std::floor(left / step) * step; x <= right; x += step) {
        const Pyx::Point p = view.ToScreen(x, 0.0f);
        Set(cr, std::fabs(x) < step / 2 ? kAxis : kGrid, 1.0);
        cairo_move_to(cr, p.x + 0.5, 0);
        cairo_line_to(cr, p.x + 0.5, view.size.height);
        cairo_stroke(cr);
    }
    for (float z = std::floor(top / step) * step; z <= bottom; z += step) {
        const Pyx::Point p = view.ToScreen(0.0f, z);
        Set(cr, std::fabs(z) < step / 2 ? kAxis : kGrid, 1.0);
        cairo_move_to(cr, 0, p.y + 0.5);
        cairo_line_to(cr, view.size.width, p.y + 0.5);
        cairo_stroke(cr);
    }
}

void DrawItem(cairo_t* cr, const KVRPlanItem& item, const KVRPlanScene& scene, const KVRPlanViewport& view) {
    const double alpha = item.onCurrentLevel ? 1.0 : 0.25;
    double x[4], y[4];
    Corners(item, view, x, y);
    const Pyx::Point centre = view.ToScreen(item.x, item.z);

    Outline(cr, x, y);
    Set(cr, item.kind == KVRPlanItem::Room ? kRoomFloor : item.kind == KVRPlanItem::Crate ? kCrate : kWood, alpha);
    cairo_fill_preserve(cr);
    if (item.kind == KVRPlanItem::Crate) {
        // Hatching across the crate, clipped to it.
        cairo_save(cr);
        cairo_clip_preserve(cr);
        Set(cr, kCrateEdge, alpha * 0.6);
        cairo_set_line_width(cr, 1.5);
        const double reach = (std::fabs(x[2] - x[0]) + std::fabs(y[2] - y[0])) + 10;
        for (double d = -reach; d <= reach; d += 8) {
            cairo_move_to(cr, centre.x + d - reach, centre.y - reach);
            cairo_line_to(cr, centre.x + d + reach, centre.y + reach);
        }
        cairo_stroke(cr);
        cairo_restore(cr);
        Outline(cr, x, y);
    }
    const Colour edge = item.kind == KVRPlanItem::Room ? kWall : item.kind == KVRPlanItem::Crate ? kCrateEdge : kWoodEdge;
    Set(cr, edge, alpha);
    cairo_set_line_width(cr, item.kind == KVRPlanItem::Room ? 4.0 : 1.5);
    if (item.kind == KVRPlanItem::Crate) {
        const double dash[] = {6.0, 3.0};
        cairo_set_dash(cr, dash, 2, 0);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);

    if (item.selected) {
        Outline(cr, x, y);
        Set(cr, kSelection, 1.0);
        cairo_set_line_width(cr, 3.0);
        cairo_stroke(cr);
        for (int i = 0; i < 4; ++i) cairo_rectangle(cr, x[i] - 4, y[i] - 4, 8, 8);
        cairo_fill(cr);
    }
    if (scene.localAxes && item.kind != KVRPlanItem::Room) {
        const double length = std::max(12.0, 0.4 * view.scale);
        Arrow(cr, centre.x, centre.y, std::cos(item.yaw) * length, std::sin(item.yaw) * length, kAxisX);
        Arrow(cr, centre.x, centre.y, -std::sin(item.yaw) * length, std::cos(item.yaw) * length, kAxisZ);
    }
    if (scene.vertexNormals || scene.triangleNormals) {
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            const double px = scene.vertexNormals ? x[i] : (x[i] + x[j]) / 2;
            const double py = scene.vertexNormals ? y[i] : (y[i] + y[j]) / 2;
            const double dx = px - centre.x, dy = py - centre.y, length = std::hypot(dx, dy);
            if (length > 0) Arrow(cr, px, py, dx / length * 10, dy / length * 10, kNormal);
        }
    }
    std::string name = Utf8(item.name);
    if (item.kind == KVRPlanItem::Crate) name += " (waiting for download)";
    Label(cr, name, centre.x, item.kind == KVRPlanItem::Room ? centre.y : centre.y, alpha);
}

void DrawCamera(cairo_t* cr, const KVRPlanScene& scene, const KVRPlanViewport& view) {
    const Pyx::Point eye = view.ToScreen(scene.cameraX, scene.cameraZ);
    // Yaw 0 looks along +z (down the plan); a positive yaw turns towards +x.
    const double reach = 36.0, half = scene.cameraFieldOfView / 2;
    const double a = scene.cameraYaw - half, b = scene.cameraYaw + half;
    cairo_move_to(cr, eye.x, eye.y);
    cairo_line_to(cr, eye.x + std::sin(a) * reach, eye.y + std::cos(a) * reach);
    cairo_line_to(cr, eye.x + std::sin(b) * reach, eye.y + std::cos(b) * reach);
    cairo_close_path(cr);
    Set(cr, kCamera, 0.35);
    cairo_fill_preserve(cr);
    Set(cr, kCamera, 1.0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_arc(cr, eye.x, eye.y, 4, 0, 2 * M_PI);
    cairo_fill(cr);
}

void Corner(cairo_t* cr, const std::string& text, double x, double y) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    Set(cr, kPaper, 0.85);
    cairo_rectangle(cr, x - 4, y - 4, extents.x_advance + 8, extents.height + 8);
    cairo_fill(cr);
    Set(cr, kInk, 1.0);
    cairo_move_to(cr, x - extents.x_bearing, y - extents.y_bearing);
    cairo_show_text(cr, text.c_str());
}

}  // namespace

Pyx::Point KVRPlanViewport::ToScreen(float x, float z) const {
    return Pyx::Point{static_cast<int32_t>(std::lround(size.width / 2.0 + (x - centreX) * scale)),
                      static_cast<int32_t>(std::lround(size.height / 2.0 + (z - centreZ) * scale))};
}

void KVRPlanViewport::ToWorld(const Pyx::Point& point, float& x, float& z) const {
    x = centreX + static_cast<float>((point.x - size.width / 2.0) / scale);
    z = centreZ + static_cast<float>((point.y - size.height / 2.0) / scale);
}

void KVRDrawPlan(const KVRPlanScene& scene, const KVRPlanViewport& view, uint32_t* pixels, uint32_t paints) {
    if (!pixels || view.size.width <= 0 || view.size.height <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, view.size.width, view.size.height,
        view.size.width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12.0);

    DrawGrid(cr, view);
    for (const KVRPlanItem& item : scene.items) DrawItem(cr, item, scene, view);
    DrawCamera(cr, scene, view);
    Corner(cr, "Level " + std::to_string(scene.currentLevel + 1) + " of " + std::to_string(scene.levels), 10, 10);
    if (scene.renderStats) {
        std::size_t selected = 0;
        for (const KVRPlanItem& item : scene.items) selected += item.selected ? 1 : 0;
        Corner(cr,
               "paint " + std::to_string(paints) + ", " + std::to_string(scene.items.size()) + " items, " +
                   std::to_string(selected) + " selected",
               10, view.size.height - 26.0);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // RGB24 leaves the top byte undefined: make every pixel opaque.
    const std::size_t count = static_cast<std::size_t>(view.size.width) * static_cast<std::size_t>(view.size.height);
    for (std::size_t i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;
}

class KVRPlanView::Task : public Pyx::Task {
public:
    explicit Task(Pyx::RenderKernel* kernel) : Pyx::Task(Pyx::PString(u"Renderer"), 1000.0f, true), kernel_(kernel) {
        Pyx::GetTaskManager()->SetBackground(this, true);
    }
    UpdateCode Update(float seconds) override {
        kernel_->Update(seconds);
        return UpdateContinue;
    }

private:
    Pyx::RenderKernel* kernel_;
};

KVRPlanView* KVRPlanView::Get() {
    static KVRPlanView view;
    return &view;
}

void KVRPlanView::Attach(Pyx::RenderKernel* kernel) {
    if (kernel_ && kernel_->GetDisplay() && kernel_->GetDisplay()->GetPainter() == this)
        kernel_->GetDisplay()->SetPainter(nullptr);
    delete task_;
    task_ = nullptr;
    kernel_ = kernel;
    painted_ = false;
    if (!kernel_) return;
    if (kernel_->GetDisplay()) kernel_->GetDisplay()->SetPainter(this);
    task_ = new Task(kernel_);
}

bool KVRPlanView::Paint(uint32_t* pixels, const Pyx::Size& size, bool force) {
    KVRPlanScene scene = KVRReadPlanScene(CurrentWorld(),
                                          kernel_ ? kernel_->GetDisplay() : nullptr);
    if (!force && painted_ && scene == scene_ && size == view_.size) return false;
    scene_ = std::move(scene);
    view_.size = size;
    painted_ = true;
    KVRDrawPlan(scene_, view_, pixels, ++paints_);
    return true;
}

void KVRPlanView::Zoom(int32_t steps) {
    view_.scale = std::clamp(view_.scale * std::pow(kZoomStep, static_cast<float>(steps)), kMinScale, kMaxScale);
    painted_ = false;
}

void KVRPlanView::CentreOn(float x, float z) {
    view_.centreX = x;
    view_.centreZ = z;
    painted_ = false;
}

void KVRPlanView::ResetView() {
    const Pyx::Size size = view_.size;
    view_ = KVRPlanViewport{};
    view_.scale = kDefaultScale;
    view_.size = size;
    painted_ = false;
}

void KVRPlanView::ToWorld(const Pyx::Point& point, float& x, float& z) {
    if (kernel_ && kernel_->GetDisplay()) kernel_->GetDisplay()->Refresh();
    view_.ToWorld(point, x, z);
}

const KVRPlanItem* KVRPlanView::ItemAt(const Pyx::Point& point) {
    float x = 0, z = 0;
    ToWorld(point, x, z);
    const KVRPlanItem* room = nullptr;
    for (auto it = scene_.items.rbegin(); it != scene_.items.rend(); ++it) {
        // The point in the item's own axes.
        const float dx = x - it->x, dz = z - it->z;
        const float c = std::cos(it->yaw), s = std::sin(it->yaw);
        const float u = dx * c + dz * s, v = -dx * s + dz * c;
        if (std::fabs(u) > it->width / 2 || std::fabs(v) > it->depth / 2 || !it->onCurrentLevel) continue;
        if (it->kind != KVRPlanItem::Room) return &*it;
        if (!room) room = &*it;
    }
    return room;
}
