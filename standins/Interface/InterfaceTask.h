// The user interface's stand-in: the engine task "Interface".
//
// The program makes one InterfaceTask (it joins the task manager like every engine
// task, as a background task that never keeps the loop alive) before its task loop runs; the main task pumps it during start-up and the loop
// updates it every frame. When the main task sends StartUserInterfaceInit, the
// stand-in reports itself loaded (KVRTask::SetUserInterfaceLoaded, which ends the
// start-up watchdog). With a session (InterfaceSession.h) it then plays the session's
// steps, one step at a time, once the main task is initialised: inserts go through
// KVRTask::InsertComponent and are dropped where the session says through the
// dragging interface; a wait reports its progress every 5 s and ends on
// KVRAppMsg::ComponentDownloadCompleted for the inserted crate (or its component), or
// fails after its time; saves go through the home manager into the homes folder (the
// session names a plain file); quit calls KVRTask::Quit. A failing step ends the
// session as Failed and quits the program, so a headless run always ends.
//
// FromOptions reads the session named by the engine option "-Session=<path>" (absent:
// no session, the stand-in only reports loaded). What happens is reported line by line
// to the reporter (standard output unless replaced) and the "Interface" log channel.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/Interface/InterfaceSession.h"
#include "standins/PyxCore/PyxTask.h"

namespace Pyx {
class EventMsgBase;
class Options;
}  // namespace Pyx

namespace velmora::ui {

class InterfaceTask : public Pyx::Task {
public:
    enum class State { Waiting, Playing, Succeeded, Failed };

    explicit InterfaceTask(std::optional<Session> session = std::nullopt);
    ~InterfaceTask() override;

    // The task for the program's options: with "-Session=<path>" the session of that
    // file. A file that cannot be read gives null and the reason in `error`.
    static std::unique_ptr<InterfaceTask> FromOptions(const Pyx::Options& options, std::string& error);

    Pyx::Task::UpdateCode Update(float seconds) override;

    bool IsLoaded() const { return loaded_; }
    // Waiting until loaded and the main task is initialised (or without a session).
    State GetState() const { return state_; }
    const std::string& GetFailure() const { return failure_; }
    std::size_t GetStepIndex() const { return step_; }
    void SetReporter(std::function<void(const std::string&)> reporter) { reporter_ = std::move(reporter); }

    void OnStartUserInterfaceInit(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnComponentDownloadCompleted(const Pyx::PString& name, Pyx::EventMsgBase* payload);

private:
    // One step; true when it is finished (the session moves on).
    bool Run(const SessionStep& step, float seconds);
    void Fail(const std::string& why);
    void Report(const std::string& line);

    std::optional<Session> session_;
    std::function<void(const std::string&)> reporter_;
    bool loaded_ = false;
    State state_ = State::Waiting;
    std::string failure_;
    std::size_t step_ = 0;
    // The last insertion: its object id and component, whether it is a crate whose
    // download is awaited, and whether the download completed.
    Pyx::PString insertedId_{u""};
    int32_t insertedComponent_ = 0;
    bool awaitingDownload_ = false;
    bool downloadCompleted_ = false;
    double waited_ = 0.0;
    // A wait reports how long it has waited every kProgressSeconds.
    static constexpr double kProgressSeconds = 5.0;
    double nextProgress_ = kProgressSeconds;
};

}  // namespace velmora::ui
