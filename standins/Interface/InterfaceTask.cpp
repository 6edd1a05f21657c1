#include "standins/Interface/InterfaceTask.h"

#include <cstdio>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRHomeManager.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/PathText.h"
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
    static Pyx::LogClient* client = [] {
        Pyx::LogClient* c = Pyx::Log::GetClient(u"Interface");
        c->SetThreshold(Pyx::LogClient::LevelDiag);
        return c;
    }();
    return client;
}

template <void (InterfaceTask::*Member)(const PString&, Pyx::EventMsgBase*)>
Pyx::EventCallBackExternal Callback(InterfaceTask* self) {
    return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<InterfaceTask>(PString(u"InterfaceTask"), self, Member));
}

std::string Text(const PString& text) { return text.IsNull() ? std::string() : Pyx::Utf16ToUtf8(text.View()); }

KVRDraggingInterface* DraggingInterface() {
    KVRCore* core = GetCore();
    KVRBehaviorCoordinator* behaviors = core ? core->GetBehaviorCoordinator() : nullptr;
    if (!behaviors) return nullptr;
    return dynamic_cast<KVRDraggingInterface*>(behaviors->GetManager(KVRDraggingInterface::Name));
}

// The newest notification of the core, which says why a command refused.
std::string LastNotification() {
    KVRCore* core = GetCore();
    if (!core) return "no home-model core";
    auto notes = core->GetNotifications();
    return notes.empty() ? "no notification" : Pyx::Utf16ToUtf8(notes.back().key);
}

}  // namespace

InterfaceTask::InterfaceTask(std::optional<Session> session)
    : Pyx::Task(PString(u"Interface"), 1.0f, true), session_(std::move(session)) {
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
}

InterfaceTask::~InterfaceTask() {
    if (auto* events = Pyx::EventSystem::singleton) {
        events->RevokeInterest(KVRAppMsg::StartUserInterfaceInit, Callback<&InterfaceTask::OnStartUserInterfaceInit>(this));
        events->RevokeInterest(KVRAppMsg::ComponentDownloadCompleted,
                               Callback<&InterfaceTask::OnComponentDownloadCompleted>(this));
    }
}

std::unique_ptr<InterfaceTask> InterfaceTask::FromOptions(const Pyx::Options& options, std::string& error) {
    std::u16string path;
    if (!options.Get(u"Session", path, u"") || path.empty()) return std::make_unique<InterfaceTask>();
    SessionReadResult read = ReadSessionFile(Pyx::Utf16ToUtf8(path));
    if (!read.session) {
        error = Pyx::Utf16ToUtf8(path) + (read.error.line ? ":" + std::to_string(read.error.line) : std::string()) +
                ": " + read.error.message;
        return nullptr;
    }
    return std::make_unique<InterfaceTask>(std::move(read.session));
}

void InterfaceTask::OnStartUserInterfaceInit(const PString&, Pyx::EventMsgBase*) {
    if (loaded_) return;
    loaded_ = true;
    if (KVRTask* task = GetTask()) task->SetUserInterfaceLoaded();
    Report("user interface loaded");
}

void InterfaceTask::OnComponentDownloadCompleted(const PString&, Pyx::EventMsgBase* payload) {
    if (!awaitingDownload_ || !payload || payload->GetName() != KVRAppMsg::ComponentDownloadCompleted) return;
    auto* done = static_cast<KVRAppMsgComponentDownloadCompleted*>(payload);
    if (done->localUniqueId == insertedId_ || done->assetId == insertedComponent_) downloadCompleted_ = true;
}

Pyx::Task::UpdateCode InterfaceTask::Update(float seconds) {
    if (!session_ || state_ == State::Succeeded || state_ == State::Failed) return UpdateContinue;
    KVRTask* task = GetTask();
    if (!loaded_ || !task || !task->IsInitialized()) return UpdateContinue;
    if (state_ == State::Waiting) {
        state_ = State::Playing;
        Report("playing a session of " + std::to_string(session_->steps.size()) + " steps");
    }
    if (step_ >= session_->steps.size()) {
        state_ = State::Succeeded;
        Report("session finished");
        return UpdateContinue;
    }
    const SessionStep& step = session_->steps[step_];
    if (Run(step, seconds) && state_ == State::Playing) {
        ++step_;
        if (step.kind == SessionStep::Kind::Quit) {
            state_ = State::Succeeded;
            return UpdateDone;
        }
    }
    return UpdateContinue;
}

bool InterfaceTask::Run(const SessionStep& step, float seconds) {
    KVRTask* task = GetTask();
    switch (step.kind) {
        case SessionStep::Kind::Insert: {
            KVRDraggingInterface* dragging = DraggingInterface();
            if (!dragging) {
                Fail("insert: the home model has no dragging interface");
                return false;
            }
            task->InsertComponent(step.component, false, false, step.componentType, step.room,
                                  Pyx::Vector3{step.position[0], step.position[1], step.position[2]},
                                  PString(std::u16string_view(step.name)), false, 0.0);
            KVRObject* object = dragging->GetCarriedObject();
            if (!object) {
                Fail("insert " + std::to_string(step.component) + " refused: " + LastNotification());
                return false;
            }
            insertedId_ = object->GetLocalUniqueID();
            insertedComponent_ = step.component;
            awaitingDownload_ = KVRDynamicCast<KVRCrate>(object) != nullptr;
            downloadCompleted_ = false;
            waited_ = 0.0;
            nextProgress_ = kProgressSeconds;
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
        case SessionStep::Kind::WaitDownload:
            if (!awaitingDownload_ || downloadCompleted_) {
                if (awaitingDownload_) Report("download of component " + std::to_string(insertedComponent_) + " completed");
                awaitingDownload_ = false;
                return true;
            }
            waited_ += seconds > 0.0f ? seconds : 0.0f;
            if (waited_ >= nextProgress_) {
                Report("waiting for the download of component " + std::to_string(insertedComponent_) + " (" +
                       std::to_string(static_cast<long>(waited_)) + " s)");
                nextProgress_ += kProgressSeconds;
            }
            if (waited_ > step.seconds) {
                Fail("no download of component " + std::to_string(insertedComponent_) + " completed within " +
                     std::to_string(static_cast<long>(step.seconds)) + " s");
            }
            return false;
        case SessionStep::Kind::Save: {
            KVRHomeManager* manager = task->GetHomeManager();
            if (!manager) {
                Fail("save: there is no home manager");
                return false;
            }
            // The session names a plain file; it always lands in the homes folder.
            const PString& homes = KVRTask::GetFolder(FolderHomes);
            if (homes.IsNull()) {
                Fail("save: the program has no homes folder");
                return false;
            }
            const PString path(std::u16string_view(std::u16string(homes.View()) + step.file));
            const int32_t result = manager->SaveHome(path, false);
            if (result != 0) {
                Fail("save to " + Text(path) + " failed (result " + std::to_string(result) + ", " + LastNotification() +
                     ")");
                return false;
            }
            Report("saved the home to " + velmora::platform::OsPath(path.View()).string());
            return true;
        }
        case SessionStep::Kind::Quit:
            Report("quitting");
            task->Quit();
            return true;
    }
    return false;
}

void InterfaceTask::Fail(const std::string& why) {
    state_ = State::Failed;
    failure_ = why;
    Report("session failed: " + why);
    if (KVRTask* task = GetTask()) task->Quit();
}

void InterfaceTask::Report(const std::string& line) {
    Log()->OutputString(Pyx::LogClient::LevelDiag, u"%hs", line.c_str());
    if (reporter_) reporter_(line);
}

}  // namespace velmora::ui
