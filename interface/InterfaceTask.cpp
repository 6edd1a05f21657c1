#include "interface/InterfaceTask.h"


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ctime>
#include <map>
#include <vector>

#include <sys/stat.h>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRHomeCopies.h"
#include "KVR/core/KVRTask.h"
#include "interface/InterfaceInput.h"
#include "interface/InterfaceLoading.h"
#include "interface/InterfaceSharedHomes.h"
#include "interface/InterfaceUnsaved.h"
#include "KVR/online/KVRHomeManager.h"
#include "standins/KVRCore/KVRMsg.h"
#include "KVR/online/KVRDownloadManager.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "interface/InterfaceVerbs.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace velmora::ui {

namespace {

using Pyx::PString;

template <void (InterfaceTask::*Member)(const PString&, Pyx::EventMsgBase*)>
Pyx::EventCallBackExternal Callback(InterfaceTask* self) {
    return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<InterfaceTask>(PString(u"InterfaceTask"), self, Member));
}

// The events OnEvent hears.
const PString* const kHeard[] = {&KVRAppMsg::KVRLinkOpened,
                                 &KVRAppMsg::HomeShareUploaded,
                                 &KVRAppMsg::UploadVideoResponse,
                                 &KVRAppMsg::RequestRestartApplicationSettingsChanged,
                                 &KVRAppMsg::RequestRestartApplicationVersionChanged,
                                 &KVRAppMsg::PrintJobStatus,
                                 &KVRAppMsg::RequestDownloadMissingAssetsLoadHome,
                                 &KVRAppMsg::HidePersistentMessage,
                                 &KVRAppMsg::ChangeLevelNotification,
                                 &KVRAppMsg::ChangeLevelNotificationWithMaximum,
                                 &KVRMsg::RemoveAssetFromDownloadQueue};

}  // namespace

InterfaceTask::InterfaceTask(std::optional<Session> session, std::u16string homeFile)
    : Pyx::Task(PString(u"Interface"), 1.0f, true), session_(std::move(session)), homeFile_(std::move(homeFile)) {
    // It runs every frame but never keeps the program alive: the program ends with its
    // main task, whatever the session is doing.
    Pyx::GetTaskManager()->SetBackground(this, true);
    reporter_ = [](const std::string& line) {
        std::fprintf(stdout, "[Interface] %s\n", line.c_str());
        std::fflush(stdout);
    };
    auto* events = Pyx::EventSystem::GetSingleton();
    events->ExpressInterest(KVRAppMsg::StartUserInterfaceInit, Callback<&InterfaceTask::OnStartUserInterfaceInit>(this),
                            true);
    events->ExpressInterest(KVRAppMsg::ComponentDownloadCompleted,
                            Callback<&InterfaceTask::OnComponentDownloadCompleted>(this), true);
    for (const PString* name : kHeard) events->ExpressInterest(*name, Callback<&InterfaceTask::OnEvent>(this), true);
}

InterfaceTask::~InterfaceTask() {
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton) {
        events->RevokeInterest(KVRAppMsg::StartUserInterfaceInit, Callback<&InterfaceTask::OnStartUserInterfaceInit>(this));
        events->RevokeInterest(KVRAppMsg::ComponentDownloadCompleted,
                               Callback<&InterfaceTask::OnComponentDownloadCompleted>(this));
        for (const PString* name : kHeard) events->RevokeInterest(*name, Callback<&InterfaceTask::OnEvent>(this));
    }
}

std::unique_ptr<InterfaceTask> InterfaceTask::FromOptions(const Pyx::Options& options, std::string& error) {
    // The home named on the command line, kept as written (file names here tell case).
    std::u16string home;
    options.Get(u"Load", home, u"");
    std::u16string path;
    if (!options.Get(u"Session", path, u"") || path.empty())
        return std::make_unique<InterfaceTask>(std::nullopt, std::move(home));
    SessionReadResult read = ReadSessionFile(Pyx::Utf16ToUtf8(path));
    if (!read.session) {
        const bool whole = read.error.message.starts_with("is not");
        error = Printable(Pyx::Utf16ToUtf8(path)) +
                (read.error.line ? ":" + std::to_string(read.error.line) : std::string()) + (whole ? " " : ": ") +
                read.error.message;
        return nullptr;
    }
    return std::make_unique<InterfaceTask>(std::move(read.session), std::move(home));
}

void InterfaceTask::OnStartUserInterfaceInit(const PString&, Pyx::EventMsgBase*) {
    if (loaded_) return;
    loaded_ = true;
    if (KVRTask* task = GetTask()) task->SetUserInterfaceLoaded();
    Report("user interface loaded");
}

void InterfaceTask::OnComponentDownloadCompleted(const PString&, Pyx::EventMsgBase* payload) {
    if (!state.awaitingDownload || !payload || payload->GetName() != KVRAppMsg::ComponentDownloadCompleted) return;
    auto* done = static_cast<KVRAppMsgComponentDownloadCompleted*>(payload);
    if (done->localUniqueId == state.crateId || done->assetId == state.crateComponent) state.downloadCompleted = true;
    // The steps after it name the component that replaced the crate.
    if (done->localUniqueId == state.insertedId) {
        PString followed = state.insertedId;
        if (PlacedObject(followed)) state.insertedId = followed;
    }
}

void InterfaceTask::OnEvent(const PString& name, Pyx::EventMsgBase* payload) {
    if (name == KVRMsg::RemoveAssetFromDownloadQueue) {
        if (!payload || payload->GetName() != KVRMsg::RemoveAssetFromDownloadQueue) return;
        auto* removed = static_cast<KVRMsgRemoveAssetFromDownloadQueue*>(payload);
        withdrawn_.push_back({removed->localUniqueId, removed->assetId, static_cast<int32_t>(removed->assetClass)});
    } else if (name == KVRAppMsg::KVRLinkOpened) {
        OnLinkOpened(payload);
    } else if (name == KVRAppMsg::HomeShareUploaded && payload) {
        state.shareUploaded = true;
        state.shareCode = Text(static_cast<KVRAppMsgHomeShareUploaded*>(payload)->text);
    } else if (name == KVRAppMsg::UploadVideoResponse && payload) {
        state.videoAnswered = true;
        state.videoAnswer = Text(static_cast<KVRAppMsgUploadVideoResponse*>(payload)->resultText);
    } else if (name == KVRAppMsg::RequestRestartApplicationSettingsChanged) {
        state.restartAsked = true;
        Report("the program asks to be restarted: a setting changed that takes effect at the next start");
    } else if (name == KVRAppMsg::RequestRestartApplicationVersionChanged) {
        state.restartAsked = true;
        Report("the program asks to be restarted: a new version is to be installed");
    } else if (name == KVRAppMsg::HidePersistentMessage) {
        state.messageHidden = true;
    } else if (name == KVRAppMsg::ChangeLevelNotification && payload) {
        // The notice the user sees when the level changes (the keys' numbers in words).
        Report("level notice: level " + std::to_string(static_cast<KVRAppMsgChangeLevelNotification*>(payload)->level));
    } else if (name == KVRAppMsg::ChangeLevelNotificationWithMaximum && payload) {
        auto* notice = static_cast<KVRAppMsgChangeLevelNotificationWithMaximum*>(payload);
        const std::string count = Text(notice->countKey);
        Report("level notice: level " + std::to_string(notice->level) + " of " +
               (count.rfind("NUMBER_", 0) == 0 ? count.substr(7) : count));
    } else if (name == KVRAppMsg::PrintJobStatus && payload) {
        Report("print job " + Text(static_cast<KVRAppMsgPrintJobStatus*>(payload)->statusKey));
    } else if (name == KVRAppMsg::RequestDownloadMissingAssetsLoadHome && payload) {
        // A home the session loaded misses parts: the user agrees to download them, and
        // the home manager loads the home again once they are in. (The home of the command
        // line is played on as it loaded: a reload would drop what the session placed.)
        KVRTask* task = GetTask();
        KVRHomeManager* manager = task ? task->GetHomeManager() : nullptr;
        if (!manager || !state.awaitingHome) return;
        const PString path = static_cast<KVRAppMsgRequestDownloadMissingAssetsLoadHome*>(payload)->homePath;
        manager->DownloadMissingAssetsLoadHome(path);
        Report("downloading the missing parts of the home " + Shown(path));
    }
}

// A link names a product (its component is inserted, as a click on the product would)
// or a shared home (loaded when the home-share folder holds it).
void InterfaceTask::OnLinkOpened(Pyx::EventMsgBase* payload) {
    auto* opened = static_cast<KVRAppMsgKVRLinkOpened*>(payload);
    KVRTask* task = GetTask();
    state.linkPending = false;
    if (!opened || !task) return;
    const Pyx::ConfigData& link = opened->link;
    const Pyx::ConfigData& product = link(PString(u"ProductShareAssetID"));
    const Pyx::ConfigData& kind = link(PString(u"ProductShareAssetClass"));
    const Pyx::ConfigData& home = link(PString(u"HomeShareCode"));
    if (product && kind && kind.ToText() == PString(u"C")) {
        const int32_t number = static_cast<int>(product);
        stepMarks_ = Mark();
        const std::map<int32_t, int32_t> versions = HomeRecordVersions(number);
        task->InsertComponent(number, false, false, 1, false, Pyx::Vector3{0, 0, 0}, PString(u""), false, 0.0);
        KVRDraggingInterface* dragging = DraggingInterface();
        KVRObject* object = dragging ? dragging->GetCarriedObject() : nullptr;
        const bool crate = object && KVRDynamicCast<KVRCrate>(object) != nullptr;
        const PString id = object ? object->GetLocalUniqueID() : PString(u"");
        if (object && dragging->Drop()) {
            // Its download is the one wait-download awaits next.
            state.NoteInserted(id, number, crate, stepMarks_);
            state.recordVersions = crate ? versions : std::map<int32_t, int32_t>{};
            Report("link opened: inserted component " + std::to_string(number) + " as " + Text(id) +
                   (crate ? " (a crate: its files are missing and are being downloaded)" : ""));
        } else
            Report("link opened: component " + std::to_string(number) + " could not be inserted: " + Why());
    } else if (product) {
        Report("link opened: material " + Text(product.ToText()) + " (materials are applied with the paintbrush)");
    } else if (home && home.ToText().Length() != 0) {
        const std::string code = Text(home.ToText());
        KVRHomeManager* manager = task->GetHomeManager();
        const std::optional<PString> kept = KeptSharedHome(code);
        if (!manager || !kept) {
            Report("link opened: the shared home " + code + " is not kept on this machine (share-fetch fetches it)");
            return;
        }
        const PString& file = *kept;
        // The shared home replaces the home: unsaved changes are asked about first.
        const auto report = [this](const std::string& line) { Report(line); };
        if (!MayLeaveTheHome({"link opened", "opening the shared home " + code,
                              "before Velmora opens the shared home " + code,
                              "link opened: the shared home " + code + " is not opened; the home stays as it is",
                              "The shared home " + code + " is not opened."},
                             report))
            return;
        stepMarks_ = Mark();
        const KVRHomeLoadResult result = manager->LoadHome(file, false, home.ToText());
        if (result.HomeLoaded())
            Report("link opened: loaded the shared home " + code);
        else if (result == KVRHomeLoad::MergedRoom)
            Report("link opened: the shared home " + code + " is a room file; its room was merged into the home");
        else if (result == KVRHomeLoad::Busy)
            Report("link opened: the shared home " + code + " could not be loaded: " + result.cause);
        else
            Report("link opened: the shared home " + code + " could not be loaded: " + Why());
    } else {
        Report("link opened: it names no home or product");
    }
}

namespace {

// When a file was last written, and whether it exists.
struct Written {
    bool exists = false;
    struct timespec at {};
    bool NewerThan(const Written& other) const {
        return exists && (!other.exists || at.tv_sec > other.at.tv_sec ||
                          (at.tv_sec == other.at.tv_sec && at.tv_nsec > other.at.tv_nsec));
    }
    // The local time, as the user's clock shows it.
    std::string Shown() const {
        struct tm local {};
        char text[32] = "";
        if (localtime_r(&at.tv_sec, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return text;
    }
};

Written WrittenAt(const std::u16string& file) {
    struct stat st {};
    Written w;
    if (file.empty() || ::stat(velmora::platform::OsPath(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return w;
    w.exists = true;
    w.at = st.st_mtim;
    return w;
}

// Where the user interface notes the home the run works on: its file, or nothing for a home
// that is in no file of the user's. The next start reads what a run that did not end
// properly worked on.
std::filesystem::path WorkingHomeRecord() {
    return velmora::platform::OsPath(KVRTask::GetFolder(FolderUserConfig).View()) / "WorkingHome.txt";
}

// What the record holds: no value when there is no record, an empty text for a home that
// was in no file of the user's.
std::optional<std::u16string> ReadWorkingHome() {
    std::ifstream in(WorkingHomeRecord(), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return Pyx::Utf8ToUtf16(text);
}

}  // namespace

void InterfaceTask::NoteWorkingHome() {
    KVRHomeManager* homes = GetTask()->GetHomeManager();
    if (!homes) return;
    const PString& file = homes->GetHomeFilename();
    std::u16string working = file.IsNull() || KVRIsProgramHomeCopy(file.View()) ? u"" : std::u16string(file.View());
    if (workingNoted_ && working == *workingNoted_) return;
    workingNoted_ = working;
    std::string error;
    const std::string text = working.empty() ? std::string() : Pyx::Utf16ToUtf8(working) + "\n";
    if (!Pyx::AtomicFile::Replace(WorkingHomeRecord().string(), text, Pyx::AtomicFile::Rights::KeepTarget, &error))
        InterfaceLog()->OutputString(Pyx::LogClient::LevelWarning, u"the home the run works on is not noted: %hs",
                                     error.c_str());
}

void InterfaceTask::OfferWhatTheLastRunKept() {
    offerDone_ = true;
    KVRTask* task = GetTask();
    if (!task->LastRunEndedUncleanly() || !task->GetConfig()) return;
    // The settings keep the home's own file the user saved last; AutoSave.home may hold
    // changes made after it. The record names the home the last run worked on.
    const PString& kept = task->GetConfig()->GetOptions().LastSavedHome;
    const std::u16string own = kept.IsNull() ? std::u16string() : std::u16string(kept.View());
    const std::optional<std::u16string> worked = ReadWorkingHome();
    const std::u16string autosave = std::u16string(KVRTask::GetFolder(FolderHomes).View()) + u"AutoSave.home";
    const Written ownWritten = WrittenAt(own), autoWritten = WrittenAt(autosave);
    const Written workedWritten = worked ? WrittenAt(*worked) : Written();
    std::vector<std::string> told;
    if (worked && worked->empty())
        told.push_back("it worked on a home that was in no file of the user's");
    else if (worked && *worked != own)
        told.push_back("it worked on the home " + Shown(PString(std::u16string_view(*worked))) +
                       (workedWritten.exists ? ", written " + workedWritten.Shown() : ", which is no longer there"));
    if (ownWritten.exists)
        told.push_back("the home last saved was " + Shown(PString(std::u16string_view(own))) + ", saved " +
                       ownWritten.Shown());
    else if (!workedWritten.exists)
        told.push_back("no home the user saved is left");
    // What to offer: the home the user saved last, else the home the run worked on, unless
    // the autosave is newer.
    std::u16string offer = ownWritten.exists ? own : workedWritten.exists ? *worked : std::u16string();
    const Written& offerWritten = ownWritten.exists ? ownWritten : workedWritten;
    if (autoWritten.NewerThan(offerWritten)) {
        told.push_back("the autosave " + Shown(PString(std::u16string_view(autosave))) + ", saved " +
                       autoWritten.Shown() + ", is newer");
        offer = autosave;
    }
    std::string line = "the last run did not end properly";
    for (const std::string& part : told) line += "; " + part;
    if (offer.empty()) {
        Report(line + "; there is nothing to open");
        return;
    }
    const PString path{std::u16string_view(offer)};
    Report(line + "; the home to offer is " + Shown(path));
    if (!ProgramOnDisplay()) return;  // nobody is there to answer: every file stays as it is
    using namespace velmora::platform;
    const std::string name = OsPath(offer).filename().string();
    const int answer = MessageBox(MessageBoxRequest{
        Pyx::Utf8ToUtf16("Velmora did not end properly the last time it ran. Do you want to open " + name +
                         ", saved " + (offer == autosave ? autoWritten : offerWritten).Shown() + "?"),
        u"Velmora", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0, {u"Open", u"Don't open"}});
    if (answer != IDYES) {
        Report("the offer was declined: every file stays as it is");
        return;
    }
    KVRHomeManager* manager = task->GetHomeManager();
    stepMarks_ = Mark();
    const KVRHomeLoadResult result =
        manager ? manager->LoadHome(path, false, PString(u"")) : KVRHomeLoadResult(KVRHomeLoad::Failed, "there is no home manager");
    if (result.HomeLoaded()) keptOpened_ = offer;
    if (result.HomeLoaded() && offer == autosave) {
        // What the autosave holds is in no file of the user's yet: closing asks to save it.
        if (KVRUndoManager* undo = GetCore() ? GetCore()->GetUndoManager() : nullptr) undo->RecordChange();
        Report("opened the home " + Shown(path) + " (" + Count(HomeObjectCount(), "object") +
               "); its changes are in no file of the user's until it is saved");
    } else if (result.HomeLoaded())
        Report("opened the home " + Shown(path) + " (" + Count(HomeObjectCount(), "object") + ")");
    else
        Report("the home " + Shown(path) + " could not be opened: " + (result.cause.empty() ? Why() : result.cause));
}

void InterfaceTask::LoadCommandLineHome() {
    homeFileDone_ = true;
    if (homeFile_.empty()) return;
    const PString path(std::u16string_view{homeFile_});
    if (!keptOpened_.empty()) {
        // The user chose to go on with what the last run kept: the home of the command line
        // is not loaded over it (its file stays as it is, to be opened later).
        std::error_code ec;
        if (std::filesystem::equivalent(velmora::platform::OsPath(homeFile_), velmora::platform::OsPath(keptOpened_), ec)) {
            Report("the home " + Shown(path) + " named on the command line is open: the last run kept it");
            return;
        }
        Report("the home " + Shown(path) + " named on the command line is not loaded: the home " +
               Shown(PString(std::u16string_view(keptOpened_))) + " that the last run kept was opened in its place");
        return;
    }
    KVRHomeManager* manager = GetTask()->GetHomeManager();
    stepMarks_ = Mark();
    const KVRHomeLoadResult result =
        manager ? manager->LoadHome(path, false, PString(u"")) : KVRHomeLoadResult(KVRHomeLoad::Failed);
    if (result.HomeLoaded()) {
        Report("loaded the home " + Shown(path) + " named on the command line (" + Count(HomeObjectCount(), "object") + (result == KVRHomeLoad::PartsMissing ? "; some of its parts are missing: a session's load downloads them)" : ")"));
        return;
    }
    if (result == KVRHomeLoad::MergedRoom) {
        Report("merged the room " + Shown(path) + " named on the command line into the home (" +
               Count(HomeObjectCount(), "object") + ")");
        return;
    }
    const std::string failed = "the home " + Shown(path) + " named on the command line could not be loaded: " +
                               (result == KVRHomeLoad::Busy ? result.cause : Why());
    if (!session_) {
        Report(failed);
        return;
    }
    // The session was written for that home: played on the home left as it was, its saves
    // would write that home under the session's names.
    state_ = State::Failed;
    failure_ = failed;
    EndFailedSession(Continued("session failed: " + failure_, "the session is not played"));
}

Pyx::Task::UpdateCode InterfaceTask::Update(float seconds) {
    KVRTask* task = GetTask();
    // What the program waits for from the web service, and the waits the user stopped,
    // also during the start-up.
    ReportWebWaits();
    if (!loaded_ || !task || !task->IsInitialized()) return UpdateContinue;
    if (!loading_) loading_ = std::make_unique<InterfaceLoading>([this](const std::string& line) { Report(line); });
    if (!offerDone_) OfferWhatTheLastRunKept();
    if (!homeFileDone_) LoadCommandLineHome();
    NoteWorkingHome();
    // The user interface takes the window's input once the program runs.
    if (!input_ && task->GetInputManager() && !task->IsShuttingdown())
        input_ = std::make_unique<InterfaceInput>(
            *task->GetInputManager(), [this](const std::string& line) { Report(line); }, state);
    if (input_) input_->Watch();
    ReportWithdrawnDownloads();
    if (!session_ || state_ == State::Succeeded || state_ == State::Failed || state_ == State::Interrupted)
        return UpdateContinue;
    if (state_ == State::Waiting) {
        state_ = State::Playing;
        playMarks_ = Mark();
        Report("playing a session of " + Count(session_->steps.size(), "step"));
    }
    if (step_ >= session_->steps.size()) {
        state_ = State::Succeeded;
        // Off-screen nobody could go on where the session stopped: the program ends as
        // `quit` ends it. On a display the window stays for the user.
        KVRCore* core = GetCore();
        const Pyx::Window* window = core && core->GetOS() ? core->GetOS()->GetWindow() : nullptr;
        if (window && window->IsOnDisplay()) {
            Report("session finished; the window stays until you close it");
            return UpdateContinue;
        }
        Report(Continued("session finished; the window is off-screen, so the program ends", UnsavedChanges()));
        task->Quit();
        return UpdateDone;
    }
    const SessionStep& step = session_->steps[step_];
    if (task->IsQuitRequested() || task->IsShuttingdown()) {
        // The program is ending (the user, the desktop or a signal told it to) before the
        // session did: the step it stands at is not run into the shutdown, where it would
        // fail for want of what is being taken down. The session did not play to its end.
        state_ = State::Interrupted;
        failure_ = "interrupted at line " + std::to_string(step.line) +
                   ": the program was told to end before that step finished";
        Report("session " + failure_);
        return UpdateContinue;
    }
    if (!clock.started) stepMarks_ = Mark();
    switch (RunStep(*this, step, seconds)) {
        case StepResult::Waiting:
            return UpdateContinue;
        case StepResult::Failed:
            // A verb that answers Failed without saying why must not leave the session
            // playing for ever.
            if (state_ != State::Failed) Fail("the step failed and gave no reason");
            return UpdateContinue;
        case StepResult::Done:
            if (state_ != State::Playing) return UpdateContinue;
            break;
    }
    ++step_;
    clock = StepClock();
    if (step.kind != SessionStep::Kind::Quit) return UpdateContinue;
    state_ = State::Succeeded;
    return UpdateDone;
}

void InterfaceTask::ReportWithdrawnDownloads() {
    KVRTask* task = GetTask();
    KVRDownloadManager* downloads = task->GetDownloadManager();
    std::vector<Pyx::PString> waiting, running;
    if (downloads) {
        for (const auto& asset : downloads->GetQueue())
            for (const auto& request : asset.requests) waiting.push_back(request.objectId);
        if (downloads->IsAnyJobActive())
            for (const auto& request : downloads->GetCurrentAsset().requests) running.push_back(request.objectId);
    }
    const auto holds = [](const std::vector<Pyx::PString>& ids, const Pyx::PString& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // What the program's own end takes away is no step of the user's.
    if (!task->IsQuitRequested() && !task->IsShuttingdown()) {
        for (const Withdrawn& gone : withdrawn_) {
            const std::string what = std::string("the placeholder for ") +
                                     (gone.assetClass == AssetClassMaterial ? "material " : "component ") +
                                     std::to_string(gone.assetId) + " went";
            if (holds(runningDownloads_, gone.objectId))
                Report(what + " while its download ran: the download goes on to its end, with nothing to replace");
            else if (holds(waiting, gone.objectId))
                Report(what + ", but its request is still in the download queue");
            else if (holds(waitingDownloads_, gone.objectId))
                Report(what + " while its download waited: its request left the download queue");
            if (gone.objectId == state.crateId) state.awaitingDownload = false;
        }
    }
    withdrawn_.clear();
    waitingDownloads_ = std::move(waiting);
    runningDownloads_ = std::move(running);
}

std::string InterfaceTask::WhySince(const Marks& since, const std::string& known) const {
    std::string told;
    KVRCore* core = GetCore();
    if (core) {
        auto notes = core->GetNotifications();
        if (notes.size() > since.notes) told = UserText(notes.back().key);
    }
    // The log names the cause as the part that met it saw it; what the failing step's part
    // knows stands in when the log names none.
    const std::string logged = logWatch_.CauseSince(since.log);
    const std::string why = WithCause(told, logged.empty() ? known : logged);
    return why.empty() ? "no reason was given" : why;
}

bool InterfaceTask::ErrorNoted() const {
    KVRCore* core = GetCore();
    return core && core->GetNotifications().size() > stepMarks_.notes &&
           core->GetNotifications().back().kind == KVRCore::NotificationKind::Error;
}

bool InterfaceTask::NotedSince(const Marks& since, std::u16string_view key) const {
    KVRCore* core = GetCore();
    if (!core) return false;
    const auto notes = core->GetNotifications();
    for (std::size_t i = since.notes; i < notes.size(); ++i)
        if (notes[i].key == key) return true;
    return false;
}

Marks InterfaceTask::Mark() const { return Marks{NotificationCount(), logWatch_.Mark()}; }

StepResult Player::Wait(const SessionStep& step, float seconds, bool done, const std::string& what) {
    clock.Start();
    if (done) return StepResult::Done;
    clock.Pass(seconds);
    if (clock.waited >= clock.nextProgress) {
        Report("waiting for the " + what + " (" + std::to_string(static_cast<long>(clock.waited)) + " s)");
        clock.nextProgress += StepClock::kProgressSeconds;
    }
    if (clock.waited > step.seconds)
        return Fail("no " + what + " within " + std::to_string(static_cast<long>(step.seconds)) + " s");
    return StepResult::Waiting;
}

StepResult InterfaceTask::Fail(const std::string& why) {
    state_ = State::Failed;
    const SessionStep* step = session_ && step_ < session_->steps.size() ? &session_->steps[step_] : nullptr;
    failure_ = (step && step->line ? "line " + std::to_string(step->line) + ": " : std::string()) + why;
    EndFailedSession("session failed: " + failure_);
    return StepResult::Failed;
}

void InterfaceTask::EndFailedSession(const std::string& line) {
    // The session ends, not the user's work. On a display the window stays, as after a
    // session that played to its end: the user saves, or closes and is asked. Off-screen
    // nobody can go on: the program ends as `quit` ends it, saying what was not saved.
    KVRTask* task = GetTask();
    if (ProgramOnDisplay() && task && !task->IsQuitRequested() && !task->IsShuttingdown()) {
        Report(Continued(Continued(line, "the window stays until you close it"), UnsavedChanges()));
        return;
    }
    Report(Continued(line, UnsavedChanges()));
    if (task) task->Quit();
}

void InterfaceTask::ReportWebWaits() {
    KVRTask* task = GetTask();
    if (!task) return;
    // All taken at once: the Report of each finds none left to tell before it.
    for (const std::string& line : task->GetWebWaits().TakeNotices()) Report(line);
}

void InterfaceTask::Report(const std::string& report) {
    ReportWebWaits();
    // One line a report, whatever the names in it hold: a line break or another control
    // character (of a file's name, an object's) is shown escaped (\x0A).
    const std::string line = Printable(report);
    // The channel lets the reports through, so the program's log tells what the session did.
    InterfaceLog()->OutputString(Pyx::LogClient::LevelDiag, u"%hs", line.c_str());
    if (reporter_) reporter_(line);
}

}  // namespace velmora::ui
