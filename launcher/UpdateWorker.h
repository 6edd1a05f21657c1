// The update worker: the launcher's background run that fetches the update
// manifest of the installed main program, updates the launcher itself, runs a
// run-once program, applies main-program patches one after the other (the
// manifest of the new version fetched after each), resets the asset database
// when the manifest asks, and enables START at the end.
//
// Start runs the worker on its own thread (at most one at a time). Every exit
// of the run leaves it not running; RequestStop asks it to stop at its next
// look (after a download, a question or a run-once program has ended); the
// destructor asks and joins.
//
// Exits: no manifest (404 or an empty body): status 25, START enabled. A
// manifest that cannot be fetched, saved or parsed, a web page in its place
// or one whose signature does not verify: status 32 with 31, START enabled. A
// launcher patch: handed to Fixwright and the launcher quits (quit), unless
// the launcher's folder takes no new file: then it is skipped, the run goes on
// and the administrator text (102 with 101) is the last status. A patch that
// does not download: 132. A main patch that cannot be handed over or changes
// nothing: 18, START disabled. Fixwright is watched as a process: when it is
// killed, or exits without its finished message (0x50B) arriving within
// `patcherGrace` of its exit, status 18, START enabled. An executable entry without a checksum is never fetched or
// run. Anything thrown inside the run: START enabled. A patch of the launcher's folder that
// Fixwright left unfinished is finished at the start; a journal of it that cannot be used is
// set aside, the user is told to check the installation, and the run goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "launcher/LauncherDocument.h"

namespace velmora::launcher {

class UpdateWorker {
public:
    struct Services {
        std::u16string launcherVersion;          // the launcher's own file version
        std::function<void()> resetDatabase;     // null: nothing to reset
        std::function<void()> sendErrorReport;   // crash-dump upload check; null: none
        std::function<void()> quit;              // the launcher ends for its own update
        std::chrono::milliseconds poll{50};      // the look at Fixwright's finished flag
        std::chrono::milliseconds patcherGrace{5000};
        // Sees the Fixwright process the run has just started (tests); may be null.
        std::function<void(const platform::Process&)> patcherStarted;
    };

    UpdateWorker(LauncherDocument& document, Services services);
    ~UpdateWorker();
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // False when a run is still going.
    bool Start();
    void RequestStop();
    bool running() const { return running_; }
    // Waits for the run's thread to end.
    void Join();

private:
    void Run();
    void ThreadFunction();
    bool IsStopRequested() const { return stop_; }
    // 0: the passes go on; otherwise how the run ends.
    enum class PassEnd { Again, Done, Stopped, Ended };
    PassEnd Pass(bool first);
    PassEnd RunOnceProgram();
    PassEnd MainPatch();
    void Finish();
    // Finishes a patch of the launcher's folder that Fixwright left unfinished
    // (killed, power lost); true when the patch is now in place.
    bool FinishInterruptedPatch();

    LauncherDocument& doc_;
    Services services_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    bool launcherPatchSkipped_ = false;
    std::thread thread_;
};

}  // namespace velmora::launcher
