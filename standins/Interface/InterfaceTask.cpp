/*
 * Plays a scripted session against the running program, one step at a time, and does for it what a
 * user at the window would do. Event callbacks only record facts (the interface may load, a
 * download or an upload finished) or report them, while Update, called every frame, loads the home
 * of the command line, feeds the window's input and runs the current step. Run hands a step to
 * RunHome, RunCommand or RunService and returns true once the step is finished. A step that needs
 * several frames returns false and is called again, with its clock in waitStarted_ and waited_.
 * Fail ends the session and quits the program, and Why explains a refusal from the notifications
 * that came after notesBefore_ was taken.
 */
#include "standins/Interface/InterfaceTask.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRTask.h"
#include "KVR/core/gdi/KVRGDIDialogUtil.h"
#include "standins/Interface/InterfaceInput.h"
#include "KVR/core/KVRMainWindow.h"
#include "platform/WindowPaint.h"
#include "KVR/core/gdi/KVRGUID.h"
#include "KVR/core/printing/KVRPrinter.h"
#include "KVR/core/services/KVROptionsProvider.h"
#include "KVR/core/slideshow/KVRSlideshow.h"
#include "KVR/core/unittests/KVRUnitTestManager.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "KVR/online/KVRHomeManager.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxBitmap.h"
#include "platform/KnownFolders.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "platform/PngFile.h"
#include "platform/Printer.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/PyxAssets/PyxResourceDatabase.h"
#include "standins/KVRCore/KVRService.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace velmora::ui {

namespace {

using Pyx::PString;

// The stand-in's channel lets its reports (level 3) through, so the program's log
// tells what the session did.
Pyx::LogClient* Log() {
    // The lambda runs on the first call only, so the threshold is set once and later calls return
    // the same client.
    static Pyx::LogClient* client = [] {
        Pyx::LogClient* c = Pyx::Log::GetClient(u"Interface");
        c->SetThreshold(Pyx::LogClient::LevelDiag);
        return c;
    }();
    return client;
}

// The member is a template argument, so a callback is fully described by the member and the
// object. The destructor builds its callbacks through the same template with the same pair, which
// keeps registration and revocation in step.
template <void (InterfaceTask::*Member)(const PString&, Pyx::EventMsgBase*)>
Pyx::EventCallBackExternal Callback(InterfaceTask* self) {
    return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<InterfaceTask>(PString(u"InterfaceTask"), self, Member));
}

// A null string becomes an empty one, so callers can join the result into a report without testing
// it first.
std::string Text(const PString& text) { return text.IsNull() ? std::string() : Pyx::Utf16ToUtf8(text.View()); }

// Returns null when the core or its behavior coordinator does not exist yet, and also when the
// manager found under that name is of another type, since the dynamic_cast then yields null. Each
// caller tests the result before it uses it.
KVRDraggingInterface* DraggingInterface() {
    KVRCore* core = GetCore();
    KVRBehaviorCoordinator* behaviors = core ? core->GetBehaviorCoordinator() : nullptr;
    if (!behaviors) return nullptr;
    return dynamic_cast<KVRDraggingInterface*>(behaviors->GetManager(KVRDraggingInterface::Name));
}

// The count serves as a mark in time: a caller keeps it before an action, and a larger count
// afterwards means that the action raised a notification. Without a core it is 0.
std::size_t NotificationCount() {
    KVRCore* core = GetCore();
    return core ? core->GetNotifications().size() : 0;
}

PString P(const std::string& text) { return PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }

// A path of the program (a Windows path text or a path of this machine) as this
// machine writes it.
std::string Shown(const PString& path) { return velmora::platform::OsPath(path.View()).string(); }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// Null when the core, the manager or the provider is missing. RunService turns that into a failed
// step.
KVRServiceProvider* Preferences() {
    KVRCore* core = GetCore();
    KVRServiceProviderManager* manager = core ? core->GetServiceProviderManager() : nullptr;
    return manager ? manager->FindServiceProvider(KVROptionsProvider::ProviderClass()) : nullptr;
}

// What an object's component slot holds, in words.
std::string SlotHolds(KVRObject* owner, const PString& slot) {
    KVRObject* held = owner ? owner->GetComponent(slot) : nullptr;
    const std::string where = "slot " + Text(slot) + " of " + (owner ? Text(owner->GetLocalUniqueID()) : "?");
    if (!held) return where + " is empty";
    // The crate has to be tested before the general case: it is an object too, and falling through
    // would name the crate's own component ID instead of the one it waits for.
    if (auto* crate = KVRDynamicCast<KVRCrate>(held))
        return where + " holds a crate waiting for component " + std::to_string(crate->GetWaitingComponentID());
    return where + " holds component " + std::to_string(held->GetComponentID());
}

// Gives an empty text when the service does not exist or is no property service, so a list of
// preferences shows "name=" for such an entry instead of stopping.
std::string ValueOf(KVRServiceProvider* provider, const PString& id) {
    KVRServiceRef service = provider->GetService(KVROptionsProvider::ProviderClass(), id);
    auto* property = dynamic_cast<KVRPropertyService*>(service.Get());
    return property ? Text(property->ValueText()) : std::string();
}

// What the screen shows now, as a picture (empty without a display).
std::unique_ptr<Pyx::Bitmap> Screen() {
    KVRCore* core = GetCore();
    Pyx::RenderKernel* kernel = core ? core->GetRenderKernel() : nullptr;
    Pyx::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!display) return nullptr;
    const Pyx::Size size = display->GetTargetSize();
    auto picture = std::make_unique<Pyx::Bitmap>();
    // The order of the conditions matters: the size is checked first, then Create makes the
    // pixels, and only then does ReadBack write into GetPtr(). Any of them failing gives null,
    // which callers treat like a missing display.
    if (size.width <= 0 || size.height <= 0 || !picture->Create(size.width, size.height) ||
        !display->ReadBack(Pyx::Rect{0, 0, size.width, size.height}, picture->GetPtr(), true))
        return nullptr;
    return picture;
}

// An empty path stands for a machine without a Documents folder. The folder itself is not created
// here; the screenshot step does that for its own.
std::filesystem::path DocumentsFolder(const char* name) {
    auto documents = velmora::platform::GetKnownFolder(velmora::platform::KnownFolder::Documents);
    return documents ? *documents / "Velmora" / name : std::filesystem::path();
}

// The dialog utility as the user interface uses it: it keeps the frame that the dialog
// stands over, and while the dialog is up its window hook paints the main window from
// that frame (the dialog's modal loop runs the window's messages, WM_PAINT among them).
class DialogScreen : public KVRGDIDialogUtil {
public:
    // The frame is saved before the hook is registered and before the window is invalidated,
    // because the hook paints from the saved frame. Returns the display's target size for the
    // report, or 0x0 without a display.
    Pyx::Size Keep() {
        SaveBackBuffer();
        fullScreenDialog = true;
        KVRCore* core = GetCore();
        Pyx::RenderKernel* kernel = core ? core->GetRenderKernel() : nullptr;
        if (core && core->GetOS()) core->GetOS()->GetWindow()->RegisterWindowHook(&KVRGDIDialogUtil::WindowHook, this);
        if (KVRMainWindow* main = KVRMainWindow::Get()) {
            // painted_ first holds the count before the repaint and then the difference. With 7
            // paints before and 8 after RunMessages it ends as 1. The messages must run between
            // the two readings, or the invalidated window would not have been painted yet.
            painted_ = velmora::platform::WindowPaintState::PaintCount(main->GetHandle());
            velmora::platform::InvalidateRect(main->GetHandle(), nullptr, false);  // the dialog covers it
            main->RunMessages();
            painted_ = velmora::platform::WindowPaintState::PaintCount(main->GetHandle()) - painted_;
        }
        return kernel && kernel->GetDisplay() ? kernel->GetDisplay()->GetTargetSize() : Pyx::Size{0, 0};
    }
    // Undoes Keep: the hook is cleared with the same function and the same object that Keep
    // registered. It has to follow every Keep, since the hook would otherwise go on painting the
    // old frame after the dialog is gone.
    void Release() {
        fullScreenDialog = false;
        KVRCore* core = GetCore();
        if (core && core->GetOS()) core->GetOS()->GetWindow()->ClearWindowHook(&KVRGDIDialogUtil::WindowHook, this);
    }
    // How often the window was painted from the kept frame while the dialog was up.
    uint32_t Painted() const { return painted_; }

private:
    uint32_t painted_ = 0;
};

}  // namespace

// Both arguments may be empty. Without a session the task still answers the interface event, loads
// the home of the command line and watches the window's input.
InterfaceTask::InterfaceTask(std::optional<Session> session, std::u16string homeFile)
    : Pyx::Task(PString(u"Interface"), 1.0f, true), session_(std::move(session)), homeFile_(std::move(homeFile)) {
    // It runs every frame but never keeps the program alive: the program ends with its
    // main task, whatever the session is doing.
    Pyx::GetTaskManager()->SetBackground(this, true);
    // The default reporter writes to standard output and flushes after each line, so that a reader
    // at the other end of a pipe sees a line when it happens and not when the buffer fills.
    reporter_ = [](const std::string& line) {
        std::fprintf(stdout, "[Interface] %s\n", line.c_str());
        std::fflush(stdout);
    };
    auto* events = Pyx::EventSystem::GetSingleton();
    events->ExpressInterest(KVRAppMsg::StartUserInterfaceInit, Callback<&InterfaceTask::OnStartUserInterfaceInit>(this),
                            true);
    events->ExpressInterest(KVRAppMsg::ComponentDownloadCompleted,
                            Callback<&InterfaceTask::OnComponentDownloadCompleted>(this), true);
    // These events share OnEvent, which tells them apart by name. A name added here needs a branch
    // there and an entry in the destructor's list, or it is ignored there or stays registered
    // after the task is gone.
    for (const PString& name : {KVRAppMsg::KVRLinkOpened, KVRAppMsg::HomeShareUploaded, KVRAppMsg::UploadVideoResponse,
                                KVRAppMsg::RequestRestartApplicationSettingsChanged,
                                KVRAppMsg::RequestRestartApplicationVersionChanged, KVRAppMsg::PrintJobStatus,
                                KVRAppMsg::RequestDownloadMissingAssetsLoadHome})
        events->ExpressInterest(name, Callback<&InterfaceTask::OnEvent>(this), true);
}

InterfaceTask::~InterfaceTask() {
    if (slideshow_) slideshow_->Done();
    unitTests_.reset();  // the tests' code lies in the plug-ins
    for (void* library : testPlugins_) dlclose(library);
    // The callbacks hold a pointer to this task, so an event sent after its destruction would call
    // into freed memory. The singleton is tested because the event system may already be gone when
    // the task is destroyed, and then there is nothing to revoke.
    if (auto* events = Pyx::EventSystem::singleton) {
        events->RevokeInterest(KVRAppMsg::StartUserInterfaceInit, Callback<&InterfaceTask::OnStartUserInterfaceInit>(this));
        events->RevokeInterest(KVRAppMsg::ComponentDownloadCompleted,
                               Callback<&InterfaceTask::OnComponentDownloadCompleted>(this));
        for (const PString& name : {KVRAppMsg::KVRLinkOpened, KVRAppMsg::HomeShareUploaded,
                                    KVRAppMsg::UploadVideoResponse, KVRAppMsg::RequestRestartApplicationSettingsChanged,
                                    KVRAppMsg::RequestRestartApplicationVersionChanged, KVRAppMsg::PrintJobStatus,
                                    KVRAppMsg::RequestDownloadMissingAssetsLoadHome})
            events->RevokeInterest(name, Callback<&InterfaceTask::OnEvent>(this));
    }
}

// Has three outcomes: a task without a session when no session file is named, a task with the
// session when the file reads well, and null with the error text filled in when it does not.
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

// Sets loaded_, without which Update does nothing at all. The guard makes a repeated event
// harmless: the main task is told once and the report appears once.
void InterfaceTask::OnStartUserInterfaceInit(const PString&, Pyx::EventMsgBase*) {
    if (loaded_) return;
    loaded_ = true;
    if (KVRTask* task = GetTask()) task->SetUserInterfaceLoaded();
    Report("user interface loaded");
}

void InterfaceTask::OnComponentDownloadCompleted(const PString&, Pyx::EventMsgBase* payload) {
    // The name is compared before the static_cast, which checks nothing itself. Events that arrive
    // while no inserted crate is outstanding are dropped here.
    if (!awaitingDownload_ || !payload || payload->GetName() != KVRAppMsg::ComponentDownloadCompleted) return;
    auto* done = static_cast<KVRAppMsgComponentDownloadCompleted*>(payload);
    // Either the object's local ID or the component number is enough for a match. The flag stays
    // set until the next insert, so a download that finishes before the session reaches its wait
    // step is not lost.
    if (done->localUniqueId == insertedId_ || done->assetId == insertedComponent_) downloadCompleted_ = true;
}

// The name decides which type the payload is cast to, so each branch must pair a name with its own
// message type. A branch that reads the payload also requires one; the restart requests carry
// nothing that is read, and OnLinkOpened tests for null itself.
void InterfaceTask::OnEvent(const PString& name, Pyx::EventMsgBase* payload) {
    if (name == KVRAppMsg::KVRLinkOpened) {
        OnLinkOpened(payload);
    } else if (name == KVRAppMsg::HomeShareUploaded && payload) {
        // The flag and the text are picked up by the share-upload step. The video answer below
        // works the same way for the step that waits for it, so both survive until a step asks for
        // them.
        shareUploaded_ = true;
        shareCode_ = Text(static_cast<KVRAppMsgHomeShareUploaded*>(payload)->text);
    } else if (name == KVRAppMsg::UploadVideoResponse && payload) {
        videoAnswered_ = true;
        videoAnswer_ = Text(static_cast<KVRAppMsgUploadVideoResponse*>(payload)->resultText);
    } else if (name == KVRAppMsg::RequestRestartApplicationSettingsChanged) {
        Report("the program asks to be restarted: a setting changed that takes effect at the next start");
    } else if (name == KVRAppMsg::RequestRestartApplicationVersionChanged) {
        Report("the program asks to be restarted: a new version is installed");
    } else if (name == KVRAppMsg::PrintJobStatus && payload) {
        Report("print job " + Text(static_cast<KVRAppMsgPrintJobStatus*>(payload)->statusKey));
    } else if (name == KVRAppMsg::RequestDownloadMissingAssetsLoadHome && payload) {
        // A home the session loaded misses parts: the user agrees to download them, and
        // the home manager loads the home again once they are in. (The home of the command
        // line is played on as it loaded: a reload would drop what the session placed.)
        KVRTask* task = GetTask();
        KVRHomeManager* manager = task ? task->GetHomeManager() : nullptr;
        if (!manager || !awaitingHome_) return;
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
    // A cast of a null pointer stays null, so testing after the cast also covers an event without
    // a payload.
    if (!opened || !task) return;
    const Pyx::ConfigData& link = opened->link;
    const Pyx::ConfigData& product = link(PString(u"ProductShareAssetID"));
    const Pyx::ConfigData& kind = link(PString(u"ProductShareAssetClass"));
    const Pyx::ConfigData& home = link(PString(u"HomeShareCode"));
    // The order of the branches carries the meaning: a product whose class is C is inserted, a
    // product with another class or none falls to the material branch, and the home code is looked
    // at only when no product is named.
    if (product && kind && kind.ToText() == PString(u"C")) {
        const int32_t number = static_cast<int>(product);
        task->InsertComponent(number, false, false, 1, false, Pyx::Vector3{0, 0, 0}, PString(u""), false, 0.0);
        // InsertComponent's outcome is read from the dragging interface: an accepted component is
        // the object now being carried, and nothing carried means a refusal. Drop then lets go of
        // it, and both must succeed for the link to count as opened.
        KVRDraggingInterface* dragging = DraggingInterface();
        KVRObject* object = dragging ? dragging->GetCarriedObject() : nullptr;
        if (object && dragging->Drop())
            Report("link opened: inserted component " + std::to_string(number) + " as " +
                   Text(object->GetLocalUniqueID()));
        else
            Report("link opened: component " + std::to_string(number) + " could not be inserted: " + Why());
    } else if (product) {
        Report("link opened: material " + Text(product.ToText()) + " (materials are applied with the paintbrush)");
    } else if (home && home.ToText().Length() != 0) {
        const std::string code = Text(home.ToText());
        KVRHomeManager* manager = task->GetHomeManager();
        const PString& folder = KVRTask::GetFolder(FolderHomeShares);
        // The folder's text is joined directly to the code, so it has to end with a separator:
        // folder /shares/ and code 1234 give /shares/1234.home.
        const PString file = P(Text(folder) + code + ".home");
        // The file is looked for before LoadHome is called, so a home that is not kept here raises
        // no load error. Only the result 1 counts as failure; a home that loads with parts missing
        // is reported as loaded.
        if (manager && std::filesystem::is_regular_file(velmora::platform::OsPath(file.View())) &&
            manager->LoadHome(file, false, home.ToText()) != 1)
            Report("link opened: loaded the shared home " + code);
        else
            Report("link opened: the shared home " + code + " is not kept on this machine (share-fetch fetches it)");
    } else {
        Report("link opened: it names no home or product");
    }
}

// Nothing runs until the interface event has come and the main task is initialised. After that
// each call loads the command line's home once, watches the input and works on at most one session
// step, so the program gets a frame between two steps to act on the first.
Pyx::Task::UpdateCode InterfaceTask::Update(float seconds) {
    KVRTask* task = GetTask();
    if (!loaded_ || !task || !task->IsInitialized()) return UpdateContinue;
    if (!homeFileDone_) {
        // Set before the attempt, so a home that cannot be loaded is reported once and not tried
        // again in every frame.
        homeFileDone_ = true;
        if (!homeFile_.empty()) {
            const PString path(std::u16string_view{homeFile_});
            KVRHomeManager* manager = task->GetHomeManager();
            // Marks the notifications before the load, so that Why quotes only what this load
            // raised.
            notesBefore_ = NotificationCount();
            // LoadHome answers 1 for failure and 2 for a home that loaded with parts missing. A
            // missing home manager is treated as 1, which leads to the same report.
            const int32_t result = manager ? manager->LoadHome(path, false, PString(u"")) : 1;
            if (result == 1)
                Report("the home " + Shown(path) + " named on the command line could not be loaded: " + Why());
            else
                Report("loaded the home " + Shown(path) + " named on the command line" +
                       (result == 2 ? " (some of its parts are missing; a session's load downloads them)" : ""));
        }
    }
    // The user interface takes the window's input once the program runs.
    if (!input_ && task->GetInputManager() && !task->IsShuttingdown())
        input_ = std::make_unique<InterfaceInput>(*task->GetInputManager(), [this](const std::string& line) { Report(line); });
    if (input_) input_->Watch();
    // A finished or failed session leaves the task running, so the input above is still watched.
    // Only a Quit step ends the task itself.
    if (!session_ || state_ == State::Succeeded || state_ == State::Failed) return UpdateContinue;
    if (state_ == State::Waiting) {
        state_ = State::Playing;
        Report("playing a session of " + std::to_string(session_->steps.size()) + " steps");
    }
    // Reached in the frame after the last step was done. A session with no steps gets here in its
    // first frame and succeeds at once.
    if (step_ >= session_->steps.size()) {
        state_ = State::Succeeded;
        Report("session finished");
        return UpdateContinue;
    }
    const SessionStep& step = session_->steps[step_];
    // The mark is renewed only while no wait is running. During a step that takes many frames it
    // stays where the step began, so Why can still quote a notification from any of those frames.
    if (!waitStarted_) notesBefore_ = NotificationCount();
    // Run returns false both for a step that is still waiting and for one that failed. The test of
    // state_ keeps step_ on a failed step, even where a helper returns true after failing.
    // Clearing waitStarted_ gives the next step a clock of its own.
    if (Run(step, seconds) && state_ == State::Playing) {
        ++step_;
        waitStarted_ = false;
        if (step.kind == SessionStep::Kind::Quit) {
            state_ = State::Succeeded;
            return UpdateDone;
        }
    }
    return UpdateContinue;
}

// Joins the newest notification since the mark with the cause the log watch holds. With both the
// text reads "message (KEY) Cause: reason.", with only a cause it is "reason.", and with neither
// it says that no reason was given. An older notification is never quoted, because the count must
// exceed notesBefore_.
std::string InterfaceTask::Why() const {
    std::string why;
    KVRCore* core = GetCore();
    if (core) {
        auto notes = core->GetNotifications();
        if (notes.size() > notesBefore_)
            why = UserText(notes.back().key) + " (" + Pyx::Utf16ToUtf8(notes.back().key) + ")";
    }
    const std::string cause = logWatch_.Cause();
    if (!cause.empty()) why += (why.empty() ? "" : " Cause: ") + cause + ".";
    return why.empty() ? "no reason was given" : why;
}

// A step that waits: true once `done`; reports every kProgressSeconds and fails after
// the step's time.
bool InterfaceTask::Wait(const SessionStep& step, float seconds, bool done, const std::string& what) {
    // The first call of a wait starts its clock. Whoever finishes the wait has to clear
    // waitStarted_, or the next one would go on counting from the old time.
    if (!waitStarted_) {
        waitStarted_ = true;
        waited_ = 0.0;
        nextProgress_ = kProgressSeconds;
    }
    // Tested before the time is added, so something already done costs no waiting, and something
    // done in the very frame that would pass the limit still succeeds.
    if (done) return true;
    waited_ += seconds > 0.0f ? seconds : 0.0f;
    if (waited_ >= nextProgress_) {
        Report("waiting for the " + what + " (" + std::to_string(static_cast<long>(waited_)) + " s)");
        // The mark moves by one interval per report and not to the present time. If the interval
        // were 10 s, one long frame of 25 s would report at once and move the mark to 20, and the
        // next frame would report again and move it to 30.
        nextProgress_ += kProgressSeconds;
    }
    // The limit itself is still allowed: with 30 s the step goes on at exactly 30.0 and fails at
    // 30.1. After Fail the false below makes the caller stop, and state_ tells Update that this
    // was no ordinary wait.
    if (waited_ > step.seconds) Fail("no " + what + " within " + std::to_string(static_cast<long>(step.seconds)) + " s");
    return false;
}

// True means that the step is finished. False means either that it needs another frame or that
// Fail was called, and Update tells the two apart by state_. Update has already made sure that the
// task pointer is not null, so the helpers use it without a test.
bool InterfaceTask::Run(const SessionStep& step, float seconds) {
    using Kind = SessionStep::Kind;
    KVRTask* task = GetTask();
    switch (step.kind) {
        case Kind::Insert: {
            KVRDraggingInterface* dragging = DraggingInterface();
            if (!dragging) {
                Fail("insert: the home model has no dragging interface");
                return false;
            }
            task->InsertComponent(step.component, false, false, step.componentType, step.room,
                                  Pyx::Vector3{step.position[0], step.position[1], step.position[2]},
                                  PString(std::u16string_view(step.name)), false, 0.0);
            // The carried object is the only sign of success here: nothing in the hand means that
            // the insertion was refused.
            KVRObject* object = dragging->GetCarriedObject();
            if (!object) {
                Fail("insert " + std::to_string(step.component) + " refused: " + Why());
                return false;
            }
            // The ID is kept and not the pointer, because the object may be replaced or deleted
            // before a later step asks for it. A lookup by ID then finds nothing, where a pointer
            // would dangle.
            insertedId_ = object->GetLocalUniqueID();
            insertedComponent_ = step.component;
            // A crate in place of the component means that its files are missing, and only then is
            // there a download to wait for. Clearing downloadCompleted_ next to it drops the
            // completion of an earlier insert.
            awaitingDownload_ = KVRDynamicCast<KVRCrate>(object) != nullptr;
            downloadCompleted_ = false;
            // The user lets go of the object where the session says.
            object->GetParticle()->SetPosition(Pyx::Vector3{step.position[0], step.position[1], step.position[2]});
            if (!dragging->Drop()) {
                Fail("insert " + std::to_string(step.component) + ": the object could not be placed");
                return false;
            }
            Report("inserted component " + std::to_string(step.component) + " as " + Text(insertedId_) +
                   (awaitingDownload_ ? " (a crate: its files are missing and are being downloaded)" : ""));
            return true;
        }
        case Kind::WaitDownload: {
            // The step waits in turn for the home's parts, for a slot's component and for the
            // inserted component, and skips what is not outstanding. Each stage clears
            // waitStarted_ when it is done, so each has the step's full time: with a limit of 60 s
            // the three may take up to 180 s together.
            if (awaitingHome_) {
                KVRCore* core = GetCore();
                KVRHome* home = core && core->GetWorldManager() ? core->GetWorldManager()->GetHome() : nullptr;
                // Both the missing assets and the missing files must be gone. The test also
                // requires a home, which is why the report below may use the pointer freely.
                const bool complete = home && home->GetMissingAssets().empty() && home->GetMissingFiles().GetCount() == 0;
                if (!Wait(step, seconds, complete, "download of the home's missing parts")) return false;
                Report("the home's missing parts are downloaded; the home is complete (" +
                       std::to_string(home->GetObjectCount()) + " objects)");
                awaitingHome_ = false;
                waitStarted_ = false;
            }
            if (slotOwner_.Length()) {
                // The slot's crate gives way to the component once its files are in.
                KVRObject* owner = KVRObject::GetObjectByLocalUniqueID(slotOwner_);
                KVRObject* held = owner ? owner->GetComponent(slot_) : nullptr;
                // A slot that became empty, or whose owner no longer exists, also counts as
                // swapped. The wait then ends and the report says what was found, instead of
                // running into the limit.
                const bool swapped = !held || !held->IsType(KVRObject::CrateType);
                if (!Wait(step, seconds, swapped, "component in slot " + Text(slot_))) return false;
                Report(SlotHolds(owner, slot_));
                slotOwner_ = PString(u"");
                waitStarted_ = false;
            }
            // Without an outstanding download this is true from the start, so a wait after an
            // insert that needed no files passes at once.
            const bool done = !awaitingDownload_ || downloadCompleted_;
            if (!Wait(step, seconds, done, "download of component " + std::to_string(insertedComponent_))) return false;
            if (awaitingDownload_) Report("download of component " + std::to_string(insertedComponent_) + " completed");
            awaitingDownload_ = false;
            return true;
        }
        case Kind::Wait: {
            if (!waitStarted_) {
                waitStarted_ = true;
                waited_ = 0.0;
            }
            // The frame that starts the wait already counts: 2 s with frames of 0.5 s are over in
            // the fourth call. Unlike in Wait, reaching the time is the success of this step.
            waited_ += seconds > 0.0f ? seconds : 0.0f;
            if (waited_ < step.seconds) return false;
            Report("waited " + std::to_string(static_cast<long>(waited_)) + " s");
            return true;
        }
        case Kind::Quit:
            Report("quitting");
            task->Quit();
            return true;
        case Kind::New: case Kind::Load: case Kind::Merge: case Kind::Save: case Kind::ShareUpload:
        case Kind::ShareFetch:
            return RunHome(step);
        case Kind::Options: case Kind::GetOption: case Kind::SetOption: case Kind::Print: case Kind::Dialog:
        case Kind::UploadVideo: case Kind::WaitVideo: case Kind::Screenshot: case Kind::UnitTests:
        case Kind::Slideshow: case Kind::SetSlot:
            return RunService(step, seconds);
        default:
            // Kinds not named above go to RunCommand, which finishes its step within one call, as
            // RunHome does. A new kind that needs several frames has to be listed above for
            // RunService, the helper that is given the frame's seconds.
            return RunCommand(step);
    }
}

bool InterfaceTask::RunHome(const SessionStep& step) {
    using Kind = SessionStep::Kind;
    KVRTask* task = GetTask();
    KVRHomeManager* manager = task->GetHomeManager();
    const PString& homes = KVRTask::GetFolder(FolderHomes);
    if (!manager || homes.IsNull()) {
        Fail("there is no home manager or homes folder");
        return false;
    }
    // Session files name plain files; they always lie in the homes folder.
    const PString path(std::u16string_view(std::u16string(homes.View()) + step.file));
    // Counts when it is called, so a report made after a load or a fetch gives the number of
    // objects in the home as it is then, and 0 when there is none.
    auto objects = [] {
        KVRCore* core = GetCore();
        KVRHome* home = core && core->GetWorldManager() ? core->GetWorldManager()->GetHome() : nullptr;
        return std::to_string(home ? home->GetObjectCount() : 0);
    };
    switch (step.kind) {
        case Kind::New:
            if (!manager->NewHome()) {
                Fail("a new home could not be started: " + Why());
                return false;
            }
            Report("started a new, empty home");
            return true;
        case Kind::Load: {
            const int32_t result = manager->LoadHome(path, false, PString(u""));
            if (result == 1) {
                Fail("load " + Shown(path) + " failed: " + Why());
                return false;
            }
            // Assigned and not merely set, so a complete home also ends the waiting for an earlier
            // one that missed parts. The session can go on at once; a later wait-for-download step
            // does the waiting.
            awaitingHome_ = result == 2;
            Report("loaded the home " + Shown(path) + " (" + objects() + " objects" +
                   (result == 2 ? "; its missing parts are being downloaded)" : ")"));
            return true;
        }
        case Kind::Merge: {
            int32_t roomId = 0;
            Pyx::ConfigData* room = nullptr;
            if (!KVRHome::GetRoomIDFromHomeFile(path, roomId, room) || !room) {
                Fail("merge " + Shown(path) + ": it is no room file");
                return false;
            }
            // The room data comes back as a raw pointer that this step must free. The owner is set
            // up before MergeRoom, so the data is released on each way out below.
            std::unique_ptr<Pyx::ConfigData> owned(room);
            // The room comes into the hand like an inserted component, and is let go.
            task->MergeRoom(roomId, *owned);
            KVRDraggingInterface* dragging = DraggingInterface();
            KVRObject* object = dragging ? dragging->GetCarriedObject() : nullptr;
            if (!object || !dragging->Drop()) {
                Fail("merge of room " + std::to_string(roomId) + " refused: " + Why());
                return false;
            }
            // From here on the merged room is what "last" means for the select and set-slot steps.
            insertedId_ = object->GetLocalUniqueID();
            Report("merged room " + std::to_string(roomId) + " from " + Shown(path));
            return true;
        }
        case Kind::Save: {
            // SaveHome reports success as 0 and anything else is a failure, whereas LoadHome fails
            // only with 1. The two results must not be tested alike.
            const int32_t result = manager->SaveHome(path, false);
            if (result != 0) {
                Fail("save to " + Shown(path) + " failed: " + Why());
                return false;
            }
            Report("saved the home to " + Shown(path) + " (" + objects() + " objects)");
            return true;
        }
        case Kind::ShareUpload: {
            // Cleared before the upload, so that a code left over from an earlier share cannot
            // pass for the answer to this one.
            shareUploaded_ = false;
            if (task->GetLoginID() < 0 || task->GetLoginPassword().Length() == 0) {
                Fail("share-upload: nobody is logged in (login first)");
                return false;
            }
            manager->UploadCurrentHomeToHomeShare(false, false);
            // Delivers the queued events now, so that OnEvent can set shareUploaded_ and
            // shareCode_ before they are read below. Left to the normal frame, the answer would
            // come too late and the step would fail although the home was shared.
            Pyx::EventSystem::GetSingleton()->ProcessQueue();
            if (!shareUploaded_) {
                Fail("the home could not be shared: " + Why());
                return false;
            }
            Report("shared the home: its code is " + shareCode_);
            return true;
        }
        case Kind::ShareFetch: {
            const std::string id = step.args[0];
            const PString file = P("Shared" + id + ".home");
            manager->DownloadHomeShareLoadHome(PString(u""), file, std::stoi(id), false, false);
            // No result of the call is used, so a failure is recognised by a new notification
            // whose kind is Error. The count is compared first, which also guarantees that the
            // list is not empty when back() is read. New notifications of another kind do not fail
            // the step.
            if (NotificationCount() > notesBefore_ && GetCore()->GetNotifications().back().kind ==
                                                          KVRCore::NotificationKind::Error) {
                Fail("shared home " + id + " could not be fetched: " + Why());
                return false;
            }
            Report("fetched shared home " + id + " into the home-share folder " +
                   Shown(KVRTask::GetFolder(FolderHomeShares)) + " and loaded it (" + objects() + " objects)");
            return true;
        }
        default:
            return false;
    }
}

bool InterfaceTask::RunCommand(const SessionStep& step) {
    using Kind = SessionStep::Kind;
    KVRTask* task = GetTask();
    KVRCore* core = GetCore();
    KVRWorldManager* world = core ? core->GetWorldManager() : nullptr;
    const std::string arg = step.args.empty() ? std::string() : step.args[0];
    switch (step.kind) {
        case Kind::Undo: case Kind::Redo: {
            KVRUndoManager* undo = core ? core->GetUndoManager() : nullptr;
            // An empty history is no failure: the step reports that there was nothing to undo or
            // redo, and the session goes on.
            const bool done = undo && (step.kind == Kind::Undo ? undo->Undo() : undo->Redo());
            Report(std::string(step.kind == Kind::Undo ? "undo: " : "redo: ") +
                   (done ? "done" : "nothing to " + std::string(step.kind == Kind::Undo ? "undo" : "redo")) + " (" +
                   std::to_string(undo ? undo->GetUndoLevelCount() : 0) + " steps to undo)");
            return true;
        }
        case Kind::Tool:
            task->SetToolState(P(arg));
            // The state is read back from the task, so the report shows the tool that is really
            // active and not the one that was asked for.
            Report("the tool is now " + Text(KVRTask::ConvertToolIDToToolStateString(task->GetToolStateID())));
            return true;
        case Kind::Select: {
            KVRSelection* selection = world ? world->GetSelection() : nullptr;
            if (!selection) {
                Fail("select: there is no selection");
                return false;
            }
            // The selection is emptied before the argument is looked at, so "none" has nothing
            // more to do and any other choice starts from a clean selection.
            selection->RemoveAllSelections(false);
            if (arg == "none") {
                Report("nothing is selected");
                return true;
            }
            // The inserted object, or what replaced it (a crate becomes its component once
            // the download is done): the newest object placed in the world.
            KVRObject* object = KVRObject::GetObjectByLocalUniqueID(insertedId_);
            if (!object && world && !world->GetRootObject()->GetChildren().empty())
                object = world->GetRootObject()->GetChildren().back();
            if (!object) {
                Fail("select last: no inserted object is left");
                return false;
            }
            selection->AddSelection(object);
            selection->SetHighlightedObject(object);
            insertedId_ = object->GetLocalUniqueID();
            Report("selected " + Text(insertedId_));
            return true;
        }
        case Kind::Delete: case Kind::Flip: case Kind::Group: {
            KVRSelection* selection = world ? world->GetSelection() : nullptr;
            // The selection is counted before and after the command, because the commands are
            // called without looking at a result. The two numbers and the home's object count show
            // what happened: 1 before and 0 after a delete, for example, with one object less in
            // the home.
            const std::size_t before = selection ? selection->GetSelected().size() : 0;
            if (step.kind == Kind::Delete) task->DeleteSelectedObject();
            if (step.kind == Kind::Flip) task->FlipSelectedObject();
            if (step.kind == Kind::Group) task->SelectGroupFromSelectedObject();
            const std::size_t after = selection ? selection->GetSelected().size() : 0;
            const char* verb = step.kind == Kind::Delete ? "delete" : step.kind == Kind::Flip ? "flip" : "group";
            Report(std::string(verb) + ": " + std::to_string(before) + " selected before, " + std::to_string(after) +
                   " after; the home holds " +
                   std::to_string(world && world->GetHome() ? world->GetHome()->GetObjectCount() : 0) +
                   " objects");
            return true;
        }
        case Kind::Level:
            if (arg == "up") task->SetCurrentLevelToLevelAbove();
            else task->SetCurrentLevelToLevelBelow();
            Report("the current level is " + std::to_string(world ? world->GetHome()->GetCurrentLevelInt() : 0));
            return true;
        case Kind::Display: {
            if (arg == "toggle") task->ToggleWindowedMode();
            else if (arg == "up" || arg == "down") task->SelectNextMode(arg == "up");
            else task->SetResolution(arg == "1024" ? 0 : arg == "1280" ? 1 : 2);
            const Pyx::Size size = task->GetWindowSize();
            Report("the display is " + std::string(task->IsFullscreen() ? "full screen" : "a window") + " of " +
                   std::to_string(size.width) + "x" + std::to_string(size.height) + " (resolution " +
                   Text(task->GetResolutionSuffix()) + ")");
            return true;
        }
        case Kind::DialogMode:
            // The request may have no effect, so the report asks the task for the mode afterwards
            // and adds a hint when "on" was asked for and not reached.
            task->SetDialogBoxMode(arg == "on", false);
            Report("dialog-box mode is " + std::string(task->IsDialogBoxModeOn() ? "on" : "off") +
                   (arg == "on" && !task->IsDialogBoxModeOn()
                        ? " (it acts only on an exclusive full-screen display whose window is active)"
                        : ""));
            return true;
        case Kind::Minimise:
            task->MinimiseApplication();
            Report("the window is minimised");
            return true;
        case Kind::Login:
            // The step needs three arguments: the account number, the user name and the password.
            // The report repeats the first two and leaves the password out, since it goes to
            // standard output and the log.
            task->SetLoginUsernameAndPassword(std::stoi(step.args[0]), P(step.args[1]), P(step.args[2]));
            Report("logged in as " + step.args[1] + " (account " + step.args[0] + "; the settings are saved)");
            return true;
        case Kind::Ask: {
            // A word that matches no branch leaves the answer empty, and the report then shows the
            // word alone.
            std::string answer;
            if (arg == "fullscreen") answer = YesNo(task->IsFullscreen());
            else if (arg == "tool") answer = Text(KVRTask::ConvertToolIDToToolStateString(task->GetToolStateID()));
            else if (arg == "resolution") answer = Text(task->GetResolutionSuffix());
            else if (arg == "window")
                answer = std::to_string(task->GetWindowSize().width) + "x" + std::to_string(task->GetWindowSize().height);
            else if (arg == "loading") answer = YesNo(task->IsHomeLoadingFromFile());
            else if (arg == "deleting") answer = YesNo(task->IsShuttingdownOrDeletingHome());
            else if (arg == "welcome") answer = std::to_string(task->IncrementWelcomePageCount());
            else if (arg == "restart") answer = YesNo(task->WasApplicationRestartRequested());
            else if (arg == "online") answer = YesNo(task->IsAccessingInternet());
            else if (arg == "home") {
                KVRHomeManager* manager = task->GetHomeManager();
                answer = manager && manager->GetHomeFilename().Length() ? Shown(manager->GetHomeFilename()) : "(unsaved)";
                answer += ", " + std::to_string(world && world->GetHome() ? world->GetHome()->GetObjectCount()
                                                                                   : 0) +
                          " objects";
            }
            Report(arg + ": " + answer);
            return true;
        }
        default:
            return false;
    }
}

// Slideshow and WaitVideo are the cases here that may last several frames and return false in
// between. The others finish or fail in a single call.
bool InterfaceTask::RunService(const SessionStep& step, float seconds) {
    using Kind = SessionStep::Kind;
    KVRTask* task = GetTask();
    switch (step.kind) {
        case Kind::Options: case Kind::GetOption: case Kind::SetOption: {
            KVRServiceProvider* provider = Preferences();
            if (!provider) {
                Fail("the preferences are not available");
                return false;
            }
            const PString& type = KVRPropertyService::PROPERTY_SERVICE_TYPE;
            if (step.kind == Kind::Options) {
                Pyx::Array<PString> ids;
                provider->EnumerateServiceIDList(ids, type);
                std::string line = std::to_string(ids.GetCount()) + " preferences:";
                for (uint32_t i = 0; i < ids.GetCount(); ++i) line += " " + Text(ids[i]) + "=" + ValueOf(provider, ids[i]);
                Report(line);
                return true;
            }
            const PString id = P(step.args[0]);
            // Looked up first, so that a misspelled name is reported as such and not as an
            // unsuitable value.
            if (!provider->GetService(KVROptionsProvider::ProviderClass(), id)) {
                Fail("there is no preference " + step.args[0] + " (options lists them)");
                return false;
            }
            if (step.kind == Kind::GetOption) {
                Report(step.args[0] + " = " + ValueOf(provider, id));
                return true;
            }
            PString error;
            const PString value = P(step.args[1]);
            // The value is validated before it is set, so a refused value leaves the preference as
            // it was. The report after a successful change reads the value back from the provider,
            // which shows what was stored.
            if (!provider->ValidateServiceValue(KVROptionsProvider::ProviderClass(), type, id, value, error)) {
                Fail("the value '" + step.args[1] + "' does not suit " + step.args[0]);
                return false;
            }
            provider->SetServiceValue(KVROptionsProvider::ProviderClass(), type, id, value);
            Report(step.args[0] + " set to " + ValueOf(provider, id) + " (saved in the settings)");
            return true;
        }
        case Kind::SetSlot: {
            // As the user's choice for an object's component slot: through the program's
            // service provider manager, which puts a crate there while the files are missing.
            KVRCore* core = GetCore();
            KVRServiceProviderManager* services = core ? core->GetServiceProviderManager() : nullptr;
            // "last" names the object the session inserted last.
            const PString owner = step.args[0] == "last" ? insertedId_ : P(step.args[0]);
            const PString slot = P(step.args[1]);
            KVRObject* object = KVRObject::GetObjectByLocalUniqueID(owner);
            if (!services || !object) {
                Fail("set-slot: there is no object " + step.args[0] + " (last names the object inserted last)");
                return false;
            }
            if (!services->SetServiceValue(owner, KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE, slot, P(step.args[2]))) {
                Fail("set-slot: component " + step.args[2] + " refused in slot " + step.args[1] + ": " + Why());
                return false;
            }
            KVRObject* held = object->GetComponent(slot);
            // A crate in the slot means that the component is still to come. Owner and slot are
            // then noted by ID and name for the wait-for-download step, which checks the slot
            // until the crate is gone. A component that fits in at once leaves nothing to wait
            // for.
            if (held && held->IsType(KVRObject::CrateType)) {
                slotOwner_ = owner;
                slot_ = slot;
            }
            Report(SlotHolds(object, slot));
            return true;
        }
        case Kind::Print: {
            const bool landscape = !step.args.empty() && step.args[0] == "landscape";
            KVRCore* core = GetCore();
            KVRHome* home = core && core->GetWorldManager() ? core->GetWorldManager()->GetHome() : nullptr;
            // Owns the picture taken from the screen when the home has no preview image. It is
            // declared outside the branch because picture points into it until printing is done.
            std::unique_ptr<Pyx::Bitmap> screen;
            const Pyx::Bitmap* picture = home ? home->GetPreviewImage() : nullptr;
            const char* what = "the home's picture";
            if (!picture) {
                screen = Screen();
                picture = screen.get();
                what = "the screen";
            }
            // The number of jobs before printing is compared with the number after it. With 3 jobs
            // before and still 3 afterwards the step fails even if PrintBitmap returned true. Past
            // that test the list has a new last job, whose pages are reported.
            const std::size_t jobs = velmora::platform::PrintStandIn::Jobs().size();
            const bool useDefault = task->GetConfig() && task->GetConfig()->GetOptions().UseDefaultPrinter;
            if (!picture || !KVRPrinter::PrintBitmap(picture, landscape, useDefault) ||
                velmora::platform::PrintStandIn::Jobs().size() == jobs) {
                Fail(std::string("printing ") + what + " failed: " + Why());
                return false;
            }
            const auto& job = velmora::platform::PrintStandIn::Jobs().back();
            std::string pages;
            for (const auto& page : job.pages) pages += " " + page.picture.string();
            Report(std::string("printed ") + what + " on " + std::to_string(job.pages.size()) + " " +
                   (landscape ? "landscape" : "portrait") + " page(s):" + pages);
            return true;
        }
        case Kind::Screenshot: {
            // Comes before the dump counter is read, since the counter's value after the call
            // numbers the file: a count of 4 gives Screenshot4.png.
            task->ScreenShot();
            KVRCore* core = GetCore();
            const uint32_t dumps = core && core->GetRenderKernel() ? core->GetRenderKernel()->GetScreenDumps() : 0;
            auto screen = Screen();
            const std::filesystem::path folder = DocumentsFolder("Screenshots");
            if (!screen || folder.empty()) {
                Fail("screenshot: there is no display to take it from");
                return false;
            }
            // The result of creating the folder is not looked at, because a folder that is really
            // missing makes the write below fail, and that failure is reported with its message.
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            const std::filesystem::path file = folder / ("Screenshot" + std::to_string(dumps) + ".png");
            auto written = velmora::platform::WritePng(file, screen->GetWidth(), screen->GetHeight(),
                                                       reinterpret_cast<const uint32_t*>(screen->GetPtr()));
            if (!written.ok()) {
                Fail("screenshot: " + file.string() + " could not be written: " + written.message);
                return false;
            }
            Report("screenshot " + std::to_string(dumps) + " taken: " + file.string());
            return true;
        }
        case Kind::Dialog: {
            // One object serves every dialog step. The order around the message box is fixed: Keep
            // saves the frame and sets the hook, the box blocks until it is answered, and Release
            // removes the hook again.
            static DialogScreen dialogs;
            const Pyx::Size kept = dialogs.Keep();
            const int answer = velmora::platform::MessageBox(Pyx::Utf8ToUtf16(step.args[0]), u"velmora", 0);
            dialogs.Release();
            const Pyx::String id = KVRGUID::CreateGUID();
            Report("dialog \"" + step.args[0] + "\" shown over the kept frame (" + std::to_string(kept.width) + "x" +
                   std::to_string(kept.height) + ", the window painted from it " + std::to_string(dialogs.Painted()) +
                   " time(s)), answer " + std::to_string(answer) + ", dialog id " +
                   Pyx::Utf16ToUtf8(id.View()));
            return true;
        }
        case Kind::UploadVideo: {
            const std::filesystem::path file = DocumentsFolder("Videos") / Pyx::Utf16ToUtf8(step.file);
            // Cleared before the request is sent. The event is sent for immediate handling, so an
            // answer that came during the send would be wiped if this were done afterwards.
            videoAnswered_ = false;
            videoAnswer_.clear();
            KVRAppMsgUploadVideoRequest request(P(file.string()), task->GetLoginUsername(),
                                                Pyx::String(std::u16string(task->GetLoginPassword().View()).c_str()), P(step.args[1]),
                                                PString(u"home"), P(step.args[1]));
            // The event system is given the address of this record, and being static it stays
            // valid after the step has returned.
            static const Pyx::SendInfo info(__FILE__, __LINE__);
            Pyx::EventSystem::GetSingleton()->SendEvent(request, Pyx::EventScheduleImmediate, &info, nullptr, nullptr);
            // The step is finished once the request is out. Whether the upload worked is found out
            // by the step that waits for the video service's answer.
            Report("asked to upload the video " + file.string());
            return true;
        }
        case Kind::Slideshow: {
            auto name = [](KVRSlide* slide) { return slide ? Text(slide->GetFileName()) : std::string("(none)"); };
            // The first call only sets up the show and returns false, and later calls move it on.
            // waitStarted_ tells them apart, so it is set here although the step does not use
            // Wait.
            if (!waitStarted_) {
                waitStarted_ = true;
                waited_ = 0.0;
                KVRCore* core = GetCore();
                KVRResourceManager* resources = core ? core->GetResourceManager() : nullptr;
                Pyx::ResourceDatabase* slides = resources ? resources->GetDatabase(PString(u"Slides"), true) : nullptr;
                if (!slides) {
                    Fail("slideshow: the program has no resource manager");
                    return false;
                }
                // A show left over from before is ended properly before its object is replaced.
                if (slideshow_) slideshow_->Done();
                slideshow_ = std::make_unique<KVRSlideshow>();
                if (!slideshow_->Init() || !slideshow_->Play()) {
                    Fail("slideshow: no slide to play in " + Shown(P(Pyx::Utf16ToUtf8(slides->GetFolder()))));
                    return false;
                }
                std::string list;
                for (uint32_t i = 0; i < slideshow_->GetSlideCount(); ++i)
                    list += (i ? ", " : "") + name(slideshow_->GetPlayListSlide(i));
                // Remembers the index of the slide last reported, counted from 0. Reports add 1,
                // so index 0 appears as slide 1.
                slideShown_ = slideshow_->GetSlideIndex();
                Report("slideshow of " + std::to_string(slideshow_->GetSlideCount()) + " slides from " +
                       Shown(P(Pyx::Utf16ToUtf8(slides->GetFolder()))) + ": " + list + "; slide " +
                       std::to_string(slideShown_ + 1) + " (" + name(slideshow_->GetCurrentSlide()) + ") at 0.00 s");
                return false;
            }
            waited_ += seconds > 0.0f ? seconds : 0.0f;
            const bool playing = slideshow_->Update(seconds);
            // Reports a slide only when the index has changed since the last report, so a slide
            // that stays for many frames gives one line. The time is the sum of the frame times
            // since the start, written to hundredths of a second.
            if (slideshow_->GetSlideIndex() != slideShown_ && slideshow_->GetCurrentSlide()) {
                slideShown_ = slideshow_->GetSlideIndex();
                char at[32];
                std::snprintf(at, sizeof at, "%.2f", waited_);
                Report("slide " + std::to_string(slideShown_ + 1) + " (" + name(slideshow_->GetCurrentSlide()) +
                       ") at " + at + " s");
            }
            // The show is over when Update says so or when the step's time is used up, and both
            // are a success. With a limit of 10 s and a show still playing at 10.02 the report
            // says "stopped at 10.02 s"; a show that ran out by itself is reported as "ended".
            if (playing && waited_ < step.seconds) return false;
            char at[32];
            std::snprintf(at, sizeof at, "%.2f", waited_);
            Report(std::string("slideshow ") + (playing ? "stopped" : "ended") + " at " + at + " s");
            slideshow_->Done();
            slideshow_.reset();
            return true;
        }
        case Kind::UnitTests: {
            // A repeated step drops the tests of the previous run first, and the manager goes
            // before the libraries are closed, in the same order as in the destructor.
            unitTests_.reset();
            for (void* library : testPlugins_) dlclose(library);
            testPlugins_.clear();
            unitTests_ = std::make_unique<KVRUnitTestManager>();
            std::size_t plugins = 0;
            // The option may be given several times, and each value is one folder to search.
            // Without an operating-system object the list is empty, and the step runs no tests
            // without failing.
            const auto folders = task->GetOS() ? task->GetOS()->GetOptions().GetAll(u"PluginDir")
                                               : std::vector<std::u16string>();
            for (std::u16string folder : folders) {
                std::erase(folder, u'"');
                // A relative folder lies in the application folder (the current folder
                // may be a home's).
                std::filesystem::path path = velmora::platform::OsPath(folder);
                if (path.is_relative())
                    path = velmora::platform::OsPath(KVRTask::GetApplicationFolderPath().View()) / path;
                // With the error code the iterator of a folder that cannot be opened is simply an
                // end iterator, so that folder is skipped and no exception is thrown.
                std::error_code error;
                for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                    if (entry.path().extension() != ".so") continue;
                    // A test plug-in stays mapped once loaded (its tests' texts live in it
                    // until the program ends).
                    void* library = dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
                    if (!library) continue;
                    using Register = int (*)(KVRUnitTestManager*);
                    auto add = reinterpret_cast<Register>(dlsym(library, "KVRRegisterUnitTests"));
                    // A library without the registration function is no test plug-in. It is closed
                    // at once and not counted, while the handles of the others are kept so that
                    // each can be closed later.
                    if (!add) {
                        dlclose(library);
                        continue;
                    }
                    add(unitTests_.get());
                    ++plugins;
                    testPlugins_.push_back(library);
                }
            }
            const uint32_t tests = unitTests_->GetTestCount();
            // The step succeeds whatever the tests find; their outcome is in the log file, and the
            // report gives only the numbers of tests and plug-ins.
            unitTests_->ExecuteAllTests();
            Report("ran " + std::to_string(tests) + " unit test(s) of " + std::to_string(plugins) +
                   " test plug-in(s); their log is " + (std::filesystem::current_path() / "KVRUnitTests.txt").string());
            return true;
        }
        case Kind::WaitVideo: {
            if (!Wait(step, seconds, videoAnswered_, "answer of the video service")) return false;
            // Any answer other than this success key fails the step. The answer is itself a text
            // key, so the failure shows both its wording for the user and the key.
            if (videoAnswer_ != "APP_NOTIF_VIDEO_UPLOAD_SUCCESS") {
                Fail("the video upload failed: " + UserText(Pyx::Utf8ToUtf16(videoAnswer_)) + " (" + videoAnswer_ + ")");
                return false;
            }
            Report("the video is uploaded");
            return true;
        }
        default:
            return false;
    }
}

// Ends the session for good: Update runs no further step once the state is Failed, and the program
// is asked to quit. Callers still have to return after it, because it does not leave their
// function.
void InterfaceTask::Fail(const std::string& why) {
    state_ = State::Failed;
    const SessionStep* step = session_ && step_ < session_->steps.size() ? &session_->steps[step_] : nullptr;
    failure_ = (step && step->line ? "line " + std::to_string(step->line) + ": " : std::string()) + why;
    Report("session failed: " + failure_);
    if (KVRTask* task = GetTask()) task->Quit();
}

void InterfaceTask::Report(const std::string& line) {
    // The text is passed as an argument and not as the format, so a percent sign in a file name or
    // a message is printed as it stands.
    Log()->OutputString(Pyx::LogClient::LevelDiag, u"%hs", line.c_str());
    if (reporter_) reporter_(line);
}

}  // namespace velmora::ui
