// Maintenance of the main program's local data and the error-log bundle.
//
// Folders (MaintenanceFolders): the launcher's folder holds "Master.db" (the
// empty asset database shipped with the launcher), the uploader "KVRSend",
// "KVROptions.txt" and perhaps an old "Berkelium.exe" folder. The asset
// database and the asset archives follow the same rule as the configuration
// file: an internal run (its "config.txt" in <app>/Data/Config) keeps them in
// <app>/Data/Database/velmora.db and <app>/Data/, a distribution install in
// <common>/Velmora/Database/velmora.db and <common>/Velmora/Data/. The user's
// <appdata>/Velmora holds the log folder "Log", the browser caches
// "Profile/Cache" and "Data/Browser" and the user-interface cache "Profile".
// An empty path means the folder could not be found.
//
// ResetDatabase copies "Master.db" over the database (up to 10 attempts, 300 ms
// apart on the given sleeper; each copy goes to a temporary file renamed into
// place, so a copy that fails halfway leaves the old database), compares the two
// byte for byte, then deletes the collision cache and the browser caches. A
// copy that fails or differs shows its report in a message box. A cache that
// does not exist counts as deleted.
//
// DeleteAssets deletes every "*.ja" archive of the data folder except those
// whose whole name is on the keep-list (any case); DeleteHomeBuildFiles the
// three temporary archives; DeleteUiCache the user-interface and browser
// caches. Each answers success or failure for the maintenance page.
//
// ScanCrashDumps keeps only the newest "*.dmp" of the log folder (by last-write
// time) and, when crash reports are off, deletes that one too.
//
// SendErrorReport makes the bundle: a folder named by the UTC time stamp
// "YYYY_MM_DD-hh-mm-ss" (the dump's write time in crash-dump mode, the current
// time on the user's request; "-2", "-3"... appended when the name is taken)
// in the log folder (crash-dump mode: the dump's folder). The dump is moved
// in; "KVRLog.txt", "KVRLMLog.txt", "config.txt" (every password removed),
// "KVROptions.txt", "KVRHardwareDiag.txt" and "KVRLauncher.txt" (the
// launcher's log) are copied, missing ones skipped. "KVRSend" is then started
// with the folder as its only argument ("c:\" resumes an unfinished upload).
// The newest dump is never lost: while the uploader runs ("Global\KVRSend"
// held) or when no bundle folder can be made, it stays where it is.
//
// RemoveLeftoverBrowserFolder removes "Berkelium.exe" with its contents; when
// that fails it logs why and leaves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/LauncherLog.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Status.h"

namespace velmora::launcher {

struct MaintenanceFolders {
    std::filesystem::path app;       // the launcher's folder
    std::filesystem::path database;  // the asset database file
    std::filesystem::path data;      // asset archives
    std::filesystem::path user;      // <appdata>/Velmora
    std::filesystem::path log() const { return user.empty() ? std::filesystem::path() : user / "Log"; }
};

// The folders for the launcher in `app` whose configuration file is `configPath`.
MaintenanceFolders FindMaintenanceFolders(const std::filesystem::path& app, const std::filesystem::path& configPath);

// True when both files open and have the same length and bytes.
bool CompareFiles(const std::filesystem::path& first, const std::filesystem::path& second);

struct DatabaseResetSeams {
    // Copies `from` over `to`; default: platform::CopyFile (temporary file, then rename).
    std::function<platform::Status(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
    std::function<void(std::chrono::milliseconds)> sleep;  // default: the thread sleeps
    // Shows the report of a failed copy; default: a message box (OK, no icon).
    std::function<void(const std::u16string& report)> showReport;
};

struct DatabaseResetResult {
    bool ok = false;      // copied, identical, and the caches deleted
    bool copied = false;  // copied and identical to "Master.db"
    int attempts = 0;     // copy attempts made
    std::u16string report;
};

inline constexpr int kDatabaseCopyAttempts = 10;
inline constexpr std::chrono::milliseconds kDatabaseCopyPause{300};

DatabaseResetResult ResetDatabase(const MaintenanceFolders& folders, const DatabaseResetSeams& seams = {});

bool DeleteCollisionCache(const MaintenanceFolders& folders);
bool DeleteProfileCaches(const MaintenanceFolders& folders);
bool DeleteUiCache(const MaintenanceFolders& folders);
bool DeleteHomeBuildFiles(const MaintenanceFolders& folders);
bool DeleteAssets(const MaintenanceFolders& folders);
// True when `name` (a file name) is on DeleteAssets' keep-list.
bool IsKeptArchive(std::string_view name);

struct CrashDump {
    std::filesystem::path file;                   // empty: none
    std::chrono::system_clock::time_point written;
    bool found = false;                           // held for upload
};

CrashDump ScanCrashDumps(const std::filesystem::path& logFolder, bool coreDumps);
// Deletes every "*.dmp" and then every "*.zip" of the log folder.
void DeleteCrashFiles(const std::filesystem::path& logFolder);

inline constexpr char16_t kUploaderKey[] = u"Software\\KVRSend\\KVRSend\\Settings";
inline constexpr char16_t kUploaderMutex[] = u"Global\\KVRSend";
inline constexpr char kResumeUpload[] = "c:\\";

bool HasUnfinishedUpload(const platform::RegistryStore& registry);
// Starts `program` with `argument`, not waited for; failures are logged.
std::optional<platform::Process> StartUploader(const std::filesystem::path& program, const std::string& argument,
                                               LauncherLog* log);

// "%04d_%02d_%02d-%02d-%02d-%02d" of `when` in UTC.
std::string BundleStamp(std::chrono::system_clock::time_point when);

enum class ReportMode { CrashDump = 0, OnRequest = 1 };

struct ErrorReportContext {
    MaintenanceFolders folders;
    std::filesystem::path configPath;
    std::filesystem::path optionsPath;     // "KVROptions.txt" in the launcher's folder
    std::filesystem::path hardwareRecord;
    bool uploadDisabled = false;
    platform::RegistryStore registry{std::filesystem::path()};
    LauncherLog* log = nullptr;
    std::function<std::chrono::system_clock::time_point()> now;  // default: the system clock
    // Makes a new folder; false when it exists already or cannot be made.
    std::function<bool(const std::filesystem::path&)> makeFolder;
};

enum class ReportOutcome {
    Nothing,          // nothing to send (old dumps and archives deleted)
    Disabled,         // uploads are off
    UploaderRunning,  // the dump waits for a later pass
    NoFolder,         // no bundle folder could be made; the dump stays
    Resumed,          // KVRSend resumes an unfinished upload
    Sent,             // the bundle was handed to KVRSend
    UploaderFailed,   // the bundle is made but KVRSend did not start
};

struct ErrorReportResult {
    ReportOutcome outcome = ReportOutcome::Nothing;
    std::filesystem::path bundle;
    std::optional<platform::Process> uploader;
};

// `dump` is the document's newest dump; it is cleared once handed over (or no
// longer held after a bundle folder could not be made).
ErrorReportResult SendErrorReport(ReportMode mode, CrashDump& dump, const ErrorReportContext& context);

// Copies "config.txt" `from` to `to` without any entry whose name contains
// "password" (any case); false when it does not parse or cannot be written.
bool CopyConfigWithoutPasswords(const std::filesystem::path& from, const std::filesystem::path& to);

bool RemoveLeftoverBrowserFolder(const std::filesystem::path& app, LauncherLog* log);

}  // namespace velmora::launcher
