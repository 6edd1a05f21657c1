/*
 * Holds canvas pictures in memory and plays movies as mere elapsed time. Canvases and players
 * enter process-wide lists on construction and leave them on destruction, with one lock guarding
 * both lists but not the objects in them. A canvas needs a successful Create before Update accepts
 * pixels, and a movie canvas needs a successful Open before Play.
 */
#include "standins/PyxGfx/PyxCanvas.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "standins/PyxAssets/PyxResourceDatabase.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {

namespace {

CheckedMutex g_lock;
// A local static exists from its first use, so even a canvas built during static initialisation
// finds its list ready.
std::vector<Canvas*>& Canvases() {
    static std::vector<Canvas*> list;
    return list;
}
std::vector<MoviePlayer*>& Players() {
    static std::vector<MoviePlayer*> list;
    return list;
}
std::atomic<float> g_movieLength{5.0f};

}  // namespace

Canvas::Canvas(const char16_t* name, int32_t layer, bool visible) : name_(name ? name : u""), layer_(layer), visible_(visible) {
    Pyx::MutexLock g(g_lock);
    Canvases().push_back(this);
}

Canvas::~Canvas() {
    Pyx::MutexLock g(g_lock);
    auto& l = Canvases();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

std::vector<Canvas*> Canvas::Live() {
    // The caller gets a copy of the list, but the pointers in it do not keep the canvases alive.
    Pyx::MutexLock g(g_lock);
    return Canvases();
}

bool Canvas::Create(const Size& size, const Rect& area) {
    // The upper limit bounds the picture at 16384 x 16384 pixels, which is 1 GiB. A refused call
    // leaves the earlier picture as it was.
    if (size.width <= 0 || size.height <= 0 || area.width <= 0 || area.height <= 0 || area.width > 16384 ||
        area.height > 16384)
        return false;
    size_ = size;
    area_ = area;
    pixels_.assign(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height), 0);
    return true;
}

bool Canvas::Update(const RectList& region, const RectList&, const uint32_t* pixels, int32_t stridePixels,
                    const Size& pictureSize) {
    if (pixels_.empty() || !pixels || pictureSize.width <= 0 || pictureSize.height <= 0 || stridePixels < pictureSize.width)
        return false;
    // Both pictures share their top-left corner, and only the part they have in common can be
    // copied. With an area 100 wide and a picture 80 wide, w is 80, so a rectangle from -5 to 90
    // copies columns 0 to 79.
    int32_t w = std::min(area_.width, pictureSize.width), h = std::min(area_.height, pictureSize.height);
    for (const RectList::Entry* e = region.GetFirst(); e; e = RectList::Next(e)) {
        int32_t l = std::max(0, e->left), t = std::max(0, e->top);
        int32_t r = std::min(w, e->right), b = std::min(h, e->bottom);
        // A rectangle wholly outside has its clipped end at or before its start, so the loops copy
        // nothing.
        for (int32_t y = t; y < b; ++y)
            for (int32_t x = l; x < r; ++x)
                pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(area_.width) + static_cast<std::size_t>(x)] =
                    pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stridePixels) + static_cast<std::size_t>(x)];
    }
    // Counts accepted calls, even those whose region was empty or clipped away.
    ++updates_;
    return true;
}

MoviePlayer::MoviePlayer() {
    Pyx::MutexLock g(g_lock);
    Players().push_back(this);
}

MoviePlayer::~MoviePlayer() {
    Pyx::MutexLock g(g_lock);
    auto& l = Players();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void MoviePlayer::Advance(float seconds) {
    if (!playing_)
        return;
    position_ += seconds;
    // The position is not cut back to the length: at 4.9 s of 5 s, a step of 0.2 s stops the
    // player at 5.1.
    if (position_ >= g_movieLength.load())
        playing_ = false;
}

void MoviePlayer::AdvanceAll(float seconds) {
    // Working on a copy keeps the lock from being held while the players advance.
    std::vector<MoviePlayer*> players;
    {
        Pyx::MutexLock g(g_lock);
        players = Players();
    }
    for (MoviePlayer* p : players)
        p->Advance(seconds);
}

// Advance reads the length at each step, so a change also affects movies already playing.
void MoviePlayer::SetLength(float seconds) { g_movieLength = seconds; }

bool MovieCanvas::Open(const ResourceDatabase* database, const char16_t* name, int32_t) {
    PString path = database ? database->GetLoadablePath(name) : PString();
    if (path.IsNull())
        return false;
    path_ = std::u16string(path.View());
    // Opening again destroys the previous player, so pointers from GetPlayer go stale. A failed
    // Open keeps the old path and player.
    player_ = std::make_unique<MoviePlayer>();
    return true;
}

bool MovieCanvas::Play(float) {
    if (!player_)
        return false;
    player_->Start();
    return true;
}

}  // namespace Pyx
