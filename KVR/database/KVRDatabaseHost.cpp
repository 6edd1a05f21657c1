/*
 * Passes error and warning texts to the current task's database system, looked up afresh on each
 * call; without a task or a system the text is dropped.
 */
#include "KVR/database/KVRDatabaseHost.h"

#include "KVR/core/KVRTask.h"
#include "KVR/database/KVRDatabaseSystem.h"

namespace KVRDatabaseHost {
namespace {

KVRDatabaseSystem* TaskDatabaseSystem() {
    KVRTask* task = GetTask();
    return task ? task->GetDatabaseSystem() : nullptr;
}

}  // namespace

void ReportError(const char16_t* text) {
    if (KVRDatabaseSystem* system = TaskDatabaseSystem()) system->SetError(text);
}

void ReportWarning(const char16_t* text) {
    if (KVRDatabaseSystem* system = TaskDatabaseSystem()) system->SetWarning(text);
}

}  // namespace KVRDatabaseHost
