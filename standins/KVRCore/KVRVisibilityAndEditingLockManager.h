// The home model's visibility and editing-lock manager: what of the home is shown and
// what may be edited. It keeps the wall and furniture visibility states and a set of
// numbered on/off toggles; each change can announce VisibilityAndEditingLocksUpdated
// (schedule 0) so that listeners copy the states into the settings.
//
// Editing locks are kept per object classification (0 the home's structure); a locked
// classification may not be edited. OnRoofItemAdded: an item that belongs on the roof
// was placed (the roof is shown).
//
// Toggle numbers: 0 the levels above the current one, 1 floor textures, 2 the floor plan,
// 3 the terrain grid, 4 room labels, 5 object labels, 6 measurements.
#pragma once

#include <array>
#include <cstdint>
#include <set>

class KVRVisibilityAndEditingLockManager {
public:
    enum Toggle : int32_t {
        ToggleLevelsAbove = 0,
        ToggleFloorTexture = 1,
        ToggleFloorPlan = 2,
        ToggleTerrainGrid = 3,
        ToggleRoomLabels = 4,
        ToggleObjectLabels = 5,
        ToggleMeasurements = 6,
        ToggleCount = 7,
    };

    // Start-up: the states the settings kept (walls, furniture, then the switches by
    // toggle number; the terrain and the ceiling objects in the iso view are states of
    // their own). Announces nothing. False when it was already initialised.
    bool Init(int32_t walls, int32_t furniture, bool terrainGrid, bool floorTexture, bool floorPlan, bool roomLabels,
              bool objectLabels, bool measurements, bool terrain, bool ceilingObjectsInIso);
    void Done() { done_ = true; }
    bool IsInitialised() const { return initialised_; }
    bool IsDone() const { return done_; }
    bool IsTerrainVisible() const { return terrain_; }
    bool AreCeilingObjectsInIsoModeVisible() const { return ceilingObjectsInIso_; }

    int32_t GetWallVisibilityState() const { return walls_; }
    void SetWallVisibilityState(int32_t state, bool notify);
    int32_t GetFurnitureVisibilityState() const { return furniture_; }
    void SetFurnitureVisibilityState(int32_t state, bool notify);
    // False for a toggle number the manager does not have.
    bool GetVisibilityDualStateToggle(int32_t toggle) const {
        return toggle >= 0 && toggle < ToggleCount && toggles_[static_cast<std::size_t>(toggle)];
    }
    void SetVisibilityDualStateToggle(int32_t toggle, bool on, bool notify);

    bool IsEditingLockSet(int32_t classification) const { return editingLocks_.count(classification) != 0; }
    void SetEditingLock(int32_t classification, bool on) {
        if (on)
            editingLocks_.insert(classification);
        else
            editingLocks_.erase(classification);
    }
    void OnRoofItemAdded() { ++roofItems_; }
    uint32_t GetRoofItemsAdded() const { return roofItems_; }

private:
    std::set<int32_t> editingLocks_;
    uint32_t roofItems_ = 0;
    void Announce(bool notify);

    int32_t walls_ = 1;
    int32_t furniture_ = 0;
    std::array<bool, ToggleCount> toggles_{false, true, true, true, true, true, true};
    bool terrain_ = true;
    bool ceilingObjectsInIso_ = true;
    bool initialised_ = false;
    bool done_ = false;
};
