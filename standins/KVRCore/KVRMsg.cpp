/*
 * Gives each event name declared in the header its interned text, and so its identity. The payload
 * types are tied to these constants through their template argument, and a receiver tells events
 * apart by comparing names. Two names must therefore never share a text, or their events would
 * look the same. The constants are built during static initialisation, whose order between source
 * files is not fixed, so another file's static must not read them while it is being built.
 */
#include "standins/KVRCore/KVRMsg.h"

const Pyx::PString KVRMsg::AddAssetToDownloadQueue{u"AddAssetToDownloadQueue"};
const Pyx::PString KVRMsg::ServicesChanged{u"ServicesChanged"};
const Pyx::PString KVRMsg::RequestInsertObject{u"RequestInsertObject"};
const Pyx::PString KVRMsg::RequestFlushEventQueue{u"RequestFlushEventQueue"};
const Pyx::PString KVRMsg::LoadHomeStarted{u"LoadHomeStarted"};
const Pyx::PString KVRMsg::LoadHomeCompleted{u"LoadHomeCompleted"};
const Pyx::PString KVRMsg::LoadHomeProgress{u"LoadHomeProgress"};
const Pyx::PString KVRMsg::SaveHomeStarted{u"SaveHomeStarted"};
const Pyx::PString KVRMsg::SaveHomeCompleted{u"SaveHomeCompleted"};
const Pyx::PString KVRMsg::NewHomeCompleted{u"NewHomeCompleted"};
const Pyx::PString KVRMsg::LevelChanged{u"LevelChanged"};
const Pyx::PString KVRMsg::VisibilityAndEditingLocksUpdated{u"VisibilityAndEditingLocksUpdated"};
const Pyx::PString KVRMsg::FloorPlanInitStarted{u"FloorPlanInitStarted"};
const Pyx::PString KVRMsg::FloorPlanInitCompleted{u"FloorPlanInitCompleted"};
const Pyx::PString KVRMsg::TerrainSaveStarted{u"TerrainSaveStarted"};
const Pyx::PString KVRMsg::TerrainSaveCompleted{u"TerrainSaveCompleted"};
const Pyx::PString KVRMsg::BuildComponentStarted{u"BuildComponentStarted"};
const Pyx::PString KVRMsg::BuildComponentCompleted{u"BuildComponentCompleted"};
const Pyx::PString KVRMsg::DatabaseError{u"DatabaseError"};
const Pyx::PString KVRMsg::RemoveAssetFromDownloadQueue{u"RemoveAssetFromDownloadQueue"};
const Pyx::PString KVRGlobalEvents::PerformanceSceneUpdated{u"PerformanceSceneUpdated"};
