/*
 * Walks afresh from core to world to home on each call, caching no pointer here.
 */
#include "standins/KVRCore/KVRCurrentHome.h"

#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRWorldManager.h"

KVRWorldManager* CurrentWorld() {
    KVRCore* core = GetCore();
    return core ? core->GetWorldManager() : nullptr;
}

KVRHome* CurrentHome() {
    // Null here also covers a missing core.
    KVRWorldManager* world = CurrentWorld();
    return world ? world->GetHome() : nullptr;
}
