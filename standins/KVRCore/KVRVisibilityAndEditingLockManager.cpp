/*
 * Keeps the visibility states and tells listeners of changes through one shared event. Each setter
 * here stores its value before announcing, so a listener that reads the manager back gets the new
 * state. Start-up fills the same fields silently, and only once.
 */
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"

#include "standins/KVRCore/KVRMsg.h"
#include "standins/PyxCore/PyxEventSystem.h"

void KVRVisibilityAndEditingLockManager::Announce(bool notify) {
    if (!notify)
        return;
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    KVRMsgVisibilityAndEditingLocksUpdated message;
    Pyx::EventSystem::GetSingleton()->SendEvent(message, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

void KVRVisibilityAndEditingLockManager::SetWallVisibilityState(int32_t state, bool notify) {
    // The old value is not compared, so setting the same state again still announces.
    walls_ = state;
    Announce(notify);
}

void KVRVisibilityAndEditingLockManager::SetFurnitureVisibilityState(int32_t state, bool notify) {
    furniture_ = state;
    Announce(notify);
}

void KVRVisibilityAndEditingLockManager::SetVisibilityDualStateToggle(int32_t toggle, bool on, bool notify) {
    // Keeps the index inside the array: 6 is stored, while -1 or 7 changes nothing and announces
    // nothing.
    if (toggle < 0 || toggle >= ToggleCount)
        return;
    toggles_[static_cast<std::size_t>(toggle)] = on;
    Announce(notify);
}

bool KVRVisibilityAndEditingLockManager::Init(int32_t walls, int32_t furniture, bool terrainGrid, bool floorTexture,
                                              bool floorPlan, bool roomLabels, bool objectLabels, bool measurements,
                                              bool terrain, bool ceilingObjectsInIso) {
    // A repeated call must not overwrite states set since the first.
    if (initialised_)
        return false;
    walls_ = walls;
    furniture_ = furniture;
    // The parameters do not follow the toggle numbers, hence the named indices; ToggleLevelsAbove
    // has no parameter and keeps its value.
    toggles_[ToggleTerrainGrid] = terrainGrid;
    toggles_[ToggleFloorTexture] = floorTexture;
    toggles_[ToggleFloorPlan] = floorPlan;
    toggles_[ToggleRoomLabels] = roomLabels;
    toggles_[ToggleObjectLabels] = objectLabels;
    toggles_[ToggleMeasurements] = measurements;
    terrain_ = terrain;
    ceilingObjectsInIso_ = ceilingObjectsInIso;
    initialised_ = true;
    return true;
}
