// Interim: answers neutral values until the main task and the home model are here.
#include "KVR/core/KVRInputModel.h"

namespace KVRInputModel {
bool TaskInitialised(const KVRTask*) { return false; }
void QuitTask(KVRTask*) {}
uint32_t SecondsSinceStart(const KVRTask*) { return 0; }
bool TaskSleeping(const KVRTask*) { return false; }
Pyx::Rect SettingsWindowRect(const KVRTask*) { return {}; }
bool CoverScreen(const KVRTask*) { return false; }
Pyx::Display* GetDisplay() { return nullptr; }
const Pyx::Options* GetEngineOptions() { return nullptr; }
bool HasUnsavedChanges() { return false; }
Pyx::Line GetMouseLine() { return {}; }
void AnnounceScreenRect(const Pyx::Rect&) {}
void FlipOcclusion() {}
void CaptureCameraSnapshot(const char16_t*) {}
void RemoveCurrentCameraSnapshot() {}
}  // namespace KVRInputModel
