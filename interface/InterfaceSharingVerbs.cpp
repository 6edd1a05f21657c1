#include "interface/InterfaceSharingVerbs.h"

#include <cstdint>

#include "KVR/core/KVRAppMsg.h"
#include "standins/KVRCore/KVRShareCode.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRHomeManager.h"
#include "interface/InterfaceSharedHomes.h"
#include "interface/InterfaceUnsaved.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "interface/InterfaceMessages.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace velmora::ui {

using Pyx::PString;

StepResult PlayShareUpload(Player& player, const SessionStep&, float) {
    // Once the step has begun, what it began goes on whatever the home does meanwhile.
    KVRHomeManager* manager = HomeManager(player, player.clock.started);
    if (!manager) return StepResult::Failed;
    KVRTask* task = GetTask();
    // The upload's requests run beside the program, which goes on drawing and taking keys;
    // the step ends when the last answer is in.
    if (player.clock.Start()) {
        player.state.shareUploaded = false;
        if (task->GetLoginID() < 0 || task->GetLoginPassword().Length() == 0)
            return player.Fail("share-upload: nobody is logged in (login first)");
        manager->StartHomeShareUpload(false, false);
    }
    manager->UpdateHomeShare();
    if (manager->IsHomeShareBusy()) return StepResult::Waiting;
    // HomeShareUploaded brings the code (the player keeps it).
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    if (!player.state.shareUploaded)
        return player.Fail("the home could not be shared: " + player.Why(manager->GetHomeShareCause()));
    player.Report("shared the home: its code is " + player.state.shareCode);
    return StepResult::Done;
}

StepResult PlayShareFetch(Player& player, const SessionStep& step, float) {
    // Once the step has begun, a fetched home whose missing parts download is no refusal.
    KVRHomeManager* manager = HomeManager(player, player.clock.started);
    if (!manager) return StepResult::Failed;
    // A number is the home's id on the home share; a code (as share-upload tells it) names
    // the home whose id it carries.
    int32_t id = 0;
    std::string shown, code;
    if (!step.integers.empty()) {
        id = step.integers[0];
        shown = std::to_string(id);
    } else {
        uint64_t serial = 0;
        KVRShareCode::DecodeHomeCode(Pyx::Utf8ToUtf16(step.texts[0]), serial);
        if (serial > static_cast<uint64_t>(INT32_MAX))
            return player.Fail("shared home " + step.texts[0] +
                               " could not be fetched: the home share issues no such code");
        // The code as the home share writes it (a typed code may use look-alikes and dashes).
        code = Pyx::Utf16ToUtf8(KVRShareCode::MakeHomeCode(static_cast<uint32_t>(serial)));
        shown = code;
        id = static_cast<int32_t>(serial);
    }
    const std::string file = SharedHomeFileName(code.empty() ? Pyx::Utf16ToUtf8(KVRShareCode::MakeHomeCode(static_cast<uint32_t>(id))) : code);
    // The fetch runs beside the program, which goes on drawing and taking keys; the step
    // ends once the home is fetched and loaded (or the fetch failed).
    if (player.clock.Start()) {
        player.state.shareUnsaved = UnsavedChanges();
        manager->StartHomeShareFetch(P(code), P(file), id, false, false);
    }
    manager->UpdateHomeShare();
    if (manager->IsHomeShareBusy()) return StepResult::Waiting;
    const Marks marks = player.StepMarks();
    const std::string unsaved = player.state.shareUnsaved;
    if (player.ErrorNoted())
        return player.Fail("shared home " + shown + " could not be fetched: " + player.Why(manager->GetHomeShareCause()));
    // The fetch tells nothing of its load: the home is the fetched one only when the home
    // model now holds that file.
    const std::string target = Text(KVRTask::GetFolder(FolderHomeShares)) + file;
    KVRHome* home = CurrentHome();
    if (!home || Shown(home->GetFileName(true)) != Shown(P(target)))
        return player.Fail("shared home " + shown + " was fetched into " + Shown(P(target)) +
                           " but not loaded: " + player.Why());
    // A shared home that misses parts is loaded again once they are in.
    const bool missing = !home->GetMissingAssets().empty() || home->GetMissingFiles().GetCount() != 0;
    player.state.awaitingHome = missing;
    if (missing) player.state.download = marks;
    player.Report(Continued("fetched shared home " + shown + " into the home-share folder " +
                                Shown(KVRTask::GetFolder(FolderHomeShares)) + " and loaded it (" +
                                Count(HomeObjectCount(), "object") +
                                (missing ? "; its missing parts are being downloaded)" : ")"),
                            unsaved));
    return StepResult::Done;
}

StepResult PlayUploadVideo(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    const std::filesystem::path file = DocumentsFolder("Videos") / Pyx::Utf16ToUtf8(step.file);
    const std::string& title = step.texts[0];
    player.state.videoAnswered = false;
    player.state.videoAnswer.clear();
    player.state.videoFile = file.string();
    KVRAppMsgUploadVideoRequest request(P(file.string()), task->GetLoginUsername(),
                                        Pyx::String(std::u16string(task->GetLoginPassword().View()).c_str()), P(title),
                                        PString(u"home"), P(title));
    static const Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventSystem::GetSingleton()->SendEvent(request, Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
    player.Report("asked to upload the video " + file.string());
    return StepResult::Done;
}

StepResult PlayWaitVideo(Player& player, const SessionStep& step, float seconds) {
    const SessionState& state = player.state;
    const StepResult waited = player.Wait(step, seconds, state.videoAnswered, "answer of the video service");
    if (waited != StepResult::Done) return waited;
    if (state.videoAnswer != "APP_NOTIF_VIDEO_UPLOAD_SUCCESS") {
        std::string why = UserText(Pyx::Utf8ToUtf16(state.videoAnswer));
        // A missing video: where upload-video looked for it.
        if (state.videoAnswer == "APP_ERROR_VIDEO_UPLOAD_FILE_MISSING" && why.ends_with("."))
            why.insert(why.size() - 1, " (" + state.videoFile + ")");
        return player.Fail("the video upload failed: " + why);
    }
    player.Report("the video is uploaded");
    return StepResult::Done;
}

}  // namespace velmora::ui
