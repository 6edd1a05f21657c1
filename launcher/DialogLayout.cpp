/*
 * Fits template rectangles in two passes: first sideways along each row, then downwards from the
 * top of each container. Decisions on order, rows and containment are read from the untouched
 * template rectangles, while the results build up in a second array with the same indices. The
 * sideways pass has to come first, because the downward pass asks which fitted controls overlap
 * horizontally. Groups are handled by recursion: a group is moved, its children are placed, and
 * only then is its frame measured.
 */
#include "launcher/DialogLayout.h"

#include <algorithm>
#include <numeric>

namespace velmora::launcher {
namespace {

int Right(const PixelRect& r) { return r.x + r.width; }
int Bottom(const PixelRect& r) { return r.y + r.height; }
// Shared edges count as held, so two equal rectangles hold each other; FindParents has to break
// that tie.
bool Holds(const PixelRect& outer, const PixelRect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && Right(outer) >= Right(inner) && Bottom(outer) >= Bottom(inner);
}
// Strict comparisons: spans that only touch, such as 0..50 and 50..60, do not overlap.
bool OverlapX(const PixelRect& a, const PixelRect& b) { return a.x < Right(b) && b.x < Right(a); }
bool OverlapY(const PixelRect& a, const PixelRect& b) { return a.y < Bottom(b) && b.y < Bottom(a); }

class Fitter {
public:
    // Keeps a reference to `items`, so the vector must outlive the Fitter.
    Fitter(const std::vector<LayoutItem>& items, const LayoutMetrics& m) : items_(items), m_(m), out_(items.size()) {
        FindParents();
        for (size_t i = 0; i < items_.size(); ++i) out_[i] = Grown(items_[i]);
    }

    std::vector<PixelRect> Run() {
        PushAlongRows();
        Place(kNone, 0);
        return out_;
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // The smallest group box holding each item's template rectangle.
    void FindParents() {
        parent_.assign(items_.size(), kNone);
        for (size_t i = 0; i < items_.size(); ++i)
            for (size_t g = 0; g < items_.size(); ++g) {
                if (g == i || items_[g].kind != LayoutKind::Group || !Holds(items_[g].rect, items_[i].rect)) continue;
                // Without this tie-break two equal groups would be each other's parent, and Place,
                // which starts from kNone, would reach neither.
                if (Holds(items_[i].rect, items_[g].rect) && g > i) continue;  // two equal rectangles: the first holds
                // A candidate replaces the current parent only when it lies within it, so the
                // innermost of nested groups wins.
                if (parent_[i] == kNone || Holds(items_[parent_[i]].rect, items_[g].rect)) parent_[i] = g;
            }
    }

    // Natural size, centred on the template's row; groups keep their rectangle until placed.
    PixelRect Grown(const LayoutItem& item) const {
        PixelRect r = item.rect;
        if (item.kind == LayoutKind::Group) return r;
        // A field keeps its template width here; its natural width serves only as the lower limit
        // when PushAlongRows shrinks it.
        if (item.kind == LayoutKind::Text) r.width = std::max(r.width, item.naturalWidth);
        r.height = std::max(r.height, item.naturalHeight);
        // A height of 13 grown to 17 gives (13 - 17) / 2 = -2, so y 105 becomes 103. Division
        // truncates towards zero, so an odd pixel of growth goes below.
        r.y = item.rect.y + (item.rect.height - r.height) / 2;
        return r;
    }

    std::vector<size_t> ChildrenOf(size_t parent, bool byX) const {
        std::vector<size_t> out;
        for (size_t i = 0; i < items_.size(); ++i)
            if (parent_[i] == parent) out.push_back(i);
        std::stable_sort(out.begin(), out.end(), [&](size_t a, size_t b) {
            const PixelRect &ta = items_[a].rect, &tb = items_[b].rect;
            return byX ? ta.x < tb.x : (ta.y != tb.y ? ta.y < tb.y : ta.x < tb.x);
        });
        return out;
    }

    // A control that grew pushes the controls on its right, in the same container and row.
    void PushAlongRows() {
        std::vector<size_t> containers{kNone};
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].kind == LayoutKind::Group) containers.push_back(i);
        for (size_t container : containers) {
            std::vector<size_t> row = ChildrenOf(container, true);
            // Left to right, so each control to the left already has its final place and pushes
            // carry on down the row.
            for (size_t bi = 0; bi < row.size(); ++bi) {
                size_t b = row[bi];
                if (items_[b].kind == LayoutKind::Group) continue;
                for (size_t ai = 0; ai < bi; ++ai) {
                    size_t a = row[ai];
                    if (items_[a].kind == LayoutKind::Group || items_[a].rect.x >= items_[b].rect.x) continue;
                    if (!OverlapY(items_[a].rect, items_[b].rect)) continue;  // not on one row
                    // Measured against the current position, so several neighbours push by the
                    // largest need, not by the sum.
                    int need = Right(out_[a]) + m_.gap - out_[b].x;
                    if (need <= 0) continue;
                    PixelRect& r = out_[b];
                    // A label ending at 178 needs 178 + 4 - 168 = 14 from a field at 168. A width
                    // of 160 shrinks to 146, and x + 14 leaves the right edge at 328.
                    if (items_[b].kind == LayoutKind::Field && r.width - need >= items_[b].naturalWidth) r.width -= need;
                    r.x += need;
                }
            }
        }
    }

    // Places the children of `container` (kNone: the dialog), which has moved down by `moved`.
    void Place(size_t container, int moved) {
        std::vector<size_t> placed;
        for (size_t k : ChildrenOf(container, false)) {
            PixelRect& r = out_[k];
            int y = r.y + moved;
            if (container != kNone) y = std::max(y, out_[container].y + m_.groupCaption);
            for (size_t s : placed) {
                const PixelRect &ts = items_[s].rect, &tk = items_[k].rect;
                // Above and below is judged by the template, sideways overlap by the fitted
                // widths, so a label that widened also pushes down what it now covers.
                if (Bottom(ts) > tk.y + kRowSlack || !OverlapX(out_[s], r)) continue;
                y = std::max(y, Bottom(out_[s]) + std::min(m_.gap, std::max(0, tk.y - Bottom(ts))));
            }
            int shift = y - r.y;
            r.y = y;
            if (items_[k].kind == LayoutKind::Group) {
                // The children need the group's final y, and the frame needs the children's final
                // rectangles, so the recursion stands between the two. `r` stays valid because
                // out_ is never resized.
                Place(k, shift);
                // Starting from the present edges means a frame can grow but never shrink.
                int right = Right(r), bottom = Bottom(r);
                for (size_t c = 0; c < items_.size(); ++c) {
                    if (parent_[c] != k) continue;
                    right = std::max(right, Right(out_[c]) + m_.groupPadding);
                    bottom = std::max(bottom, Bottom(out_[c]) + m_.groupPadding);
                }
                r.width = right - r.x;
                r.height = bottom - r.y;
            }
            placed.push_back(k);
        }
    }

    // Template rectangles that touch within this many pixels still count as one above the other.
    static constexpr int kRowSlack = 2;

    const std::vector<LayoutItem>& items_;
    LayoutMetrics m_;
    std::vector<PixelRect> out_;
    std::vector<size_t> parent_;
};

}  // namespace

std::vector<PixelRect> FitLayout(const std::vector<LayoutItem>& items, const LayoutMetrics& metrics) {
    return Fitter(items, metrics).Run();
}

// Measured from the origin, not from the leftmost rectangle; with no rectangles the result is
// `least`.
PixelSize LayoutExtent(const std::vector<PixelRect>& rects, int margin, PixelSize least) {
    PixelSize size = least;
    for (const PixelRect& r : rects) {
        size.width = std::max(size.width, Right(r) + margin);
        size.height = std::max(size.height, Bottom(r) + margin);
    }
    return size;
}

}  // namespace velmora::launcher
