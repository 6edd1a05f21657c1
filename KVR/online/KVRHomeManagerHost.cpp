/*
 * Turns the home manager's requests into calls on the main task, its parts and the core. The task
 * and core pointers are looked up per call and not kept, so a request made while one is absent
 * gets a default answer or has no effect there. Folder and string requests go through static
 * KVRTask calls and need no such check. The title is the one piece of state held here.
 */
#include "KVR/online/KVRHomeManagerHost.h"

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRCommsScheduler.h"
#include "KVR/online/KVRDownloadAssetsJob.h"
#include "KVR/online/KVRDownloadManager.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "Pyx/PyxBasis/PyxOS.h"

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

KVRTransportJob* KVRHomeManagerTaskHost::StartMissingAssetsDownload(const Pyx::PString&,
                                                                    const std::vector<AssetInfo>& assets,
                                                                    const KVRInfoDynamicArray<KVRFileInfo>& files) {
    KVRTask* task = GetTask();
    KVRDownloadManager* downloads = task ? task->GetDownloadManager() : nullptr;
    KVRCommsScheduler* scheduler = task ? task->GetCommsScheduler() : nullptr;
    // Checked before anything is asked for, so a null return leaves neither a core asset request
    // nor a queued job behind.
    if (!downloads || !scheduler) return nullptr;
    // The home's missing parts stand in as crates, which come with the core assets: when
    // the start did not get them, they are asked for again beside the parts.
    task->AskForCoreAssets();
    Pyx::Array<AssetInfo> list;
    for (const AssetInfo& asset : assets) list.Add(asset);
    auto* job = new KVRDownloadAssetsJob(KVRTask::GetFolder(FolderCommonData), Pyx::PString(u"DownloadMissingAssetsLoadHome"), list,
                                         files, downloads->GetDownloadSettings(),
                                         downloads->GetBaseAddress(), downloads->GetMultiThread());
    // The scheduler gets the job to run, while the caller keeps the same pointer to cancel it, to
    // recognise its completion and to hand it back for deletion.
    scheduler->AddCommsJob(job);
    return job;
}

void KVRHomeManagerTaskHost::CancelMissingAssetsDownload(KVRTransportJob* job) {
    if (job) job->Cancel();
}

// Frees the job, so nothing may still be using it by then. A null job is fine, since delete
// ignores null.
void KVRHomeManagerTaskHost::DeleteMissingAssetsJob(KVRTransportJob* job) { delete job; }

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

void KVRHomeManagerTaskHost::SetTitle(const Pyx::PString& title) {
    // Stored before the core is looked up, so GetTitle gives the newest title even when there is
    // no window to show it on.
    title_ = title;
    if (KVRCore* core = GetCore(); core && core->GetOS()) core->GetOS()->GetWindow()->SetTitle(title.View());
}
