// The user interface's stand-in: the engine task "Interface".
//
// The program makes one InterfaceTask (it joins the task manager like every engine
// task, as a background task that never keeps the loop alive) before its task loop
// runs; the main task pumps it during start-up and the loop updates it every frame.
// When the main task sends StartUserInterfaceInit, the stand-in reports itself loaded
// (KVRTask::SetUserInterfaceLoaded, which ends the start-up watchdog). Once the main
// task is initialised it loads the home named on the command line ("-Load=<path>", as
// written) and then plays its session (InterfaceSession.h), one step at a time, each
// step through the program's own interfaces:
//   insert, wait-download      KVRTask::InsertComponent, dropped where the session says
//                              through the dragging interface; the wait ends on
//                              ComponentDownloadCompleted for the inserted crate
//   new, load, merge, save     the home manager (plain names in the homes folder; merge
//                              adds the rooms of a room file through KVRTask::MergeRoom)
//   undo, redo                 the core's undo manager
//   tool, select, delete, flip, group, level, display, dialog-mode, screenshot,
//   minimise, login, ask       the main task's commands and queries
//   options, get-option, set-option
//                              the options provider through the service provider manager
//   print                      KVRPrinter (pages end as PNG files of the print stand-in)
//   slideshow                  KVRSlideshow over the "Slides" resource database, played on
//                              the frame clock for the step's seconds; each slide change
//                              is reported with its time
//   dialog                     a message box over the screen the GDI dialog utility kept
//   share-upload, share-fetch  the home manager's home sharing
//   upload-video, wait-video   UploadVideoRequest to the message handler; the wait ends on
//                              UploadVideoResponse
//   unit-tests                 every plug-in library of the plug-in folders that exports
//                              KVRRegisterUnitTests registers its tests with a unit-test
//                              manager, which runs them all ("KVRUnitTests.txt")
//   wait, quit                 frames pass; KVRTask::Quit
// A failing step ends the session as Failed (its line and the reason in words, with the
// cause the log names) and quits the program, so a headless run always ends. It also
// acts on KVRLinkOpened (a product code inserts the component, a home code loads a
// shared home kept in the home-share folder) and reports restart requests.
//
// FromOptions reads the session named by the engine option "-Session=<path>" (absent:
// no session). What happens is reported line by line to the reporter (standard output
// unless replaced) and the "Interface" log channel. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/Interface/InterfaceMessages.h"
#include "standins/Interface/InterfaceSession.h"
#include "standins/PyxCore/PyxTask.h"

class KVRSlideshow;
class KVRUnitTestManager;
namespace Pyx {
class EventMsgBase;
class Options;
}  // namespace Pyx

namespace velmora::ui {

class InterfaceInput;

class InterfaceTask : public Pyx::Task {
public:
    enum class State { Waiting, Playing, Succeeded, Failed };

    explicit InterfaceTask(std::optional<Session> session = std::nullopt, std::u16string homeFile = u"");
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
    void OnEvent(const Pyx::PString& name, Pyx::EventMsgBase* payload);

private:
    // One step; true when it is finished (the session moves on).
    bool Run(const SessionStep& step, float seconds);
    bool RunHome(const SessionStep& step);
    bool RunCommand(const SessionStep& step);
    bool RunService(const SessionStep& step, float seconds);
    bool Wait(const SessionStep& step, float seconds, bool done, const std::string& what);
    void OnLinkOpened(Pyx::EventMsgBase* payload);
    void Fail(const std::string& why);
    // Why the newest notification of the core was sent, in words, with the cause the log
    // names.
    std::string Why() const;
    void Report(const std::string& line);

    std::optional<Session> session_;
    // The test plug-ins stay loaded while the manager holds their tests.
    std::vector<void*> testPlugins_;
    std::unique_ptr<KVRUnitTestManager> unitTests_;
    std::unique_ptr<KVRSlideshow> slideshow_;
    uint32_t slideShown_ = 0;
    std::u16string homeFile_;
    bool homeFileDone_ = false;
    LogWatch logWatch_;
    std::size_t notesBefore_ = 0;
    std::string shareCode_;
    bool shareUploaded_ = false;
    bool videoAnswered_ = false;
    std::string videoAnswer_;
    std::function<void(const std::string&)> reporter_;
    std::unique_ptr<InterfaceInput> input_;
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
    // A loaded home missed assets or files: the user agreed to their download, which
    // `wait-download` awaits until the home is complete.
    bool awaitingHome_ = false;
    // A component slot that holds a crate: `wait-download` awaits the component in it.
    Pyx::PString slotOwner_{u""};
    Pyx::PString slot_{u""};
    double waited_ = 0.0;
    bool waitStarted_ = false;
    // A wait reports how long it has waited every kProgressSeconds.
    static constexpr double kProgressSeconds = 5.0;
    double nextProgress_ = kProgressSeconds;
};

}  // namespace velmora::ui
