/*
 * Keeps one map from window number to surface for the whole process, without a lock. A painting
 * cycle runs from InvalidateRect through BeginPaint to EndPaint, which clears the flag and passes
 * the picture on. SetSurface must come first: for a window without an entry the other calls give
 * null, false or 0, or do nothing.
 */
#include "platform/WindowPaint.h"

#include <map>
#include <memory>

namespace velmora::platform {

namespace {

struct Surface {
    Pyx::Size size{0, 0};
    std::unique_ptr<DeviceContext> dc;  // made when first painted or asked for
    bool invalid = true;
    uint32_t paints = 0;
    uint32_t validations = 0;
    std::function<void(const DeviceContext&)> presenter;
};

// The map is never deleted, so it stays usable while other statics are destroyed at exit.
std::map<uint32_t, Surface>& Surfaces() {
    static auto* surfaces = new std::map<uint32_t, Surface>();
    return *surfaces;
}

Surface* Find(uint32_t window) {
    auto it = Surfaces().find(window);
    return it == Surfaces().end() ? nullptr : &it->second;
}

DeviceContext* Dc(Surface& s) {
    if (!s.dc) s.dc = std::make_unique<DeviceContext>(s.size.width, s.size.height, 96, 96, true);
    return s.dc.get();
}

}  // namespace

DeviceContext* BeginPaint(uint32_t window, PaintStruct& paint) {
    paint = PaintStruct{};
    Surface* s = Find(window);
    if (!s) return nullptr;
    paint.hdc = Dc(*s);
    // Covers the whole surface, whatever rectangle was invalidated.
    paint.paint = Pyx::Rect{0, 0, s->dc->GetWidth(), s->dc->GetHeight()};
    return paint.hdc;
}

bool EndPaint(uint32_t window, const PaintStruct& paint) {
    Surface* s = Find(window);
    // A resize since BeginPaint has emptied s->dc, so that paint is refused and the window stays
    // invalid.
    if (!s || paint.hdc != s->dc.get()) return false;
    s->invalid = false;
    ++s->paints;
    if (s->presenter) s->presenter(*s->dc);
    return true;
}

bool ValidateRect(uint32_t window, const Pyx::Rect* rect) {
    Surface* s = Find(window);
    if (!s) return false;
    // A partial rectangle is counted but leaves the window invalid.
    if (!rect) s->invalid = false;
    ++s->validations;
    return true;
}

bool InvalidateRect(uint32_t window, const Pyx::Rect* rect, bool erase) {
    Surface* s = Find(window);
    if (!s) return false;
    s->invalid = true;
    return true;
}

void WindowPaintState::SetSurface(uint32_t window, const Pyx::Size& size) {
    if (size.width <= 0 || size.height <= 0) {
        // This drops the presenter and the counts as well.
        Surfaces().erase(window);
        return;
    }
    Surface& s = Surfaces()[window];
    // An unchanged size keeps the picture and the valid state.
    if (s.size == size) return;
    s.size = size;
    // Pointers handed out earlier for this surface dangle from here on; Dc makes a new context on
    // demand.
    s.dc.reset();
    s.invalid = true;
}

void WindowPaintState::SetPresenter(uint32_t window, std::function<void(const DeviceContext&)> presenter) {
    if (Surface* s = Find(window)) s->presenter = std::move(presenter);
}

DeviceContext* WindowPaintState::GetSurface(uint32_t window) {
    Surface* s = Find(window);
    return s ? Dc(*s) : nullptr;
}
bool WindowPaintState::IsInvalid(uint32_t window) {
    Surface* s = Find(window);
    return s && s->invalid;
}
uint32_t WindowPaintState::PaintCount(uint32_t window) {
    Surface* s = Find(window);
    return s ? s->paints : 0;
}
uint32_t WindowPaintState::ValidateCount(uint32_t window) {
    Surface* s = Find(window);
    return s ? s->validations : 0;
}
void WindowPaintState::Reset() { Surfaces().clear(); }

}  // namespace velmora::platform
