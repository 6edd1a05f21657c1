#include "standins/KVRCore/KVRMsg.h"

const Pyx::PString KVRMsg::AddAssetToDownloadQueue{u"AddAssetToDownloadQueue"};
const Pyx::PString KVRMsg::ServicesChanged{u"ServicesChanged"};
const Pyx::PString KVRMsg::RequestInsertObject{u"RequestInsertObject"};
const Pyx::PString KVRMsg::RequestFlushEventQueue{u"RequestFlushEventQueue"};
const Pyx::PString KVRMsg::LoadHomeStarted{u"LoadHomeStarted"};
const Pyx::PString KVRMsg::LoadHomeCompleted{u"LoadHomeCompleted"};
const Pyx::PString KVRMsg::SaveHomeStarted{u"SaveHomeStarted"};
const Pyx::PString KVRMsg::SaveHomeCompleted{u"SaveHomeCompleted"};
const Pyx::PString KVRGlobalEvents::PerformanceSceneUpdated{u"PerformanceSceneUpdated"};
