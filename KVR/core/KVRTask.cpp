/*
 * Publishes the main task through an atomic pointer that the constructor stores and the destructor
 * clears, so GetTask can be called from other threads. Quit sends its notice first, then empties
 * the home if start-up had completed, and raises the flag read by IsQuitRequested last.
 */
#include "KVR/core/KVRTask.h"

#include <cerrno>
#include <cstring>

#include "KVR/core/KVRAppMsg.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

std::atomic<KVRTask*> g_task{nullptr};

}  // namespace

int32_t KVRTask::phase2Step = 0;
Pyx::ProtectedLong KVRTask::coreAssetCount{1};
bool KVRTask::d3dxCheckPending = true;
bool KVRTask::patchOnExit = false;
bool KVRTask::restartOnExit = false;
bool KVRTask::sameSession = false;
bool KVRTask::mergedSameSession = false;
bool KVRTask::updatedSameSession = false;
Pyx::PString KVRTask::patchCommandLine;
const KVRVersion KVRTask::version{5, 0, 174};

KVRTask* GetTask() { return g_task.load(std::memory_order_acquire); }

KVRTask::KVRTask()
    : Pyx::Task(Pyx::PString(u"KVRTask"), 0.0f, true),
      startTime(Pyx::Time::TimeStamp()),
      // Idle and move timers count from the start, not from the clock's origin, so the
      // first frames do not see the program as idle since the epoch.
      lastInputTime(startTime),
      lastMoveTime(startTime),
      invalidMaterialMessage(u"Material not supported. Press Ctrl key while painting to override.") {
    g_task.store(this, std::memory_order_release);
}

KVRTask::~KVRTask() {
    KVRTask* self = this;
    // Clears the pointer only while it still names this task, so a task created later stays
    // registered. A failed exchange overwrites its first argument, hence the local copy.
    g_task.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // Destroying a std::thread that is still joinable would terminate the program.
    if (coreAssetThread.joinable()) coreAssetThread.join();
}

void KVRTask::Quit() {
    if (quitRequested.load()) return;
    // Static because the event is deferred and carries this address beyond the end of Quit.
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(KVRAppMsg::ShuttingDown, Pyx::EventScheduleDeferred, &info, nullptr,
                                                nullptr);
    if (initState == kInitStateInitialised) EmptyHomeForQuit();
    quitRequested.store(true);
}

void KVRTask::StopOnlineAnimation() {
    // Stops at 0: after an unmatched stop, a count of -1 would make the next start give 0 and hide
    // the access.
    if (onlineAnimationCount > 0) --onlineAnimationCount;
}

void KVRTask::SetRequestRestartApplication(bool requested, bool versionChanged) {
    restartRequested = requested;
    restartVersionChanged = versionChanged;
}

void KVRTask::SetPatchOnExit(bool patch, const Pyx::PString& commandLine) {
    patchOnExit = patch;
    patchCommandLine = commandLine;
}

Pyx::PString KVRTask::GetLastWindowsError() {
    // Read first, before another call can change errno.
    int code = errno;
    if (code == 0) return Pyx::PString(u"");
    char buffer[256];
    // This form of strerror_r may return a text outside the buffer, so only the returned pointer
    // is used.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(text ? text : "")));
}

void KVRTask::EmptyHomeForQuit() {
    KVRWorldManager* world = CurrentWorld();
    if (!world) return;
    if (KVRHome* home = world->GetHome()) home->DeleteHomeContents(false, false);
    if (KVRLightmapManager* lightmaps = world->GetLightmapManager()) lightmaps->CancelAll();
}
