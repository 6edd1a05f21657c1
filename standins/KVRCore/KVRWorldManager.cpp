#include "standins/KVRCore/KVRWorldManager.h"

#include <cmath>

void KVRHome::DeleteHomeContents(bool, bool) {
    objects_ = 0;
    ++deletes_;
}

std::vector<std::u16string>& KVRRoom::PlacementLog() {
    static std::vector<std::u16string> log;
    return log;
}

void KVRRoom::AutomaticallyPlaceDoorsAndWindows() { PlacementLog().push_back(name_); }

// A pinhole camera looking down -z: the point's offset from the view's centre, scaled by
// the field of view, gives the direction.
Pyx::Ray KVRWorldManager::GetMouseRay(const Pyx::Point& point) const {
    const float width = viewSize_.width > 0 ? static_cast<float>(viewSize_.width) : 1.0f;
    const float height = viewSize_.height > 0 ? static_cast<float>(viewSize_.height) : 1.0f;
    const float scale = std::tan(camera_.verticalFov / 2.0f);
    const float x = (2.0f * (static_cast<float>(point.x) + 0.5f) / width - 1.0f) * scale * (width / height);
    const float y = (1.0f - 2.0f * (static_cast<float>(point.y) + 0.5f) / height) * scale;
    const float length = std::sqrt(x * x + y * y + 1.0f);
    return Pyx::Ray{camera_.position, Pyx::Vector3{x / length, y / length, -1.0f / length}};
}
