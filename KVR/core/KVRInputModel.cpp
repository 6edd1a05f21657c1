#include "KVR/core/KVRInputModel.h"

#include "KVR/core/KVRConfig.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace KVRInputModel {

namespace {
const KVRConfig* Config(const KVRTask* task) { return task != nullptr ? task->GetConfig() : nullptr; }
}  // namespace

bool TaskInitialised(const KVRTask* task) { return task != nullptr && task->IsInitialized(); }

void QuitTask(KVRTask* task) {
    if (task == nullptr)
        task = GetTask();
    if (task != nullptr)
        task->Quit();
}

uint32_t SecondsSinceStart(const KVRTask* task) { return task != nullptr ? task->GetTimeSinceAppStartSec() : 0; }

bool TaskSleeping(const KVRTask* task) { return task != nullptr && task->IsMainThreadSleeping(); }

bool WebWaitShown(KVRTask* task) { return task != nullptr && task->GetWebWaits().AnyShown(); }

Pyx::Rect SettingsWindowRect(const KVRTask* task) {
    const KVRConfig* config = Config(task);
    return config != nullptr ? config->GetOptions().WindowPosition : Pyx::Rect{};
}

bool CoverScreen(const KVRTask* task) {
    const KVRConfig* config = Config(task);
    return config != nullptr && config->GetOptions().CoverScreen;
}

Pyx::Display* GetDisplay() {
    KVRCore* core = GetCore();
    Pyx::RenderKernel* kernel = core != nullptr ? core->GetRenderKernel() : nullptr;
    return kernel != nullptr ? kernel->GetDisplay() : nullptr;
}

const Pyx::Options* GetEngineOptions() {
    const KVRTask* task = GetTask();
    const Pyx::OS* os = task != nullptr ? task->GetOS() : nullptr;
    return os != nullptr ? &os->GetOptions() : nullptr;
}

bool HasUnsavedChanges() {
    KVRCore* core = GetCore();
    const KVRUndoManager* undo = core != nullptr ? core->GetUndoManager() : nullptr;
    if (undo == nullptr || !undo->HasChangedSinceSave())
        return false;
    const KVRHome* home = CurrentHome();
    return home != nullptr && !home->IsRestricted(KVRHome::RestrictionSave);
}

Pyx::Line GetMouseLine(const Pyx::Point& mouse) {
    const KVRWorldManager* world = CurrentWorld();
    return world != nullptr ? world->GetMouseLine(mouse) : Pyx::Line{};
}

void AnnounceScreenRect(const Pyx::Rect& rect) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem* events = Pyx::EventSystem::GetSingleton();
    Pyx::EventObsolescence* const key = events->RegisterObsolescenceKey(Pyx::PString(u"ScreenResChanging"));
    KVRMsgScreenResChanging payload(rect.left, rect.top, rect.width, rect.height);
    events->SendEvent(payload, Pyx::EventScheduleNextFrame, &info, key, KVRRenderResources::Get());
}

void FlipOcclusion() {
    KVRRendererOriginal* renderer = KVRRendererOriginal::Get();
    renderer->SetOcclusionEnabled(!renderer->GetOcclusionEnabled());
}

void CaptureCameraSnapshot(const char16_t* name) {
    if (KVRHome* home = CurrentHome())
        home->CaptureCameraSnapshot(name);
}

void RemoveCurrentCameraSnapshot() {
    if (KVRHome* home = CurrentHome())
        home->RemoveCurrentCameraSnapshot();
}

}  // namespace KVRInputModel
