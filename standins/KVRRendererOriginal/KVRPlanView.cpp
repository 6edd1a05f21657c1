#include "standins/KVRRendererOriginal/KVRPlanView.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <string>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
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
constexpr uint32_t kPaperColour = 0xF2EFE6;  // kPaper as 0xRRGGBB

void Set(cairo_t* cr, const Colour& c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }


// Where the home's points fall in a picture: `scale` pixels a metre, the view's
// centre in the picture's middle. Drawing with cairo uses the screen's pixels
// (the picture's divided by the pixel ratio, cairo scaling them back); dots go
// straight into the picture's pixels.
struct Map {
    double middleX, middleY, scale;
    float centreX, centreZ;
    Map(const KVRPlanViewport& view, double ratio)
        : middleX(view.size.width / 2.0 / ratio), middleY(view.size.height / 2.0 / ratio),
          scale(view.scale / ratio), centreX(view.centreX), centreZ(view.centreZ) {}
    double X(float x) const { return middleX + (static_cast<double>(x) - centreX) * scale; }
    double Y(float z) const { return middleY + (static_cast<double>(z) - centreZ) * scale; }
};

// The model's turn about the vertical axis: its own +z (front) turns towards +x.
void Turn(float yaw, float lx, float lz, float& x, float& z) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    x = lx * c + lz * s;
    z = -lx * s + lz * c;
}

// The footprint's corners, in order round it (in doubles: a footprint of any float
// size has finite corners).
void Corners(const KVRPlanItem& item, const Map& map, double (&x)[4], double (&y)[4]) {
    const double hw = item.width / 2.0, hd = item.depth / 2.0;
    const double local[4][2] = {{-hw, -hd}, {hw, -hd}, {hw, hd}, {-hw, hd}};
    const double c = std::cos(static_cast<double>(item.yaw)), s = std::sin(static_cast<double>(item.yaw));
    for (int i = 0; i < 4; ++i) {
        const double dx = local[i][0] * c + local[i][1] * s, dz = -local[i][0] * s + local[i][1] * c;
        x[i] = map.middleX + (item.x + dx - map.centreX) * map.scale;
        y[i] = map.middleY + (item.z + dz - map.centreZ) * map.scale;
    }
}

void Label(cairo_t* cr, const std::string& text, double x, double y, double alpha) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    Set(cr, kInk, alpha);
    cairo_move_to(cr, x - extents.width / 2 - extents.x_bearing, y - extents.height / 2 - extents.y_bearing);
    cairo_show_text(cr, text.c_str());
}

// The part of a name that can show across `pixels`: no glyph of the plan's font is
// narrower than kNarrowestGlyph, so more characters than fit would be off the frame
// whatever they are. A name cut short ends in an ellipsis; a character is never split.
constexpr double kNarrowestGlyph = 3.0;
std::string Shown(std::u16string_view name, double pixels, std::size_t& glyphs) {
    const auto most = static_cast<std::size_t>(std::max(1.0, pixels / kNarrowestGlyph));
    std::size_t cut = 0, count = 0;
    while (cut < name.size() && count < most) {
        const bool pair = name[cut] >= 0xD800 && name[cut] <= 0xDBFF && cut + 1 < name.size();
        cut += pair ? 2 : 1;
        ++count;
    }
    std::string text = Pyx::Utf16ToUtf8(name.substr(0, cut));
    if (cut < name.size()) {
        text += "\xE2\x80\xA6";
        ++count;
    }
    glyphs = count;
    return text;
}

void Arrow(cairo_t* cr, double x, double y, double dx, double dy, const Colour& colour) {
    Set(cr, colour, 1.0);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + dx, y + dy);
    cairo_stroke(cr);
}

// The mark of a flipped object: the line it is mirrored across (its own z axis, dashed,
// along its depth) and a two-headed arrow across that line (along its own x axis), towards
// its back, clear of the name in the middle.
void FlipMark(cairo_t* cr, const KVRPlanItem& item, const Map& map, double alpha, KVRPlanDrawWork& work) {
    float ax = 0, az = 0, bx = 0, bz = 0;
    Turn(item.yaw, 1.0f, 0.0f, ax, az);
    Turn(item.yaw, 0.0f, 1.0f, bx, bz);
    const double across = 0.35 * item.width * map.scale, along = 0.45 * item.depth * map.scale;
    const double back = -0.28 * item.depth * map.scale;
    const double mx = map.X(item.x), my = map.Y(item.z);  // the middle
    const double cx = mx + bx * back, cy = my + bz * back;  // the arrow's middle
    const double head = std::min(8.0, across / 2);
    Set(cr, kInk, alpha);
    cairo_set_line_width(cr, 2.0);
    const double dash[] = {4.0, 3.0};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, mx - bx * along, my - bz * along);
    cairo_line_to(cr, mx + bx * along, my + bz * along);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    for (const double side : {-1.0, 1.0}) {
        const double tipX = cx + side * ax * across, tipY = cy + side * az * across;
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, tipX, tipY);
        cairo_move_to(cr, tipX - side * ax * head + bx * head / 2, tipY - side * az * head + bz * head / 2);
        cairo_line_to(cr, tipX, tipY);
        cairo_line_to(cr, tipX - side * ax * head - bx * head / 2, tipY - side * az * head - bz * head / 2);
    }
    cairo_stroke(cr);
    work.lines += 7;
}

// A line every `step` metres across the frame, counted by the frame's pixels: at any
// place in the home (far out, the floats between two lines may be the same) no more
// lines are drawn than the frame has room for.
void DrawGrid(cairo_t* cr, const Map& map, double width, double height, KVRPlanDrawWork& work) {
    Set(cr, kPaper, 1.0);
    cairo_paint(cr);
    const double step = map.scale >= 8.0 ? 1.0 : 10.0;  // a line a metre, ten when zoomed far out
    const double spacing = step * map.scale;               // at least 5 pixels
    cairo_set_line_width(cr, 1.0);
    const auto lines = [&](double centre, double middle, double across, bool vertical) {
        const double first = std::floor((centre - middle / map.scale) / step);
        const auto count = static_cast<int64_t>(std::ceil(2 * middle / spacing)) + 2;
        if (!std::isfinite(first)) return;
        for (int64_t k = 0; k < count; ++k) {
            const double at = (first + static_cast<double>(k)) * step;
            const double p = std::round(middle + (at - centre) * map.scale);
            if (p < -1 || p > 2 * middle + 1) continue;
            Set(cr, std::fabs(at) < step / 2 ? kAxis : kGrid, 1.0);
            if (vertical) {
                cairo_move_to(cr, p + 0.5, 0);
                cairo_line_to(cr, p + 0.5, across);
            } else {
                cairo_move_to(cr, 0, p + 0.5);
                cairo_line_to(cr, across, p + 0.5);
            }
            cairo_stroke(cr);
            ++work.lines;
        }
    };
    lines(map.centreX, map.middleX, height, true);
    lines(map.centreZ, map.middleY, width, false);
}

// A footprint's outline: a quadrilateral clipped by the four sides of a rectangle has
// at most eight corners.
struct Polygon {
    std::array<std::pair<double, double>, 12> points;
    std::size_t size = 0;
    bool empty() const { return size == 0; }
};

// The footprint clipped to the frame with a margin wider than any outline, so that a
// footprint far larger than the frame is drawn by the part that shows (cairo's fixed-point
// coordinates do not reach far beyond it). Sutherland-Hodgman, one side at a time.
Polygon Clipped(const double (&x)[4], const double (&y)[4], double width, double height) {
    constexpr double margin = 16.0;
    Polygon polygon;
    for (int i = 0; i < 4; ++i) polygon.points[polygon.size++] = {x[i], y[i]};
    const auto clip = [&polygon](auto inside, auto cross) {
        Polygon out;
        for (std::size_t i = 0; i < polygon.size; ++i) {
            const auto& a = polygon.points[i];
            const auto& b = polygon.points[(i + 1) % polygon.size];
            if (out.size + 2 > out.points.size()) break;  // (a convex outline never comes near)
            if (inside(a)) out.points[out.size++] = a;
            if (inside(a) != inside(b)) out.points[out.size++] = cross(a, b);
        }
        polygon = out;
    };
    const auto atX = [](double edge) {
        return [edge](const std::pair<double, double>& a, const std::pair<double, double>& b) {
            const double t = (edge - a.first) / (b.first - a.first);
            return std::pair<double, double>{edge, a.second + t * (b.second - a.second)};
        };
    };
    const auto atY = [](double edge) {
        return [edge](const std::pair<double, double>& a, const std::pair<double, double>& b) {
            const double t = (edge - a.second) / (b.second - a.second);
            return std::pair<double, double>{a.first + t * (b.first - a.first), edge};
        };
    };
    clip([&](const auto& p) { return p.first >= -margin; }, atX(-margin));
    clip([&](const auto& p) { return p.first <= width + margin; }, atX(width + margin));
    clip([&](const auto& p) { return p.second >= -margin; }, atY(-margin));
    clip([&](const auto& p) { return p.second <= height + margin; }, atY(height + margin));
    return polygon;
}

const Colour& FillOf(const KVRPlanItem& item) {
    return item.kind == KVRPlanItem::Room ? kRoomFloor : item.kind == KVRPlanItem::Crate ? kCrate : kWood;
}
double AlphaOf(const KVRPlanItem& item) { return item.onCurrentLevel ? 1.0 : 0.25; }

void Path(cairo_t* cr, const Polygon& polygon, KVRPlanDrawWork& work) {
    for (std::size_t i = 0; i < polygon.size; ++i)
        (i == 0 ? cairo_move_to : cairo_line_to)(cr, polygon.points[i].first, polygon.points[i].second);
    if (!polygon.empty()) cairo_close_path(cr);
    work.lines += polygon.size;
}

bool Near(double x, double y, double width, double height) {
    constexpr double margin = 16.0;
    return x >= -margin && x <= width + margin && y >= -margin && y <= height + margin;
}

void DrawItem(cairo_t* cr, const KVRPlanItem& item, const KVRPlanScene& scene, const Map& map, KVRPlanDrawWork& work) {
    const double alpha = AlphaOf(item);
    const double width = 2 * map.middleX, height = 2 * map.middleY;
    double x[4], y[4];
    Corners(item, map, x, y);
    const Polygon footprint = Clipped(x, y, width, height);
    if (footprint.empty()) return;
    const double cx = map.X(item.x), cy = map.Y(item.z);

    Path(cr, footprint, work);
    Set(cr, FillOf(item), alpha);
    cairo_fill_preserve(cr);
    if (item.kind == KVRPlanItem::Crate) {
        // Hatching across the crate, clipped to it: a line every 8 pixels of the crate,
        // drawn only where it crosses the frame. Each line is x - y = cx - cy + d.
        cairo_save(cr);
        cairo_clip_preserve(cr);
        cairo_new_path(cr);
        Set(cr, kCrateEdge, alpha * 0.6);
        cairo_set_line_width(cr, 1.5);
        const double reach = (std::fabs(x[2] - x[0]) + std::fabs(y[2] - y[0])) + 10;
        const double offset = cx - cy;
        const double from = std::max(-reach, -height - 2 - offset), to = std::min(reach, width + 2 - offset);
        // On the crate's lattice of 8 pixels (far out, where doubles no longer tell the
        // lattice apart, from the frame's edge); counted in the frame's pixels.
        const double first = reach < 1.0e9 ? -reach + 8 * std::ceil((from + reach) / 8) : from;
        const auto most = static_cast<int64_t>((width + height) / 8) + 4;
        int64_t drawn = 0;
        for (double c = offset + first; c <= offset + to && drawn < most; c += 8, ++drawn) {
            cairo_move_to(cr, c - 2, -2);  // the line x - y = c across the frame
            cairo_line_to(cr, c + height + 2, height + 2);
        }
        work.lines += static_cast<std::size_t>(drawn);
        cairo_stroke(cr);
        cairo_restore(cr);
        Path(cr, footprint, work);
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
        Path(cr, footprint, work);
        Set(cr, kSelection, 1.0);
        cairo_set_line_width(cr, 3.0);
        cairo_stroke(cr);
        for (int i = 0; i < 4; ++i)
            if (Near(x[i], y[i], width, height)) {
                cairo_rectangle(cr, x[i] - 4, y[i] - 4, 8, 8);
                work.lines += 4;
            }
        cairo_fill(cr);
    }
    const bool centreShows = Near(cx, cy, width, height);
    if (scene.localAxes && item.kind != KVRPlanItem::Room && centreShows) {
        const double length = std::max(12.0, 0.4 * map.scale);
        float ax = 0, az = 0, bx = 0, bz = 0;
        Turn(item.yaw, 1.0f, 0.0f, ax, az);
        Turn(item.yaw, 0.0f, 1.0f, bx, bz);
        Arrow(cr, cx, cy, ax * length, az * length, kAxisX);
        Arrow(cr, cx, cy, bx * length, bz * length, kAxisZ);
        work.lines += 2;
    }
    if (scene.vertexNormals || scene.triangleNormals) {
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            const double px = scene.vertexNormals ? x[i] : (x[i] + x[j]) / 2;
            const double py = scene.vertexNormals ? y[i] : (y[i] + y[j]) / 2;
            const double dx = px - cx, dy = py - cy, length = std::hypot(dx, dy);
            if (length > 0 && Near(px, py, width, height)) {
                Arrow(cr, px, py, dx / length * 10, dy / length * 10, kNormal);
                ++work.lines;
            }
        }
    }
    if (item.flipped && item.kind != KVRPlanItem::Room && centreShows &&
        std::min(item.width, item.depth) * map.scale >= KVRPlanView::kFlipMarkPixels)
        FlipMark(cr, item, map, alpha, work);
    // The name, where it can be read: as much of it as the frame can show.
    if (std::max(item.width, item.depth) * map.scale >= KVRPlanView::kLabelPixels && centreShows) {
        std::size_t glyphs = 0;
        std::string name = Shown(item.name, width, glyphs);
        if (item.kind == KVRPlanItem::Crate) {
            name += " (waiting for download)";
            glyphs += 23;
        }
        Label(cr, name, cx, cy, alpha);
        work.glyphs += glyphs;
    }
}

// A footprint too small to show its shape: a square of its colour (the selection's
// when selected), straight into the picture.
void DrawDot(const KVRPlanItem& item, const KVRPlanViewport& view, uint32_t* pixels) {
    const double x = view.size.width / 2.0 + (item.x - view.centreX) * view.scale;
    const double y = view.size.height / 2.0 + (item.z - view.centreZ) * view.scale;
    const double side = std::max(1.0, std::round(static_cast<double>(std::max(item.width, item.depth) * view.scale)));
    const int32_t left = std::max(0, static_cast<int32_t>(std::lround(x - side / 2)));
    const int32_t top = std::max(0, static_cast<int32_t>(std::lround(y - side / 2)));
    const int32_t right = std::min(view.size.width, static_cast<int32_t>(std::lround(x - side / 2 + side)));
    const int32_t bottom = std::min(view.size.height, static_cast<int32_t>(std::lround(y - side / 2 + side)));
    const Colour& colour = item.selected ? kSelection : FillOf(item);
    const double alpha = AlphaOf(item);
    auto channel = [&](double c, uint32_t under) {
        return static_cast<uint32_t>(std::lround(c * 255.0 * alpha + static_cast<double>(under & 0xFF) * (1 - alpha)));
    };
    for (int32_t row = top; row < bottom; ++row) {
        uint32_t* p = pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(view.size.width);
        for (int32_t column = left; column < right; ++column)
            p[column] = channel(colour.r, p[column] >> 16) << 16 | channel(colour.g, p[column] >> 8) << 8 |
                        channel(colour.b, p[column]);
    }
}

void DrawCamera(cairo_t* cr, const KVRPlanScene& scene, const Map& map) {
    const double ex = map.X(scene.cameraX), ey = map.Y(scene.cameraZ);
    // The line of sight turns as the model's objects do: yaw 0 looks along +z
    // (down the plan), a positive yaw towards +x.
    const double reach = 36.0, half = scene.cameraFieldOfView / 2;
    float ax = 0, az = 0, bx = 0, bz = 0;
    Turn(static_cast<float>(scene.cameraYaw - half), 0.0f, 1.0f, ax, az);
    Turn(static_cast<float>(scene.cameraYaw + half), 0.0f, 1.0f, bx, bz);
    cairo_move_to(cr, ex, ey);
    cairo_line_to(cr, ex + ax * reach, ey + az * reach);
    cairo_line_to(cr, ex + bx * reach, ey + bz * reach);
    cairo_close_path(cr);
    Set(cr, kCamera, 0.35);
    cairo_fill_preserve(cr);
    Set(cr, kCamera, 1.0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_arc(cr, ex, ey, 4, 0, 2 * M_PI);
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

enum class Look { Hidden, Dot, Full };

// Whether the item's footprint (with room for its outline and handles) meets the
// frame, and how much of it can be seen there.
Look LookOf(const KVRPlanItem& item, const Map& map) {
    if (item.hidden) return Look::Hidden;  // its live object is drawn instead
    if (!std::isfinite(item.x) || !std::isfinite(item.z) || !std::isfinite(item.yaw) || !std::isfinite(item.width) ||
        !std::isfinite(item.depth))
        return Look::Hidden;  // nowhere on any plan
    const double margin = 6.0 / map.scale;  // the widest outline and the handles, in metres
    const double w = item.width, d = item.depth, reach = std::sqrt(w * w + d * d) / 2 + margin;
    const double halfWidth = map.middleX / map.scale, halfHeight = map.middleY / map.scale;
    if (std::fabs(item.x - map.centreX) > halfWidth + reach || std::fabs(item.z - map.centreZ) > halfHeight + reach)
        return Look::Hidden;
    return std::max(item.width, item.depth) * map.scale < KVRPlanView::kDotPixels ? Look::Dot : Look::Full;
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

KVRPlanDrawWork KVRDrawPlan(const KVRPlanScene& scene, const KVRPlanViewport& view, uint32_t* pixels, uint32_t paints) {
    KVRPlanDrawWork work;
    if (!pixels || view.size.width <= 0 || view.size.height <= 0) return work;
    const double ratio = view.pixelRatio > 0.0f ? view.pixelRatio : 1.0;
    const Map map(view, ratio);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, view.size.width, view.size.height,
        view.size.width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, ratio, ratio);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12.0);

    // The grid and the rooms, the dots, then the footprints that show their shape.
    DrawGrid(cr, map, view.size.width / ratio, view.size.height / ratio, work);
    std::vector<const KVRPlanItem*> full, dots;
    for (const KVRPlanItem& item : scene.items) {
        switch (LookOf(item, map)) {
        case Look::Hidden: break;
        case Look::Dot: dots.push_back(&item); break;
        case Look::Full:
            if (item.kind == KVRPlanItem::Room)
                DrawItem(cr, item, scene, map, work);
            else
                full.push_back(&item);
            break;
        }
    }
    if (!dots.empty()) {
        cairo_surface_flush(surface);
        for (const KVRPlanItem* item : dots) DrawDot(*item, view, pixels);
        cairo_surface_mark_dirty(surface);
    }
    for (const KVRPlanItem* item : full) DrawItem(cr, *item, scene, map, work);
    DrawCamera(cr, scene, map);
    Corner(cr, "Level " + std::to_string(scene.currentLevel + 1) + " of " + std::to_string(scene.levels), 10, 10);
    if (scene.renderStats) {
        std::size_t selected = 0;
        for (const KVRPlanItem& item : scene.items) selected += item.selected ? 1 : 0;
        Corner(cr,
               "paint " + std::to_string(paints) + ", " + std::to_string(scene.items.size()) + " items, " +
                   std::to_string(selected) + " selected",
               10, view.size.height / ratio - 26.0);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // RGB24 leaves the top byte undefined: make every pixel opaque.
    const std::size_t count = static_cast<std::size_t>(view.size.width) * static_cast<std::size_t>(view.size.height);
    for (std::size_t i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;
    return work;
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
    painted_ = sceneRead_ = false;
    live_.reset();
    if (!kernel_) return;
    live_ = std::make_unique<KVRLivePlanScene>();
    if (kernel_->GetDisplay()) kernel_->GetDisplay()->SetPainter(this);
    task_ = new Task(kernel_);
}

bool KVRPlanView::Paint(uint32_t* pixels, const Pyx::Size& size, bool force) {
    if (loading_) {
        // Paper and the status line: the home is not whole yet.
        if (!force && painted_ && size == view_.size) return false;
        view_.size = size;
        painted_ = true;
        ++paints_;
        const uint32_t paper = 0xFF000000u | kPaperColour;
        std::fill(pixels, pixels + static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), paper);
        KVRDrawStatus(status_, pixels, size);
        return true;
    }
    const Pyx::Display* display = kernel_ ? kernel_->GetDisplay() : nullptr;
    const KVRPlanStamp stamp = KVRReadPlanStamp(display);
    const bool sceneMoved = !sceneRead_ || !(stamp == stamp_);
    const bool sameView = painted_ && size == view_.size;
    if (!force && sameView && !sceneMoved) return false;
    const uint32_t wholeReads = live_ ? live_->GetWholeReads() : 0;
    if (sceneMoved) {
        const bool changed = live_ && live_->Update(display);
        ++sceneReads_;
        stamp_ = stamp;
        sceneRead_ = true;
        if (!force && sameView && !changed) return false;
    }
    view_.size = size;
    painted_ = true;
    KVRDrawPlan(GetScene(), view_, pixels, ++paints_);
    KVRDrawStatus(status_, pixels, size);
    if (live_ && live_->GetWholeReads() != wholeReads) {
        // The first frame of another home, level or world (the whole-process benchmark
        // times the start of a program with a home up to this line).
        static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRPlanView");
        log->OutputString(Pyx::LogClient::LevelWarning, u"Plan drawn after a whole read: %u items",
                          static_cast<unsigned>(GetScene().items.size()));
    }
    return true;
}

void KVRPlanView::SetStatus(const std::string& text) {
    if (text == status_) return;
    status_ = text;
    painted_ = false;
}

void KVRPlanView::SetLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    painted_ = false;
}

void KVRPlanView::ShowNow() {
    if (Pyx::Display* display = kernel_ ? kernel_->GetDisplay() : nullptr) display->Present();
}

void KVRDrawStatus(const std::string& text, uint32_t* pixels, const Pyx::Size& size) {
    const int32_t height = std::min(KVRPlanView::kStatusHeight, size.height);
    if (text.empty() || !pixels || size.width <= 0 || height <= 0) return;
    uint32_t* band = pixels + static_cast<std::size_t>(size.height - height) * size.width;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(band), CAIRO_FORMAT_RGB24, size.width, height, size.width * 4);
    cairo_t* cr = cairo_create(surface);
    const uint32_t c = KVRPlanView::kStatusBand;
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13.0);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, 10 - extents.x_bearing, (height - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

bool KVRPlanView::DrawFor(const Pyx::Size& area, std::vector<uint32_t>& pixels, Pyx::Size& size) {
    Pyx::Display* display = kernel_ ? kernel_->GetDisplay() : nullptr;
    if (!display || area.width <= 0 || area.height <= 0) return false;
    display->Refresh();  // the scene and the view as the window shows them now
    UpToDate();
    const Pyx::Size window = view_.size;
    if (window.width <= 0 || window.height <= 0) return false;
    const double ratio = std::min(static_cast<double>(area.width) / window.width,
                                  static_cast<double>(area.height) / window.height);
    size = Pyx::Size{std::max(1, static_cast<int32_t>(window.width * ratio)),
                     std::max(1, static_cast<int32_t>(window.height * ratio))};
    KVRPlanViewport view = view_;
    view.size = size;
    view.scale = static_cast<float>(view_.scale * ratio);
    view.pixelRatio = static_cast<float>(ratio);
    pixels.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), 0);
    KVRDrawPlan(GetScene(), view, pixels.data(), paints_);
    return true;
}

const KVRPlanScene& KVRPlanView::GetScene() const {
    static const KVRPlanScene none;
    return live_ ? live_->GetScene() : none;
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
    UpToDate();  // also when the display did not paint (an empty window)
    return live_ ? live_->ItemAt(x, z) : nullptr;
}

void KVRPlanView::UpToDate() {
    if (!live_) return;
    const Pyx::Display* display = kernel_ ? kernel_->GetDisplay() : nullptr;
    const KVRPlanStamp stamp = KVRReadPlanStamp(display);
    if (sceneRead_ && stamp == stamp_) return;
    if (live_->Update(display)) painted_ = false;  // the next paint draws it
    ++sceneReads_;
    stamp_ = stamp;
    sceneRead_ = true;
}
