/*
 * Ties the folder-based maintenance functions to the launcher's document. Folders and report
 * context are derived from the document's settings again on each call, so a changed configuration
 * path counts from the next action on. Both ways of sending a report pass through one function,
 * which holds a mutex while it reads the document's dump, sends it and writes it back. The options
 * page and the update run get lambdas that hold the document by reference, so the document must
 * outlive them.
 */
#include "launcher/LauncherMaintenanceActions.h"

#include <mutex>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherStrings.h"
#include "platform/MessageBox.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::launcher {

MaintenanceFolders MaintenanceFoldersOf(const LauncherDocument& document) {
    return FindMaintenanceFolders(document.services().settings.appFolder, document.settings().configPath);
}

ErrorReportContext ErrorReportContextOf(const LauncherDocument& document) {
    // The clock and the folder maker stay unset here, which leaves both to SendErrorReport's own
    // defaults.
    ErrorReportContext c;
    c.folders = MaintenanceFoldersOf(document);
    c.configPath = document.settings().configPath;
    c.optionsPath = c.folders.app / "KVROptions.txt";
    c.hardwareRecord = Pyx::N(document.hardwareRecord());
    c.uploadDisabled = document.uploadDisabled();
    c.registry = document.services().settings.registry;
    c.log = document.log();
    return c;
}

bool ResetDatabase(const LauncherDocument& document) {
    DatabaseResetSeams seams;
    // The report box speaks the launcher's language in its title.
    seams.showReport = [&document](const std::u16string& report) {
        platform::MessageBox(report, LoadLangString(document.language(), str::AppTitle), platform::MB_OK);
    };
    // This needs more than a good copy: a cache that could not be deleted also makes the answer
    // false.
    return ResetDatabase(MaintenanceFoldersOf(document), seams).ok;
}
bool DeleteAssets(const LauncherDocument& document) { return DeleteAssets(MaintenanceFoldersOf(document)); }
bool DeleteTempFiles(const LauncherDocument& document) { return DeleteHomeBuildFiles(MaintenanceFoldersOf(document)); }
bool DeleteUiCache(const LauncherDocument& document) { return DeleteUiCache(MaintenanceFoldersOf(document)); }

namespace {

// The update run and the maintenance page may send at once: the document's dump is
// read and written back under one lock.
Pyx::CheckedMutex g_sendLock;

ErrorReportResult Send(LauncherDocument& document, ReportMode mode) {
    // Held for the whole send, so a second caller waits and then reads the dump as the first one
    // left it, and a dump already handed over is not sent twice.
    Pyx::MutexLock lock(g_sendLock);
    CrashDump dump = document.crashDump();
    ErrorReportResult result = SendErrorReport(mode, dump, ErrorReportContextOf(document));
    // Written back whatever the outcome: a dump that waits for a running uploader stays held for
    // the next pass, one handed over is cleared.
    document.SetCrashDump(dump);
    return result;
}

}  // namespace

ErrorReportResult SendErrorLogs(LauncherDocument& document) { return Send(document, ReportMode::OnRequest); }
ErrorReportResult SendCrashReport(LauncherDocument& document) { return Send(document, ReportMode::CrashDump); }

OptionsActions MaintenanceOptionsActions(LauncherDocument& document,
                                         std::function<void(int, const std::u16string&)> runInternetTest) {
    OptionsActions a;
    a.resetDatabase = [&document] { return ResetDatabase(document) ? 1 : 0; };
    a.deleteAssets = [&document] {
        const int answer = platform::MessageBox(LoadLangString(document.language(), str::ConfirmDeleteAssets),
                                                LoadLangString(document.language(), str::AppTitle),
                                                platform::MB_YESNO | platform::MB_ICONQUESTION);
        // A third answer, so that the page can tell a declined question from a failed deletion (0)
        // and a successful one (1).
        if (answer != platform::IDYES) return -1;
        return DeleteAssets(document) ? 1 : 0;
    };
    a.deleteTempFiles = [&document] { return DeleteTempFiles(document) ? 1 : 0; };
    a.deleteUiCache = [&document] { return DeleteUiCache(document) ? 1 : 0; };
    a.sendErrorLogs = [&document] { SendErrorLogs(document); };
    a.runInternetTest = std::move(runInternetTest);
    return a;
}

void InstallMaintenanceHooks(UpdateWorker::Services& services, LauncherDocument& document) {
    services.resetDatabase = [&document] { ResetDatabase(document); };
    services.sendErrorReport = [&document] { SendCrashReport(document); };
}

}  // namespace velmora::launcher
