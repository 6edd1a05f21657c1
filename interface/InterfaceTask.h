// The user interface's stand-in: the engine task "Interface", and the session player.
//
// The program makes one InterfaceTask (it joins the task manager like every engine
// task, as a background task that never keeps the loop alive) before its task loop
// runs; the main task pumps it during start-up and the loop updates it every frame.
// When the main task sends StartUserInterfaceInit, the stand-in reports itself loaded
// (KVRTask::SetUserInterfaceLoaded, which ends the start-up watchdog). Once the main
// task is initialised it tells what a run that did not end properly kept and offers it
// (on a display, in a box), then loads the home named on the command line ("-Load=<path>",
// as written; not when the user opened what the last run kept, which it would replace), and
// then plays its session (InterfaceSession.h), one step a frame, each step
// through its verb's function (InterfaceVerbs.h) until the step is done. A failing step
// ends the session as Failed (its line and the reason in words, with the cause the log
// names, and where unsaved changes stand); off-screen it quits the program, so a headless
// run always ends, and on a display the window stays so that the user can save. It also acts on
// KVRLinkOpened (a product code inserts the component, a home code loads a shared home
// kept in the home-share folder, after the question of InterfaceUnsaved.h), reports restart requests, print-job statuses and the
// program's level notices, and notes a request to hide the persistent message. Once the
// program runs it takes the window's input and decides whether a close ends the program
// (InterfaceInput.h). It notes the home the run works on (its file, or none for a home in
// no file of the user's) in "WorkingHome.txt" of the user's configuration folder, so that
// the start after a run that did not end properly names it.
//
// FromOptions reads the session named by the engine option "-Session=<path>" (absent:
// no session). What happens is reported line by line to the reporter (standard output
// unless replaced) and the "Interface" log channel. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KVR/KVRUserInterface.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "interface/InterfaceMessages.h"
#include "interface/InterfacePlayer.h"
#include "interface/InterfaceSession.h"
#include "standins/PyxCore/PyxTask.h"

namespace Pyx {
class EventMsgBase;
class Options;
}  // namespace Pyx

namespace velmora::ui {

class InterfaceInput;
class InterfaceLoading;

class InterfaceTask : public Pyx::Task, public KVRUserInterface, private Player {
public:
    // Interrupted: the program was told to end (by the user, the desktop or a signal) before
    // the session did; the program then ends as it was told, which is no failure of its own.
    enum class State { Waiting, Playing, Succeeded, Failed, Interrupted };

    explicit InterfaceTask(std::optional<Session> session = std::nullopt, std::u16string homeFile = u"");
    ~InterfaceTask() override;

    // The task for the program's options: with "-Session=<path>" the session of that
    // file. A file that cannot be read gives null and the reason in `error`.
    static std::unique_ptr<InterfaceTask> FromOptions(const Pyx::Options& options, std::string& error);
    // The same as the main program's loader of its user interface.
    static std::unique_ptr<KVRUserInterface> Load(const Pyx::Options& options, std::string& error) {
        return FromOptions(options, error);
    }

    Pyx::Task::UpdateCode Update(float seconds) override;

    bool IsLoaded() const { return loaded_; }
    // Waiting until loaded and the main task is initialised (or without a session).
    State GetState() const { return state_; }
    bool Failed() const override { return state_ == State::Failed; }
    const std::string& GetFailure() const { return failure_; }
    std::size_t GetStepIndex() const { return step_; }
    void SetReporter(std::function<void(const std::string&)> reporter) { reporter_ = std::move(reporter); }

    void OnStartUserInterfaceInit(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnComponentDownloadCompleted(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    void OnEvent(const Pyx::PString& name, Pyx::EventMsgBase* payload);

private:
    void LoadCommandLineHome();
    // After a run that did not end properly: tells what it kept and the home it worked on,
    // and offers to open what it kept.
    void OfferWhatTheLastRunKept();
    bool offerDone_ = false;
    // The home the user opened from that offer (empty: none), which the home of the command
    // line does not replace.
    std::u16string keptOpened_;
    // Notes the home the run works on, for the start after a run that does not end properly.
    void NoteWorkingHome();
    std::optional<std::u16string> workingNoted_;
    void OnLinkOpened(Pyx::EventMsgBase* payload);
    // Tells what became of the downloads whose crates went (deleted or undone) since the
    // last frame, once the download manager has had the requests withdrawn.
    void ReportWithdrawnDownloads();
    // Tells the lines the waits on the web service noted since the last time (a wait that
    // showed, was stopped or given up), oldest first.
    void ReportWebWaits();
    // Tells `line`, after whatever the waits on the web service noted before it: a request
    // that gives up at its limit notes so when the step that waited for it ends, and the
    // step's line comes after it.
    void Report(const std::string& line) override;
    StepResult Fail(const std::string& why) override;
    // Tells `line` (with where unsaved changes stand) and ends the program off-screen; on a
    // display the window stays for the user.
    void EndFailedSession(const std::string& line);
    std::string WhySince(const Marks& since, const std::string& known = {}) const override;
    bool ErrorNoted() const override;
    bool NotedSince(const Marks& since, std::u16string_view key) const override;
    Marks Mark() const override;
    Marks StepMarks() const override { return stepMarks_; }
    std::string StartUpCause() const override { return logWatch_.CauseBetween(0, playMarks_.log); }

    std::optional<Session> session_;
    std::u16string homeFile_;
    bool homeFileDone_ = false;
    LogWatch logWatch_;
    // The core's notifications and the log when the step began: Why and ErrorNoted look at
    // newer ones.
    Marks stepMarks_;
    // When the session began playing.
    Marks playMarks_;
    std::function<void(const std::string&)> reporter_;
    // The user interface's input (InterfaceInput.h), from the first frame the program runs.
    std::unique_ptr<InterfaceInput> input_;
    // What shows while a home loads (InterfaceLoading.h), from before the first load.
    std::unique_ptr<InterfaceLoading> loading_;
    bool loaded_ = false;
    struct Withdrawn {
        Pyx::PString objectId;
        int32_t assetId;
        int32_t assetClass;
    };
    std::vector<Withdrawn> withdrawn_;
    // The objects whose downloads waited in the download manager's queue, and those of the
    // download that ran, as the frame began (before its step and the events after it).
    std::vector<Pyx::PString> waitingDownloads_, runningDownloads_;
    State state_ = State::Waiting;
    std::string failure_;
    std::size_t step_ = 0;
};

}  // namespace velmora::ui
