// The entry of start-up phase 2 and its guard against re-entry.
#include "KVR/core/KVRTask.h"

bool KVRTask::InitPhase2(float dt) {
    if (phase2StepRunning) return true;
    phase2StepRunning = true;
    const bool result = InitPhase2Step(dt);
    phase2StepRunning = false;
    return result;
}

bool KVRTask::InitPhase2Step(float) { return true; }
