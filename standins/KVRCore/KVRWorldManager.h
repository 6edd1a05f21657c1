// The home model's world manager with the current home, the lightmap manager and the
// camera, as far as the main program drives them. The home keeps a count of its objects
// and records how its contents were deleted; the lightmap manager keeps its queued jobs.
//
// The camera is an eye at `position` turned by `yaw` about the vertical axis (0 looks
// along +z, a positive yaw turns towards +x) and tilted by `pitch` (positive looks up),
// with a vertical field of view, near and far planes and the size of the view in pixels.
// GetMouseLine is the picking line through a point of the view: from the near plane to
// the far plane along the ray from the eye through that point (x to the right, y down,
// the view's middle on the line of sight).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "standins/PyxControls/PyxInputEvents.h"

class KVRHome {
public:
    void AddObjects(uint32_t count) { objects_ += count; }
    uint32_t GetObjectCount() const { return objects_; }
    // Removes every object of the home.
    void DeleteHomeContents(bool keepLevels, bool notify);
    uint32_t GetDeleteCount() const { return deletes_; }

    // Restrictions of a home (such as 2, a home that may not be saved).
    enum HomeRestriction : int32_t { RestrictionNone = 0 };
    void SetRestriction(int32_t restriction) { restriction_ = restriction; }
    bool IsRestricted(int32_t restriction) const { return restriction_ == restriction; }

    // Named camera snapshots; the last captured is the current one.
    void CaptureCameraSnapshot(const char16_t* name) { snapshots_.emplace_back(name ? name : u""); }
    void RemoveCurrentCameraSnapshot() {
        if (!snapshots_.empty())
            snapshots_.pop_back();
    }
    const std::vector<std::u16string>& GetCameraSnapshots() const { return snapshots_; }

private:
    uint32_t objects_ = 0;
    uint32_t deletes_ = 0;
    int32_t restriction_ = RestrictionNone;
    std::vector<std::u16string> snapshots_;
};

class KVRLightmapManager {
public:
    void QueueJob() { ++jobs_; }
    uint32_t GetJobCount() const { return jobs_; }
    // Cancels every queued and running job.
    void CancelAll() { jobs_ = 0; }

private:
    uint32_t jobs_ = 0;
};

struct KVRCamera {
    Pyx::Vector3 position{0.0f, 1.75f, 0.0f};
    float yaw = 0.0f;                   // radians
    float pitch = 0.0f;                 // radians
    float fieldOfView = 1.04719755f;    // vertical, radians (60 degrees)
    float nearPlane = 0.1f;
    float farPlane = 1000.0f;
    Pyx::Size view{1024, 768};          // pixels
};

class KVRWorldManager {
public:
    KVRHome* GetHome() { return &home_; }
    KVRLightmapManager* GetLightmapManager() { return &lightmaps_; }
    KVRCamera& GetCamera() { return camera_; }
    const KVRCamera& GetCamera() const { return camera_; }

    Pyx::Line GetMouseLine(const Pyx::Point& mouse) const;

private:
    KVRHome home_;
    KVRLightmapManager lightmaps_;
    KVRCamera camera_;
};
