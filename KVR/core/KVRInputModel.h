// What the input manager and the application observer ask of the main task,
// the settings, the home model and the renderer, in one place. Each call
// answers a neutral value while the object it asks is missing (before start-up
// made it, or after shutdown removed it).
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "standins/PyxControls/PyxInputEvents.h"

namespace Pyx {
class Display;
class Options;
}  // namespace Pyx
class KVRTask;

namespace KVRInputModel {

// The main task.
bool TaskInitialised(const KVRTask* task);
void QuitTask(KVRTask* task);
uint32_t SecondsSinceStart(const KVRTask* task);
bool TaskSleeping(const KVRTask* task);
// Whether a wait on the web service shows (Escape is then the wait's).
bool WebWaitShown(KVRTask* task);

// Settings: the window rectangle and whether a maximised window covers the screen.
Pyx::Rect SettingsWindowRect(const KVRTask* task);
bool CoverScreen(const KVRTask* task);

// The display of the core's render kernel, or null; the engine options of the core.
Pyx::Display* GetDisplay();
const Pyx::Options* GetEngineOptions();

// Whether the current home has changes since its last save that may be saved.
bool HasUnsavedChanges();
// The home model's picking line through a point of the main window (the world
// manager's, from its camera); an empty line while there is no world.
Pyx::Line GetMouseLine(const Pyx::Point& mouse);
// Announces a new window rectangle to the renderer (ScreenResChanging).
void AnnounceScreenRect(const Pyx::Rect& rect);

// The renderer's occlusion switch and the current home's camera snapshots.
void FlipOcclusion();
void CaptureCameraSnapshot(const char16_t* name);
void RemoveCurrentCameraSnapshot();

}  // namespace KVRInputModel
