// The maintenance actions on the launcher's document: what the update run's
// hooks and the options dialog's maintenance page call.
//
// The folders come from the document's launcher folder and configuration file
// (MaintenanceFolders). SendErrorLogs (the page's "Send error logs") bundles
// the logs at the current time; SendCrashReport (the update run, every pass)
// hands the newest crash dump over. Each page action answers success or
// failure for the page's result label; the confirmation questions are the
// page's.
#pragma once

#include "launcher/LauncherDocument.h"
#include "launcher/LauncherMaintenance.h"
#include "launcher/OptionsActions.h"
#include "launcher/UpdateWorker.h"

namespace velmora::launcher {

MaintenanceFolders MaintenanceFoldersOf(const LauncherDocument& document);
ErrorReportContext ErrorReportContextOf(const LauncherDocument& document);

bool ResetDatabase(const LauncherDocument& document);
bool DeleteAssets(const LauncherDocument& document);
bool DeleteTempFiles(const LauncherDocument& document);
bool DeleteUiCache(const LauncherDocument& document);
ErrorReportResult SendErrorLogs(LauncherDocument& document);
ErrorReportResult SendCrashReport(LauncherDocument& document);

// The options dialog's maintenance page over this document: deleting the asset
// archives first asks the user (No: not run); runInternetTest is the view's.
OptionsActions MaintenanceOptionsActions(LauncherDocument& document,
                                         std::function<void(int, const std::u16string&)> runInternetTest);

// Sets the update run's resetDatabase and sendErrorReport hooks to the above.
void InstallMaintenanceHooks(UpdateWorker::Services& services, LauncherDocument& document);

}  // namespace velmora::launcher
