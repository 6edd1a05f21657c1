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
// The home itself, with its logical rooms and rooms, is declared in KVRHome.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "standins/PyxControls/PyxInputEvents.h"
#include "standins/PyxGfx/PyxRay.h"
#include "standins/KVRCore/KVRAssetKey.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRWorldSettings.h"
#include "standins/KVRCore/KVRHomeData.h"
#include "standins/KVRCore/KVRHomeLoadResult.h"
#include "standins/KVRCore/KVRHomeSaveResult.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRSite.h"
#include "standins/KVRCore/KVRHome.h"

namespace Pyx {
class ConfigData;
}
#include "standins/PyxGfx/PyxRay.h"

// The site of the world: it owns the current home and, when it has one, a terrain.
class KVRSite {
public:
    KVRHome* GetCurrentHome() { return &home_; }
    // Null while the site has no terrain.
    KVRTerrain* GetTerrain() const { return terrain_.get(); }
    void SetTerrain(std::unique_ptr<KVRTerrain> terrain) { terrain_ = std::move(terrain); }

private:
    KVRHome home_;
    std::unique_ptr<KVRTerrain> terrain_;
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

    // The camera mode: 0 orbits the home, 1 looks down on the plan, 2 looks down on the
    // plan without perspective (rooms are placed in these two), 4 walks through it at eye
    // height (the bit of value 4: the view walks through walls).
    enum Mode : int32_t { ModeOrbit = 0, ModePlan = 1, ModeOrthoPlan = 2, ModeWalk = 4 };
    int32_t GetCameraMode() const { return cameraMode; }
    void SetCameraMode(int32_t mode) { cameraMode = mode; }

    float userHeight = 1.75f;
    int32_t cameraMode = 0;
    bool headWave = true;
    bool headBob = true;
};

class KVRLightmapManager {
public:
    void QueueJob() { ++jobs_; }
    uint32_t GetJobCount() const { return jobs_; }
    // Cancels every queued and running job.
    void CancelAll() { jobs_ = 0; }
    // The user has been told about the home's lighting (a home was loaded); counted.
    void SetUserInformedAboutLightingDone() { ++userInformed_; }
    uint32_t GetUserInformedAboutLightingCount() const { return userInformed_; }

private:
    uint32_t jobs_ = 0;
    uint32_t userInformed_ = 0;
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

class KVRObject;

class KVRWorldManager {
public:
    KVRWorldManager() = default;
    ~KVRWorldManager();
    KVRWorldManager(const KVRWorldManager&) = delete;
    KVRWorldManager& operator=(const KVRWorldManager&) = delete;

    // The objects the user has selected.
    KVRSelection* GetSelection() { return &selection_; }
    // The top object of the home (a level) that placed objects hang from; made on
    // first use, deleted with the world.
    KVRObject* GetRootObject();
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

    // The main task's calls. Init fails when a test set FailNextInit; the form with the
    // world's settings keeps them (GetSettings), gives the camera its head height, head
    // wave and breathing, and gives the site its land (a flat terrain). Update counts
    // frames; Done ends the world.
    bool Init();
    bool Init(const KVRWorldSettings& settings);
    const KVRWorldSettings& GetSettings() const { return settings_; }
    void FailNextInit() { failNextInit_ = true; }
    void Update(float) { ++updates_; }
    void Done() { done_ = true; }
    uint32_t GetUpdateCount() const { return updates_; }
    bool IsDone() const { return done_; }
    void SetSnappingMode(int32_t mode) { snapping_ = mode; }
    int32_t GetSnappingMode() const { return snapping_; }
    // Whether the main thread may sleep while the user is idle (nothing animates).
    bool AllowsSleep() const { return allowsSleep_; }
    void SetAllowsSleep(bool allows) { allowsSleep_ = allows; }
    // Whether one of the world's elements is busy (a save must wait for it).
    bool IsAnyElementBusy() const { return busy_; }
    void SetElementBusy(bool busy) { busy_ = busy; }

    // A count, for the process, of the changes to what the home shows that neither the
    // objects' places (Pyx::Particle::GetChangeCount) nor the home's levels tell: objects
    // selected, or changed in what KVRObject::SaveState keeps (a turn, a flip, a name...),
    // the home emptied. A viewer that saw the count at n and sees n
    // again has none of these to read.
    static uint64_t GetChangeCount();
    static void NoteChange();

private:
    bool failNextInit_ = false;
    KVRWorldSettings settings_;
    bool done_ = false;
    bool allowsSleep_ = true;
    bool busy_ = false;
    uint32_t updates_ = 0;
    int32_t snapping_ = 0;
    KVRSite site_;
    KVRCamera camera_;
    KVRLightmapManager lightmaps_;
    bool automaticLightmaps_ = false;
    std::unique_ptr<KVRImposterManager> imposters_;
    KVRSelection selection_;
    KVRObject* root_ = nullptr;
};
