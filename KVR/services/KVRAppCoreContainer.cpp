/*
 * Answers questions about the program's state, asked by key, from the current task's settings,
 * input and login data. Each call fetches the task afresh and checks every pointer on the way, so
 * a missing link gives false, the caller's default or an empty ray instead of a crash.
 * GetBoolState compares the key with one group after another, GetStringState handles three keys,
 * and the integer and float versions have no keys of their own. The download state comes from a
 * callback that SetDownloadQuery must install first.
 */
#include "KVR/services/KVRAppCoreContainer.h"

#include <string>

#include "KVR/core/KVRConfig.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRKeystateManager.h"
#include "KVR/core/KVRStdInputHandler.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRWorldManager.h"

using Pyx::PString;
using K = KVRCoreStateKeys;

// Each key's text repeats the name of its constant, the CORE_STATE ones included. A text that
// matches no key gets the answer for unknown keys.
const PString K::CanAutoPlaceDoorsAndWindows{u"CanAutoPlaceDoorsAndWindows"};
const PString K::CanObjectBeSelected{u"CanObjectBeSelected"};
const PString K::CanObjectBeUnselected{u"CanObjectBeUnselected"};
const PString K::CanObjectsBeUnselected{u"CanObjectsBeUnselected"};
const PString K::IsLoadingThreadRunning{u"IsLoadingThreadRunning"};
const PString K::IsDownloadingAssets{u"IsDownloadingAssets"};
const PString K::WasCancelCurrentOperationRequested{u"WasCancelCurrentOperationRequested"};
const PString K::IsInserting{u"IsInserting"};
const PString K::IsMoving{u"IsMoving"};
const PString K::IsUserIdle{u"IsUserIdle"};
const PString K::IsUserIdleShort{u"IsUserIdleShort"};
const PString K::IsUserIdleMedium{u"IsUserIdleMedium"};
const PString K::IsUserIdleLong{u"IsUserIdleLong"};
const PString K::InCameraKeyframeMode{u"InCameraKeyframeMode"};
const PString K::IsFreeDragging{u"IsFreeDragging"};
const PString K::IsGroupPaintActive{u"IsGroupPaintActive"};
const PString K::ValidateShaders{u"ValidateShaders"};
const PString K::SaveUndoLevelsInHomeFile{u"SaveUndoLevelsInHomeFile"};
const PString K::UseRadiosityWhenLightmapping{u"UseRadiosityWhenLightmapping"};
const PString K::CORE_STATE_WRENCH_REMOVE_COMPONENT{u"CORE_STATE_WRENCH_REMOVE_COMPONENT"};
const PString K::CaptureVideoFormat{u"CaptureVideoFormat"};
const PString K::BasementByDefault{u"BasementByDefault"};
const PString K::CORE_STATE_ROOM_CUTS_OTHERS{u"CORE_STATE_ROOM_CUTS_OTHERS"};
const PString K::InheritUnitSystem{u"InheritUnitSystem"};
const PString K::HomeTerritory{u"HomeTerritory"};
const PString K::UserName{u"UserName"};
const PString K::UserID{u"UserID"};

namespace {

// Engine key codes the home model's states follow.
constexpr int32_t kFreeDragKey = 30, kGroupPaintKey = 43, kWrenchRemoveKey = 57;

// A static inside the function is built on first use, so the callback can be set at any point of
// start-up. It stays empty until then.
std::function<bool()>& DownloadQuery() {
    static std::function<bool()> query;
    return query;
}

// The result points into the task's config and must not be kept longer than that. It is null
// without a task or config, so callers test it before reading an option.
const KVROptions* Options(const KVRTask* task) {
    const KVRConfig* config = task ? task->GetConfig() : nullptr;
    return config ? &config->GetOptions() : nullptr;
}

// A missing task, input manager or keystate manager counts as the key being up.
bool KeyDown(const KVRTask* task, int32_t code) {
    const KVRInput* input = task ? task->GetInputManager() : nullptr;
    const KVRKeystateManager* keys = input ? input->GetKeystateManager() : nullptr;
    return keys && keys->IsKeyDown(code);
}

}  // namespace

void KVRAppCoreContainer::SetDownloadQuery(std::function<bool()> isDownloading) {
    // Replaces any earlier callback; passing an empty function makes IsDownloadingAssets false
    // again.
    DownloadQuery() = std::move(isDownloading);
}

bool KVRAppCoreContainer::GetBoolState(const PString& key) {
    const KVRTask* task = GetTask();
    const KVROptions* o = Options(task);
    // These four need no task, so they are true even when there is none.
    if (key == K::CanAutoPlaceDoorsAndWindows || key == K::CanObjectBeSelected || key == K::CanObjectBeUnselected ||
        key == K::CanObjectsBeUnselected)
        return true;
    // The first call tests whether a callback is set, the second runs it. Calling an empty
    // std::function would throw.
    if (key == K::IsDownloadingAssets) return DownloadQuery() && DownloadQuery()();
    if (key == K::WasCancelCurrentOperationRequested) {
        KVRHome* home = CurrentHome();
        return home && home->GetCancelLoadSave();
    }
    if (key == K::IsInserting) {
        const KVRInput* input = task ? task->GetInputManager() : nullptr;
        const KVRStdInputHandler* handler = input ? input->GetStdInputHandler() : nullptr;
        // State 0 is the one that counts as inserting, so the handler is tested first: a missing
        // one must not pass for 0.
        return handler && handler->GetInputState() == 0;
    }
    if (key == K::IsMoving) return task && task->GetTimeSinceLastMove() != 0;
    // Without a task idle is 0 and all four idle keys are false. The bounds are strict and nested:
    // 6 is idle, short and medium but not long, and 10 is still not long.
    const uint32_t idle = task ? task->GetTimeSinceLastInput() : 0;
    if (key == K::IsUserIdle) return idle > 0;
    if (key == K::IsUserIdleShort) return idle > 2;
    if (key == K::IsUserIdleMedium) return idle > 5;
    if (key == K::IsUserIdleLong) return idle > 10;
    // Both keys follow the same engine key, so they turn true together.
    if (key == K::IsFreeDragging || key == K::CORE_STATE_ROOM_CUTS_OTHERS) return KeyDown(task, kFreeDragKey);
    if (key == K::IsGroupPaintActive) return KeyDown(task, kGroupPaintKey);
    if (key == K::CORE_STATE_WRENCH_REMOVE_COMPONENT) return KeyDown(task, kWrenchRemoveKey);
    if (key == K::ValidateShaders) return task && task->GetOS() && task->GetOS()->GetOptions().Get(u"CompileFx");
    if (key == K::UseRadiosityWhenLightmapping) return o && o->UseRadiosity;
    if (key == K::CaptureVideoFormat) return o && o->CaptureVideoInWebFormat;
    if (key == K::BasementByDefault) return o && o->BasementByDefault;
    if (key == K::InheritUnitSystem) return o && o->InheritUnitSystem;
    // IsLoadingThreadRunning, InCameraKeyframeMode, SaveUndoLevelsInHomeFile and unknown keys.
    return false;
}

// The value is set on every path; the result tells whether it is a real state (true) or the
// default (false). A known key whose source is missing also ends at the default, such as UserName
// without a task.
bool KVRAppCoreContainer::GetStringState(const PString& key, PString& value, const PString& def) {
    const KVRTask* task = GetTask();
    const KVROptions* o = Options(task);
    if (key == K::HomeTerritory && o) {
        value = o->Territory;
        return true;
    }
    if (key == K::UserName && task) {
        value = task->GetLoginUsername();
        return true;
    }
    if (key == K::UserID && task) {
        // A login ID of 7 gives "user_7".
        value = PString(std::u16string_view(Pyx::StrFormatW(u"user_%d", task->GetLoginID())));
        return true;
    }
    value = def;
    return false;
}

bool KVRAppCoreContainer::GetIntState(const PString&, int32_t& value, int32_t def) {
    // No integer state exists here, so the key is ignored and false tells the caller that it got
    // its own default.
    value = def;
    return false;
}

bool KVRAppCoreContainer::GetFloatState(const PString&, float& value, float def) {
    value = def;
    return false;
}

PString KVRAppCoreContainer::GetLocalisedText(uint32_t id) { return KVRTask::GetString(id); }

Pyx::Ray KVRAppCoreContainer::GetMouseRay() {
    const KVRTask* task = GetTask();
    const KVRInput* input = task ? task->GetInputManager() : nullptr;
    KVRWorldManager* world = CurrentWorld();
    // Both the mouse position and the world are needed; without either one the caller gets a
    // default-constructed ray.
    if (!input || !world) return {};
    return world->GetMouseRay(input->GetMousePosition());
}
