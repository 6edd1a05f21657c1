/*
 * Callers share a reference to one const record, never a copy.
 */
#include "KVR/startup/KVRDefaultCoreSettings.h"

namespace {

const CoreSettings g_defaultCoreSettings;

}  // namespace

const CoreSettings& KVRDefaultCoreSettings() { return g_defaultCoreSettings; }
