// The home model's world as far as the main program drives it: the world manager with
// its site, whose current home holds objects, logical rooms with their rooms, a unit of
// measurement, a data record and the load/save cancel request; the world's camera; the
// lightmap manager with its queued jobs and automatic switch; an optional imposter
// manager; and the picking line and ray through a point of the view.
//
// The camera is an eye at `position` turned by `yaw` about the vertical axis (0 looks
// along +z, a positive yaw turns towards +x) and tilted by `pitch` (positive looks up),
// with a vertical field of view, near and far planes and the size of the view in pixels.
// GetMouseLine is the picking line through a point of the view: from the near plane to
// the far plane along the ray from the eye through that point (x to the right, y down,
// the view's middle on the line of sight); GetMouseRay is the same ray from the eye, with
// a unit direction. The camera also keeps the user's eye height and the head movements
// the preferences switch.
//
// Every object keeps what was asked of it so that tests read the effect back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "standins/PyxControls/PyxInputEvents.h"
#include "standins/PyxGfx/PyxRay.h"

class KVRRoom {
public:
    explicit KVRRoom(std::u16string name) : name_(std::move(name)) {}
    const std::u16string& GetName() const { return name_; }
    // Places doors and windows in the room's walls; the rooms asked are logged in order.
    void AutomaticallyPlaceDoorsAndWindows();
    static std::vector<std::u16string>& PlacementLog();

private:
    std::u16string name_;
};

class KVRLogicalRoom {
public:
    std::vector<std::unique_ptr<KVRRoom>>& GetRooms() { return rooms_; }
    KVRRoom* AddRoom(std::u16string name) { return rooms_.emplace_back(std::make_unique<KVRRoom>(std::move(name))).get(); }

private:
    std::vector<std::unique_ptr<KVRRoom>> rooms_;
};

// The home's data record as the main program reads and writes it.
struct KVRHomeInfo {
    bool spaceCycleCameraSnapshot = false;
};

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

    // 0 metric, 1 imperial.
    int32_t GetMeasurementUnit() const { return unit_; }
    void ResetMeasurementUnit(int32_t unit) { unit_ = unit; }

    void GetHomeInfo(KVRHomeInfo& info) const { info = info_; }
    void SetHomeInfo(const KVRHomeInfo& info) { info_ = info; }

    std::vector<std::unique_ptr<KVRLogicalRoom>>& GetLogicalRooms() { return logicalRooms_; }
    KVRLogicalRoom* AddLogicalRoom() { return logicalRooms_.emplace_back(std::make_unique<KVRLogicalRoom>()).get(); }

    // The user asked to cancel the load or save that runs.
    bool GetCancelLoadSave() const { return cancelLoadSave_; }
    void SetCancelLoadSave(bool cancel) { cancelLoadSave_ = cancel; }

private:
    uint32_t objects_ = 0;
    uint32_t deletes_ = 0;
    int32_t restriction_ = RestrictionNone;
    std::vector<std::u16string> snapshots_;
    int32_t unit_ = 0;
    KVRHomeInfo info_;
    std::vector<std::unique_ptr<KVRLogicalRoom>> logicalRooms_;
    bool cancelLoadSave_ = false;
};

class KVRSite {
public:
    KVRHome* GetCurrentHome() { return &home_; }

private:
    KVRHome home_;
};

struct KVRCamera {
    Pyx::Vector3 position{0.0f, 1.75f, 0.0f};
    float yaw = 0.0f;                   // radians
    float pitch = 0.0f;                 // radians
    float fieldOfView = 1.04719755f;    // vertical, radians (60 degrees)
    float nearPlane = 0.1f;
    float farPlane = 1000.0f;
    Pyx::Size view{1024, 768};          // pixels

    // The eye height above the floor; the second value is how long the change takes.
    void SetUserHeight(float height, float seconds) { userHeight = height; }
    float GetUserHeight() const { return userHeight; }
    void SetEnableHeadWave(bool on) { headWave = on; }
    bool GetEnableHeadWave() const { return headWave; }
    void SetEnableHeadBob(bool on) { headBob = on; }
    bool GetEnableHeadBob() const { return headBob; }

    float userHeight = 1.75f;
    bool headWave = true;
    bool headBob = true;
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

class KVRImposterManager {
public:
    // The user's choice between speed and quality (0 speed ... 3 none).
    void SetPerformanceParameters(int32_t optimizeFor) { optimizeFor_ = optimizeFor; ++calls_; }
    int32_t GetOptimizeFor() const { return optimizeFor_; }
    uint32_t GetCallCount() const { return calls_; }

private:
    int32_t optimizeFor_ = -1;
    uint32_t calls_ = 0;
};

class KVRWorldManager {
public:
    KVRSite* GetSite() { return &site_; }
    // The site's current home.
    KVRHome* GetHome() { return site_.GetCurrentHome(); }
    KVRCamera& GetCamera() { return camera_; }
    const KVRCamera& GetCamera() const { return camera_; }
    KVRLightmapManager* GetLightmapManager() { return &lightmaps_; }
    bool GetAutomaticLightmaps() const { return automaticLightmaps_; }
    void SetAutomaticLightmaps(bool on) { automaticLightmaps_ = on; }
    // Null unless one was made.
    KVRImposterManager* GetImposterManager() { return imposters_.get(); }
    KVRImposterManager* CreateImposterManager() {
        imposters_ = std::make_unique<KVRImposterManager>();
        return imposters_.get();
    }

    Pyx::Line GetMouseLine(const Pyx::Point& mouse) const;
    Pyx::Ray GetMouseRay(const Pyx::Point& mouse) const;

private:
    KVRSite site_;
    KVRCamera camera_;
    KVRLightmapManager lightmaps_;
    bool automaticLightmaps_ = false;
    std::unique_ptr<KVRImposterManager> imposters_;
};
