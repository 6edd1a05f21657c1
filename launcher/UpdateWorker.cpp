/*
 * Runs the update check on a background thread as a series of passes, each loading the manifest
 * for one installed version. A pass deals with the launcher's own patch first, then a run-once
 * program, then one main patch, and its PassEnd tells ThreadFunction whether to go round again,
 * finish or leave. The stop flag is only looked at between steps and while waiting for the
 * patcher, so a stop takes effect at the next look. Status texts and the START button go through
 * the shared LauncherDocument, which must outlive the worker.
 */
#include "launcher/UpdateWorker.h"

#include <unistd.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"
#include "platform/FileOps.h"
#include "platform/Registry.h"
#include "standins/PATCHW32/PatchJournal.h"

namespace velmora::launcher {

namespace {

// The document may have no log; the line is then dropped.
void Log(LauncherDocument& doc, const std::u16string& line) {
    if (doc.log()) doc.log()->Write(line + u"\n");
}

// Upper-case without leading zeros: 0x00AB gives "AB". A 32-bit value needs at most 8 digits, so
// the buffer is large enough.
std::u16string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return Pyx::W(text);
}

void DeleteLocal(LauncherDocument& doc, const std::u16string& file) {
    ::unlink(Pyx::N(file).c_str());
    Log(doc, u"ThreadFunction: File deleted: " + file);
}

}  // namespace

UpdateWorker::UpdateWorker(LauncherDocument& document, Services services)
    : doc_(document), services_(std::move(services)) {}

// The thread uses this object, and destroying a std::thread that is still joinable ends the
// process, so the run has to be over before the members go.
UpdateWorker::~UpdateWorker() {
    RequestStop();
    Join();
}

bool UpdateWorker::Start() {
    if (running_) return false;
    // A finished run leaves its thread joinable until someone joins it, and assigning over a
    // joinable std::thread terminates the process.
    Join();
    stop_ = false;
    // Set before the thread exists, so running() is already true when Start returns, even if the
    // thread has not been scheduled yet.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void UpdateWorker::RequestStop() { stop_ = true; }

void UpdateWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

void UpdateWorker::Run() {
    // An exception that left the thread's function would terminate the whole launcher.
    try {
        ThreadFunction();
    } catch (...) {
        // Whatever went wrong, the installed program can still be started.
        doc_.EnableStart();
        if (doc_.hasCredentials()) doc_.StartMainProgram();
    }
    // Reached after a normal end and after a caught exception alike, so a later Start is not
    // refused.
    running_ = false;
}

// Called only for a run that ended as Done. The administrator text is posted here, after the
// passes, so that their own status texts do not replace it.
void UpdateWorker::Finish() {
    if (launcherPatchSkipped_) doc_.PostStatus(str::AdminNeededMore, str::AdminNeeded);
    doc_.EnableStart();
    if (doc_.hasCredentials()) doc_.StartMainProgram();
}

// True makes ThreadFunction choose the manifest again, because the version on disk may have moved
// on since the document was set up. A patch that was undone gives false, and the manifest already
// chosen is kept.
bool UpdateWorker::FinishInterruptedPatch() {
    patchlib::Recovery r = patchlib::RecoverInterruptedPatch(doc_.services().settings.appFolder);
    if (!r.found) return false;
    if (r.setAside) {
        // Its record cannot be trusted: the folder is left as it is and the user checks it.
        Log(doc_, u"ThreadFunction:An interrupted patch left a record that cannot be used; it was set aside as " +
                      Pyx::W(patchlib::kSetAsideName));
        if (doc_.services().showMessage)
            doc_.services().showMessage(patchlib::kSetAsideNotice);
        return false;
    }
    Log(doc_, std::u16string(u"ThreadFunction:An interrupted patch was found and ") +
                  (!r.done ? u"could not be finished" : r.applied ? u"finished" : u"undone"));
    return r.applied;
}

void UpdateWorker::ThreadFunction() {
    // The skip holds for all passes of one run; a new run tests the folder again.
    launcherPatchSkipped_ = false;
    if (IsStopRequested()) return;
    // A patch an earlier run could not finish is finished before the version is read.
    if (FinishInterruptedPatch()) doc_.SetManifestFor(u"KVRLauncher_", doc_.MainVersionOnDisk());
    Log(doc_, u"ThreadFunction:Started  checking for updates");
    if (!doc_.OpenInternetSession()) return;
    Log(doc_, u"ThreadFunction:Internet session created");
    // The first pass uses the manifest address the document already holds; later passes build it
    // from the version now on disk.
    bool first = true;
    for (;;) {
        PassEnd end = Pass(first);
        first = false;
        // Again comes only after a main patch has changed the version on disk, so a patch without
        // effect cannot keep this loop going. Stopped and Ended return without Finish, which means
        // any status or START change they need has been made before.
        if (end == PassEnd::Again) continue;
        if (end == PassEnd::Done) Finish();
        return;
    }
}

UpdateWorker::PassEnd UpdateWorker::Pass(bool first) {
    if (!first) doc_.SetManifestFor(u"velmoraLauncher_", doc_.MainVersionOnDisk());
    Log(doc_, u"ThreadFunction:KVR Version is: " + doc_.manifestVersion());
    Log(doc_, u"ThreadFunction:XML file url is: " + doc_.manifestUrl());
    switch (doc_.LoadManifest()) {
        case LauncherDocument::ManifestLoad::Failed:
            // The installed program is unchanged and can be started.
            doc_.PostStatus(str::ManifestError, str::CheckConnection);
            doc_.EnableStart();
            return PassEnd::Ended;
        case LauncherDocument::ManifestLoad::None:
            // Nothing says whether an update is waiting: the user is told the check could
            // not be made, and the installed program can still be started.
            Log(doc_, u"XML file not found");
            if (services_.sendErrorReport) services_.sendErrorReport();
            doc_.PostStatus(str::UpdateInfoMissing);
            // Done leads to Finish, which enables START; the failed load above does not go that
            // way and enables it itself.
            return PassEnd::Done;
        case LauncherDocument::ManifestLoad::Loaded: break;
    }
    Log(doc_, u"XML file loaded: " + doc_.manifestUrl());
    if (IsStopRequested()) return PassEnd::Stopped;
    doc_.ApplyManifestUrls(doc_.ManifestAddressesToApply());
    if (IsStopRequested()) return PassEnd::Stopped;

    doc_.PostStatus(str::CheckingLauncherUpdates);
    // The launcher's patch comes before everything else because applying it ends this run: the
    // launcher quits and the remaining steps are left for a later start.
    PatchInfo launcher = doc_.manifest().FindLauncherPatch(services_.launcherVersion);
    if (!launcher.name.empty() && !launcherPatchSkipped_) {
        Log(doc_, u"ThreadFunction:Launcher patch found: " + launcher.name);
        if (!platform::FolderTakesNewFile(doc_.services().settings.appFolder)) {
            // Quitting for a patch that cannot be applied would repeat on every start.
            Log(doc_, u"ThreadFunction:Launcher patch skipped, the launcher's folder is not writable");
            launcherPatchSkipped_ = true;
        } else {
            std::u16string local;
            // MayRun is asked first, so an entry it refuses is never downloaded. Either refusal
            // ends the run with the same status.
            if (!MayRun(launcher) || !doc_.DownloadPatch(launcher, local, launcher.crc32)) {
                Log(doc_, u"ThreadFunction: Error downloading patch for launcher");
                doc_.PostStatus(str::PatchDownloadError);
                return PassEnd::Ended;
            }
            Log(doc_, u"ThreadFunction:Launcher patch downloaded to file: " + local);
            // The callback lets a stop request be seen while the patch is being handed over.
            if (!doc_.ApplyLauncherPatch(local, [this] { return IsStopRequested(); })) {
                Log(doc_, u"ThreadFunction:Cannot apply patch to launcher");
                doc_.PostStatus(str::CannotUpdate);
                return PassEnd::Ended;
            }
            Log(doc_, u"ThreadFunction:Launcher patch " + local + u" applied");
            platform::RegistryStore registry = doc_.services().settings.registry;
            // The downloaded patch is not deleted in this run. Its path is stored in the
            // launcher's registry key instead, and this must happen before quit is called.
            registry.SetString(platform::RegistryRoot::CurrentUser, kLauncherKey, u"DeleteFile", local);
            if (services_.quit) services_.quit();
            return PassEnd::Ended;
        }
    }

    if (services_.sendErrorReport) services_.sendErrorReport();
    if (IsStopRequested()) return PassEnd::Stopped;
    PassEnd runOnce = RunOnceProgram();
    // RunOnceProgram gives Done for every outcome except a stop, so a run-once program that is
    // missing, refused or fails to download does not hold up the main patch.
    if (runOnce != PassEnd::Done) return runOnce;

    if (IsStopRequested()) return PassEnd::Stopped;
    doc_.PostStatus(str::CheckingUpdates);
    // Stays Done when the manifest has no main patch for this version. The database check below is
    // thus reached both when nothing was due and after a successful patch, but not after a failed
    // one.
    PassEnd main = PassEnd::Done;
    if (doc_.manifest().CountMainPatches(doc_.manifestVersion()) == 0) {
        doc_.PostStatus(str::UpToDate);
    } else {
        main = MainPatch();
        if (main != PassEnd::Again) return main;
    }
    if (IsStopRequested()) return PassEnd::Stopped;
    if (doc_.CheckClearDB()) {
        Log(doc_, u"ThreadFunction: Velmora clearing database");
        if (services_.resetDatabase) services_.resetDatabase();
    }
    return main;
}

UpdateWorker::PassEnd UpdateWorker::RunOnceProgram() {
    doc_.PostStatus(str::CheckingRunOnce);
    PatchInfo entry = doc_.manifest().FindRunOnceProgram();
    if (IsStopRequested()) return PassEnd::Stopped;
    if (entry.name.empty()) return PassEnd::Done;
    Log(doc_, u"ThreadFunction:Arbitrary exe file found: " + entry.name);
    // With true the call only asks whether this entry has been run; with false, further down, it
    // records it.
    if (doc_.RunOnceRecord(entry, true)) return PassEnd::Done;
    Log(doc_, u"ThreadFunction:Arbitrary exe was not run previously: " + entry.name);
    if (!MayRun(entry)) {
        Log(doc_, u"ThreadFunction:Arbitrary exe has no checksum and is not run: " + entry.name);
        // Nothing is recorded here or after a failed download, so a later run looks at the entry
        // again.
        return PassEnd::Done;
    }
    if (IsStopRequested()) return PassEnd::Stopped;
    doc_.PostStatus(str::DownloadingRunOnce);
    std::u16string local;
    if (!doc_.DownloadPatch(entry, local, entry.crc32)) {
        Log(doc_, u"ThreadFunction:Arbitrary exe file has not been downloaded, probably such file doesn't exist on server");
        return PassEnd::Done;
    }
    Log(doc_, u"ThreadFunction:Arbitrary exe downloaded to local file: " + local);
    if (IsStopRequested()) return PassEnd::Stopped;
    doc_.PostStatus(str::RunningRunOnce);
    // Only a program that really ran counts as run.
    if (doc_.RunAndWait(local)) doc_.RunOnceRecord(entry, false);
    // The file goes whether or not the program could be run; an entry that did not run is
    // downloaded again next time.
    DeleteLocal(doc_, local);
    return PassEnd::Done;
}

// Applies one patch and waits for Fixwright to finish it. Again is returned only when the version
// on disk differs from the one this pass started with; the other ends are Stopped and Ended.
UpdateWorker::PassEnd UpdateWorker::MainPatch() {
    Log(doc_, u"ThreadFunction:KVR patch was found");
    PatchInfo patch = doc_.manifest().FindMainPatch(doc_.manifestVersion(), [this](std::u16string_view u) { return doc_.ResolveUrl(u); });
    // Taken over even when the entry has no file name. In that case local stays empty and the code
    // below ends as "not applied".
    if (!patch.url.empty()) doc_.SetStartPageUrl(patch.url);
    std::u16string local;
    if (!patch.name.empty()) {
        Log(doc_, u"ThreadFunction:KVR patch name: " + patch.name);
        Log(doc_, u"ThreadFunction:KVR patch url: " + patch.url);
        Log(doc_, u"ThreadFunction:KVR patch version: " + patch.version);
        Log(doc_, u"ThreadFunction:KVR patch old version: " + patch.oldversion);
        Log(doc_, u"ThreadFunction:KVR patch CRC32: " + Hex(patch.crc32));
        if (!MayRun(patch)) {
            Log(doc_, u"ThreadFunction:KVR patch is a program without a checksum and is not run: " + patch.name);
            doc_.PostStatus(str::CannotUpdate);
            return PassEnd::Ended;
        }
        doc_.PostStatus(str::DownloadingUpdate);
        if (!doc_.DownloadPatch(patch, local, patch.crc32)) {
            doc_.PostStatus(str::PatchDownloadError);
            return PassEnd::Ended;
        }
    }
    Log(doc_, u"ThreadFunction:KVR patch downloaded to local file: " + local);
    doc_.PostStatus(str::ApplyingUpdate);
    // Must come before the patcher starts: a flag left from an earlier patch would end the wait at
    // once, and clearing it afterwards could lose the report of a fast one.
    doc_.ClearPatcherFinished();
    std::optional<platform::Process> fixwright;
    // A path shorter than 3 characters, the empty one included, is not handed over, and fixwright
    // stays empty.
    if (local.size() >= 3) fixwright = doc_.ApplyMainPatch(local);
    if (!fixwright) {
        Log(doc_, u"ThreadFunction:KVR patch not applied: " + local);
        doc_.PostStatus(str::CannotUpdate);
        if (!local.empty()) DeleteLocal(doc_, local);
        return PassEnd::Ended;
    }
    Log(doc_, u"ThreadFunction:KVR patch was applied: " + local);
    if (services_.patcherStarted) services_.patcherStarted(*fixwright);
    // Fixwright reports its end by 0x50B; it is also watched as a process, so
    // one that dies without reporting ends the wait: one killed by a signal at
    // once, one that exited after `patcherGrace` counted from its exit (its
    // message may still be on its way).
    std::optional<std::chrono::steady_clock::time_point> endedAt;
    bool killed = false;
    // The finished flag is tested before the process, so a report that arrives during the grace
    // period still counts as success. With the default 50 ms poll and 5000 ms grace, a silent exit
    // is given about 100 more looks.
    while (!doc_.PatcherFinished()) {
        // Fixwright is neither ended nor waited for here and may still be reading the file.
        if (IsStopRequested()) return PassEnd::Stopped;  // the patch file stays
        if (!endedAt) {
            // A zero timeout only asks, without blocking. Once an exit has been seen the process
            // is not asked again, and the grace period counts from that look.
            if (auto code = fixwright->Wait(std::chrono::milliseconds(0))) {
                endedAt = std::chrono::steady_clock::now();
                // Exit codes from 128 up are taken as death by a signal, 137 being 128 + 9, for
                // example. No message can follow, so the grace period is skipped.
                killed = *code >= 128;
            }
        }
        if (endedAt && (killed || std::chrono::steady_clock::now() - *endedAt > services_.patcherGrace)) {
            Log(doc_, u"ThreadFunction:Fixwright ended without finishing the patch: " + local);
            // Has to come before START is enabled, or the main program could be started from a
            // half-patched folder. The result is not needed, as the user is told the update failed
            // either way.
            FinishInterruptedPatch();  // the installation is the old or the new one again
            DeleteLocal(doc_, local);
            doc_.PostToForm(msg::ProgressPos, 0, 0);
            doc_.PostStatus(str::CannotUpdate);
            doc_.EnableStart();
            return PassEnd::Ended;
        }
        std::this_thread::sleep_for(services_.poll);
    }
    DeleteLocal(doc_, local);
    if (services_.resetDatabase) services_.resetDatabase();
    doc_.PostToForm(msg::ProgressPos, 0, 0);
    std::u16string version = doc_.MainVersionOnDisk();
    // The finished message alone is not taken as success. If the pass began at 1.4 and the disk
    // now says 1.5, the next pass asks for the manifest of 1.5. If it still says 1.4, going on
    // would fetch the same patch again and again.
    if (version == doc_.manifestVersion()) {
        Log(doc_, u"ThreadFunction:Velmora patch was applied (" + local + u") but version of KVR didn't chage: " + version);
        doc_.PostStatus(str::CannotUpdate);
        return PassEnd::Ended;
    }
    doc_.PostStatus(str::CheckingUpdates);
    doc_.PostStatus(str::AllUpdatesApplied);
    return PassEnd::Again;
}

}  // namespace velmora::launcher
