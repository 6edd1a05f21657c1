// The program's default core settings: one record made at start-up and kept until exit,
// every text empty, every number and flag 0 but the object-list limit (1000). The main
// task takes its last integer and the reserved flag bit from it when it fills the core
// settings it hands to KVRCore::Init.
#pragma once

#include "standins/KVRCore/KVRCoreSettings.h"

const CoreSettings& KVRDefaultCoreSettings();
