#include "KVR/online/KVRHomeManagerHost.h"

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRTask.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRWorldManager.h"

bool KVRHomeManagerTaskHost::AllowHomeMerge() {
    KVRTask* task = GetTask();
    return task && task->GetConfig() && task->GetConfig()->GetOptions().AllowHomeMerge;
}

Pyx::PString KVRHomeManagerTaskHost::GetHomesFolder() { return KVRTask::GetFolder(FolderHomes); }

Pyx::PString KVRHomeManagerTaskHost::GetString(uint32_t id) { return KVRTask::GetString(id); }

void KVRHomeManagerTaskHost::SetCursor(int32_t cursor) {
    if (KVRTask* task = GetTask(); task && task->GetInputManager())
        task->GetInputManager()->SetCursor(cursor, true);
}

void KVRHomeManagerTaskHost::ResetInput() {
    if (KVRTask* task = GetTask(); task && task->GetInputManager())
        task->GetInputManager()->ResetInput();
}

void KVRHomeManagerTaskHost::MergeRoom(int32_t roomId, const Pyx::ConfigData& room) {
    if (KVRCore* core = GetCore(); core && core->GetWorldManager())
        core->GetWorldManager()->GetHome()->MergeRoom(roomId, room);
}

Pyx::PString KVRHomeManagerTaskHost::GetHomeShareFolder() { return KVRTask::GetFolder(FolderHomeShares); }

int32_t KVRHomeManagerTaskHost::GetLoginID() {
    KVRTask* task = GetTask();
    return task ? task->GetLoginID() : -1;
}

Pyx::PString KVRHomeManagerTaskHost::GetLoginPassword() {
    KVRTask* task = GetTask();
    return task ? task->GetLoginPassword() : Pyx::PString(u"");
}

Pyx::PString KVRHomeManagerTaskHost::GetDataURL() {
    KVRTask* task = GetTask();
    return task && task->GetConfig() ? task->GetConfig()->GetOptions().DataURL : Pyx::PString(u"");
}
