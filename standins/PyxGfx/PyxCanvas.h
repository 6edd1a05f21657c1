// 2D canvases drawn over the scene, and movie canvases.
//
// A Canvas keeps its size, placement, scale, opacity and a copy of the pixels
// it was last given (32 bits each). Update copies the pixels of each rectangle
// of the update region from the caller's picture (stride in pixels) into the
// canvas picture, clipped to both; it refuses a picture smaller than its stated
// size. A MovieCanvas opens a movie member of a resource database; Play starts
// its player, which plays for MoviePlayer's length (5 s unless tests set
// another) as the render kernel's updates advance it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxRectList.h"

namespace Pyx {

class ResourceDatabase;

class Canvas {
public:
    Canvas(const char16_t* name, int32_t layer, bool visible);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Create(const Size& size, const Rect& area);
    void SetScale(float scale) { scale_ = scale; }
    void SetPosition(int32_t x, int32_t y) { position_ = Point{x, y}; }
    void SetOpacity(float opacity) { opacity_ = opacity; }
    // Copies the pixels under `region` (the second region is the area the
    // caller changed; both are clipped to the picture).
    bool Update(const RectList& region, const RectList& changed, const uint32_t* pixels, int32_t stridePixels,
                const Size& pictureSize);

    const std::u16string& GetName() const { return name_; }
    const Size& GetSize() const { return size_; }
    const Rect& GetArea() const { return area_; }
    float GetScale() const { return scale_; }
    const Point& GetPosition() const { return position_; }
    float GetOpacity() const { return opacity_; }
    uint32_t GetUpdateCount() const { return updates_; }
    // The canvas picture (area width x height, rows top-down).
    const std::vector<uint32_t>& GetPixels() const { return pixels_; }

    // The layer and visibility it was made with.
    int32_t GetLayer() const { return layer_; }
    bool IsVisible() const { return visible_; }

    // Canvases alive in the process, in creation order (what a test sees on screen).
    static std::vector<Canvas*> Live();

private:
    std::u16string name_;
    int32_t layer_;
    bool visible_;
    Size size_{};
    Rect area_{};
    float scale_ = 1.0f;
    Point position_{};
    float opacity_ = 1.0f;
    uint32_t updates_ = 0;
    std::vector<uint32_t> pixels_;
};

class MoviePlayer {
public:
    bool IsPlaying() const { return playing_; }
    float GetPosition() const { return position_; }
    void Start() {
        playing_ = true;
        position_ = 0.0f;
    }
    void Stop() { playing_ = false; }
    void Advance(float seconds);

    // Every live player moves on by `seconds` (the render kernel's frame).
    static void AdvanceAll(float seconds);
    static void SetLength(float seconds);

    MoviePlayer();
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

private:
    bool playing_ = false;
    float position_ = 0.0f;
};

class MovieCanvas {
public:
    MovieCanvas(const char16_t* name, int32_t layer, bool visible) : name_(name ? name : u""), layer_(layer), visible_(visible) {}
    // Opens the member `name` of the database. False when it has no such member.
    bool Open(const ResourceDatabase* database, const char16_t* name, int32_t number);
    // Starts the movie; `loops` below 0 plays once. False when nothing is open.
    bool Play(float loops);
    MoviePlayer* GetPlayer() const { return player_.get(); }
    void SetPlacement(float x, float y) { placement_ = {x, y}; }
    void SetExtent(float w, float h) { extent_ = {w, h}; }
    float GetPlacementX() const { return placement_.x; }
    float GetPlacementY() const { return placement_.y; }
    float GetExtentX() const { return extent_.x; }
    float GetExtentY() const { return extent_.y; }
    void SetOpacity(float opacity) { opacity_ = opacity; }
    float GetOpacity() const { return opacity_; }
    const std::u16string& GetMoviePath() const { return path_; }
    int32_t GetLayer() const { return layer_; }
    bool IsVisible() const { return visible_; }

private:
    std::u16string name_;
    int32_t layer_;
    bool visible_;
    std::u16string path_;
    std::unique_ptr<MoviePlayer> player_;
    struct {
        float x = 0, y = 0;
    } placement_, extent_{1, 1};
    float opacity_ = 1.0f;
};

}  // namespace Pyx
