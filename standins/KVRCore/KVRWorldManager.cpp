/*
 * Turns a point of the view into a picking line or ray, and manages the world's start, its root
 * object and a process-wide change count. The ray is derived from the line, so both follow the
 * same camera values. The root is made on first request and lent to the current home, and the
 * destructor takes it back before releasing it.
 */
#include "standins/KVRCore/KVRWorldManager.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "standins/KVRCore/KVRObject.h"

Pyx::Line KVRWorldManager::GetMouseLine(const Pyx::Point& mouse) const {
    const KVRCamera& c = camera_;
    // A view without size counts as one pixel, which keeps the divisions below defined.
    const float width = c.view.width > 0 ? static_cast<float>(c.view.width) : 1.0f;
    const float height = c.view.height > 0 ? static_cast<float>(c.view.height) : 1.0f;
    const float sy = std::sin(c.yaw), cy = std::cos(c.yaw), sp = std::sin(c.pitch), cp = std::cos(c.pitch);
    // The camera's axes: forward, right and up.
    const float forward[3] = {sy * cp, sp, cy * cp};
    const float right[3] = {cy, 0.0f, -sy};
    const float up[3] = {-sp * sy, cp, -sp * cy};
    // The point on the plane one unit ahead of the eye.
    const float tanHalf = std::tan(c.fieldOfView / 2.0f);
    // In a 200 x 100 view with a 90 degree field, x = 0 gives (0 - 1) * 1 * 2 = -2, two units left
    // of the middle.
    const float across = (2.0f * static_cast<float>(mouse.x) / width - 1.0f) * tanHalf * (width / height);
    // Mouse y grows downwards, so the sign is turned: y = 0 gives +tanHalf, towards up.
    const float down = (1.0f - 2.0f * static_cast<float>(mouse.y) / height) * tanHalf;
    float dir[3];
    // Left unnormalised: its part along forward is 1, so a distance along it is a depth and the
    // line's ends lie on the near and far planes.
    for (int i = 0; i < 3; ++i) dir[i] = forward[i] + right[i] * across + up[i] * down;
    auto along = [&](float distance) {
        return Pyx::Vector3{c.position.x + dir[0] * distance, c.position.y + dir[1] * distance,
                            c.position.z + dir[2] * distance};
    };
    return Pyx::Line{along(c.nearPlane), along(c.farPlane)};
}

Pyx::Ray KVRWorldManager::GetMouseRay(const Pyx::Point& mouse) const {
    const Pyx::Line line = GetMouseLine(mouse);
    const Pyx::Vector3 d = line.end - line.start;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Near and far planes at the same distance leave no direction to normalise, so +z stands in.
    if (length == 0.0f) return Pyx::Ray{camera_.position, Pyx::Vector3{0.0f, 0.0f, 1.0f}};
    return Pyx::Ray{camera_.position, Pyx::Vector3{d.x / length, d.y / length, d.z / length}};
}

namespace {
std::atomic<uint64_t> changeCount{0};
}  // namespace

// Relaxed order suffices for the count itself but makes no other data visible to the reading
// thread.
uint64_t KVRWorldManager::GetChangeCount() { return changeCount.load(std::memory_order_relaxed); }
void KVRWorldManager::NoteChange() { changeCount.fetch_add(1, std::memory_order_relaxed); }

KVRWorldManager::~KVRWorldManager() {
    site_.GetCurrentHome()->SetRootObject(nullptr);
    if (root_) root_->ReleaseReference();
}

KVRObject* KVRWorldManager::GetRootObject() {
    if (!root_) {
        root_ = new KVRObject(Pyx::PString(u"home-root"));
        root_->AddType(KVRObject::LevelType);
        site_.GetCurrentHome()->SetRootObject(root_);
    }
    return root_;
}

bool KVRWorldManager::Init(const KVRWorldSettings& settings) {
    settings_ = settings;
    camera_.SetUserHeight(settings.camera.headHeight, 0.0f);
    camera_.SetEnableHeadWave(settings.camera.headWave != 0);
    camera_.SetEnableHeadBob(settings.camera.breathingCamera != 0);
    if (!site_.GetTerrain()) {
        auto land = std::make_unique<KVRTerrain>();
        land->SetHeights(2, std::vector<float>(4, 0.0f));
        site_.SetTerrain(std::move(land));
    }
    return Init();
}

bool KVRWorldManager::Init() {
    // The failure is used up by one call, so the next Init succeeds. The form with settings has
    // applied them by then, even when this returns false.
    const bool fail = failNextInit_;
    failNextInit_ = false;
    return !fail;
}
