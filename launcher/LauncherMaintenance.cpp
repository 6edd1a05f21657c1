/*
 * Resets the launcher's database, deletes caches and archives, and gathers crash dumps into error
 * reports. FindMaintenanceFolders settles the paths that the other steps work on, and a path it
 * cannot find stays empty, which those steps check before deleting. For crashes, ScanCrashDumps
 * picks the newest dump and SendErrorReport turns it into a bundle folder and starts the uploader
 * on it. SendErrorReport changes the caller's CrashDump as it goes and runs under one process-wide
 * lock, so two checks cannot build or send reports at once.
 */
#include "launcher/LauncherMaintenance.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMaintenanceDatabase.h"
#include "launcher/LauncherStrings.h"
#include "platform/FileOps.h"
#include "platform/KnownFolders.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "platform/Programs.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::launcher {
namespace fs = std::filesystem;
namespace {

// DeleteHomeBuildFiles removes these. They are also listed in kKeptArchives, so DeleteAssets
// leaves them alone; a name added to only one list changes that split.
constexpr std::array<std::string_view, 3> kHomeBuildFiles = {"CollisionGeometryCache.ja", "floorplans.ja",
                                                             "userimages.ja"};
constexpr std::array<std::string_view, 5> kKeptArchives = {"CollisionGeometryCache.ja", "floorplans.ja",
                                                           "userimages.ja", "Sounds.ja", "Common.ja"};

// The extension is given with its dot, as path::extension returns it: ".ja", not "ja".
bool HasExtension(const fs::path& file, std::string_view extension) {
    return Pyx::EqualNoCase(file.extension().string(), extension);
}

// The regular files of `folder` whose extension is `extension` (any case).
std::vector<fs::path> FilesWithExtension(const fs::path& folder, std::string_view extension) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (folder.empty()) return out;
    // The names are collected before a caller deletes anything, so no folder is changed while it
    // is being walked. An error ends the walk and keeps what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (HasExtension(it->path(), extension)) out.push_back(it->path());
    // Directory order is unspecified; sorting makes the order of work the same on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// A missing folder counts as deleted.
bool RemoveFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    // symlink_status does not follow links, so a link left behind counts as still there even when
    // its target is gone.
    return !ec && !fs::exists(fs::symlink_status(folder, ec));
}

// A missing file counts as deleted.
bool RemoveFile(const fs::path& file) {
    if (!platform::PathExists(file)) return true;
    return platform::DeleteFile(file).ok();
}

std::u16string Text(const fs::path& path) { return Pyx::W(path.string()); }

// A null log is allowed and drops the line.
void Log(LauncherLog* log, const std::string& line) {
    if (log) log->WriteA(line);
}

}  // namespace

// The database and data folders lie under the application only when configPath is exactly
// app/Data/Config/config.txt; otherwise they lie in the common data folder. The paths are compared
// as text, without asking the file system, so another spelling of the same place does not match.
// The user folder is looked up separately in both cases.
MaintenanceFolders FindMaintenanceFolders(const fs::path& app, const fs::path& configPath) {
    MaintenanceFolders f;
    f.app = app;
    if (!configPath.empty() && configPath == app / "Data" / "Config" / "config.txt") {
        f.database = app / "Data" / "Database" / "velmora.db";
        f.data = app / "Data";
    } else if (auto common = platform::GetKnownFolder(platform::KnownFolder::CommonAppData)) {
        f.database = *common / "Velmora" / "Database" / "velmora.db";
        f.data = *common / "Velmora" / "Data";
    }
    if (auto user = platform::GetKnownFolder(platform::KnownFolder::UserAppData)) f.user = *user / "Velmora";
    return f;
}

// Files that cannot be opened or measured count as different; two empty files count as equal.
bool CompareFiles(const fs::path& first, const fs::path& second) {
    std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
    if (!a || !b) return false;
    std::error_code ec1, ec2;
    // Both error codes are needed: when both size queries fail they return the same value, and the
    // sizes alone would look equal.
    if (fs::file_size(first, ec1) != fs::file_size(second, ec2) || ec1 || ec2) return false;
    char x[1024], y[1024];
    for (;;) {
        // A file of 2500 bytes is read as 1024, 1024 and 452 bytes; the fourth read gets 0 from
        // both files and ends the loop with true.
        a.read(x, sizeof x);
        b.read(y, sizeof y);
        std::streamsize n = a.gcount();
        if (n != b.gcount() || !std::equal(x, x + n, y)) return false;
        if (n == 0) return true;
    }
}

// Copies Master.db over the database, then compares and checks the copy before calling it good.
// Each step adds to the report, which is shown only when no good copy came out. The seams replace
// the copy, the pause and the message box.
DatabaseResetResult ResetDatabase(const MaintenanceFolders& folders, const DatabaseResetSeams& seams) {
    DatabaseResetResult r;
    if (!folders.database.empty()) {
        fs::path master = folders.app / "Master.db";
        r.report = u"Copying database. Master database file: " + Text(master) + u", Velmora database file: " +
                   Text(folders.database) + u" \n";
        platform::Status status;
        // A break leaves attempts at the try that worked, so success on the third try reports 3.
        // When all tries fail the counter ends one past the limit, which is why the failure branch
        // sets it back.
        for (r.attempts = 1; r.attempts <= kDatabaseCopyAttempts; ++r.attempts) {
            status = seams.copy ? seams.copy(master, folders.database) : ReplaceDatabase(master, folders.database);
            if (status.ok()) break;
            if (seams.sleep) seams.sleep(kDatabaseCopyPause);
            else std::this_thread::sleep_for(kDatabaseCopyPause);
        }
        if (status.ok()) {
            r.report += Pyx::W("Database copied succesfully after " + std::to_string(r.attempts) + " attempt \n");
            r.copied = CompareFiles(master, folders.database);
            r.report += r.copied ? u"Files compared, they are identical \n" : u"Files compared, they are different!! \n";
            // Identical bytes are not enough: the database must read back whole.
            if (r.copied) {
                std::string problem = CheckDatabase(folders.database);
                r.copied = problem.empty();
                r.report += Pyx::W(r.copied ? std::string("Database checked, it is sound \n")
                                            : "Database checked, it is damaged: " + problem + " \n");
            }
        } else {
            r.attempts = kDatabaseCopyAttempts;
            r.report += Pyx::W("Error copying file, error code=" + std::to_string(status.code) + " \n");
        }
    }
    if (!r.copied) {
        if (seams.showReport) seams.showReport(r.report);
        else platform::MessageBox(r.report, LoadLangString(9, str::AppTitle), platform::MB_OK);
    }
    // Both caches go whatever became of the copy.
    bool collision = DeleteCollisionCache(folders);
    // Each result gets its own variable because a chain of && would skip the later deletion once
    // an earlier step had failed.
    bool profile = DeleteProfileCaches(folders);
    r.ok = r.copied && collision && profile;
    return r;
}

// An unknown data folder gives false here, while DeleteHomeBuildFiles takes it as nothing to do
// and gives true.
bool DeleteCollisionCache(const MaintenanceFolders& folders) {
    return !folders.data.empty() && RemoveFile(folders.data / "CollisionGeometryCache.ja");
}

bool DeleteProfileCaches(const MaintenanceFolders& folders) {
    // Without this check the paths below would be relative, and folders under the current
    // directory would be deleted.
    if (folders.user.empty()) return false;
    bool cache = RemoveFolder(folders.user / "Profile" / "Cache");
    bool browser = RemoveFolder(folders.user / "Data" / "Browser");
    // Both removals have been tried by now; one success is enough for true.
    return cache || browser;
}

// Goes further than DeleteProfileCaches: the whole Profile folder is removed, not just its Cache.
bool DeleteUiCache(const MaintenanceFolders& folders) {
    if (folders.user.empty()) return false;
    bool profile = RemoveFolder(folders.user / "Profile");
    bool browser = RemoveFolder(folders.user / "Data" / "Browser");
    return profile || browser;
}

bool DeleteHomeBuildFiles(const MaintenanceFolders& folders) {
    bool ok = true;
    if (folders.data.empty()) return ok;
    // One failure does not stop the loop; the remaining files are still tried.
    for (std::string_view name : kHomeBuildFiles)
        if (!RemoveFile(folders.data / name)) ok = false;
    return ok;
}

bool IsKeptArchive(std::string_view name) {
    return std::any_of(kKeptArchives.begin(), kKeptArchives.end(), [&](std::string_view kept) { return Pyx::EqualNoCase(name, kept); });
}

bool DeleteAssets(const MaintenanceFolders& folders) {
    bool ok = true;
    // An unknown data folder yields an empty list, so nothing is deleted and the result is true.
    for (const fs::path& archive : FilesWithExtension(folders.data, ".ja")) {
        if (IsKeptArchive(archive.filename().string())) continue;
        if (!platform::DeleteFile(archive).ok()) ok = false;
    }
    return ok;
}

// Keeps at most one dump, the newest, and deletes the others. With coreDumps off the newest is
// deleted too and an empty CrashDump comes back.
CrashDump ScanCrashDumps(const fs::path& logFolder, bool coreDumps) {
    CrashDump newest;
    std::vector<fs::path> dumps = FilesWithExtension(logFolder, ".dmp");
    fs::file_time_type newestTime = fs::file_time_type::min();
    for (const fs::path& dump : dumps) {
        std::error_code ec;
        fs::file_time_type time = fs::last_write_time(dump, ec);
        // The empty test lets the first dump with a readable time in, whatever that time is. On
        // equal times the first in name order stays, since only a later time replaces it.
        if (!ec && (newest.file.empty() || time > newestTime)) {
            newest.file = dump;
            newestTime = time;
        }
    }
    // Reached with no file when there are no dumps or none has a readable time; in that case
    // nothing is deleted.
    if (newest.file.empty()) return newest;
    for (const fs::path& dump : dumps)
        if (dump != newest.file) platform::DeleteFile(dump);
    // File times use their own clock; BundleStamp needs system time.
    newest.written = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(newestTime));
    if (!coreDumps) {
        platform::DeleteFile(newest.file);
        return {};
    }
    newest.found = true;
    return newest;
}

void DeleteCrashFiles(const fs::path& logFolder) {
    for (std::string_view extension : {".dmp", ".zip"})
        for (const fs::path& file : FilesWithExtension(logFolder, extension)) platform::DeleteFile(file);
}

// An empty value counts the same as a missing one: no upload is pending.
bool HasUnfinishedUpload(const platform::RegistryStore& registry) {
    std::u16string value;
    return registry.GetString(platform::RegistryRoot::CurrentUser, kUploaderKey, u"UnfinishedUpload", value) ==
               platform::RegStatus::Ok &&
           !value.empty();
}

std::optional<platform::Process> StartUploader(const fs::path& program, const std::string& argument, LauncherLog* log) {
    auto process = platform::Process::Start(program, {argument});
    if (!process) {
        Log(log, "Cannot start process, CreateProcess failed, error code: " + std::to_string(process.status().code));
        return std::nullopt;
    }
    return std::move(*process);
}

// UTC, so the name does not depend on the time zone: 5:06:07 on 4 March 2026 gives
// "2026_03_04-05-06-07".
std::string BundleStamp(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d_%02d_%02d-%02d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

namespace {

// Removes, at every depth, the entries whose names contain "password" in any case.
void RemovePasswords(Pyx::ConfigData& node) {
    // Runs backwards because a removal shifts the entries after it; those before i keep their
    // places.
    for (int i = node.GetChildCount() - 1; i >= 0; --i) {
        // The tree is ours: the children are not const, only the accessor is.
        auto& child = const_cast<Pyx::ConfigData&>(node[i]);
        const std::string name = Pyx::AsciiLower(Pyx::N(child.GetName().View()));
        // Only children that stay are searched further; a match goes together with everything
        // below it.
        if (name.find("password") == std::string::npos) {
            RemovePasswords(child);
            continue;
        }
        // Remove takes a name and its index among the children of that name.
        const Pyx::PString own = child.GetName();
        // For children a, password, b, password the last one has i = 3 and one earlier namesake,
        // so Remove gets index 1 and the first password entry waits for its own turn.
        int index = 0;
        for (int j = 0; j < i; ++j)
            if (node[j].GetName() == own) ++index;
        node.Remove(own, index);
    }
}

bool MakeFolder(const fs::path& folder) {
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so success means that this
    // call made it.
    return fs::create_directory(folder, ec) && !ec;
}

// A new folder `base`/`stamp`, or `stamp`-2, -3... when the name is taken; empty when none can be made.
fs::path MakeBundleFolder(const fs::path& base, const std::string& stamp,
                          const std::function<bool(const fs::path&)>& make) {
    // The names tried are stamp, stamp-2 and so on up to stamp-100. If making a folder fails but
    // the name now exists, someone else took it in between and the next number is tried.
    for (int n = 1; n <= 100; ++n) {
        fs::path folder = base / (n == 1 ? stamp : stamp + "-" + std::to_string(n));
        if (platform::PathExists(folder)) continue;
        if (make ? make(folder) : MakeFolder(folder)) return folder;
        if (!platform::PathExists(folder)) return {};  // it cannot be made at all
    }
    return {};
}

// One uploader check at a time, whether from the update run or the maintenance page.
Pyx::CheckedMutex g_reportLock;

}  // namespace

// The passwords are removed from the parsed tree, and only the target is saved, so the source file
// keeps them. False means the source could not be parsed or the target not saved.
bool CopyConfigWithoutPasswords(const fs::path& from, const fs::path& to) {
    Pyx::ConfigParser parser;
    std::u16string source = Text(from), target = Text(to);
    if (parser.Parse(source.c_str()) != Pyx::ConfigParser::RES_OK || !parser.GetConfig()) return false;
    RemovePasswords(*parser.GetConfig());
    return parser.Save(target.c_str());
}

// The checks run in a fixed order: clean up, stop if uploads are disabled, stop if an uploader is
// running, resume an unfinished upload, and only then build a new bundle. dump is both input and
// output: it is emptied when its file is discarded or moved into a bundle.
ErrorReportResult SendErrorReport(ReportMode mode, CrashDump& dump, const ErrorReportContext& c) {
    Pyx::MutexLock lock(g_reportLock);
    ErrorReportResult result;
    const bool request = mode == ReportMode::OnRequest;
    const bool unfinished = HasUnfinishedUpload(c.registry);
    const fs::path logFolder = c.folders.log();
    // An unfinished upload takes precedence: present dumps are dropped, and this call can only
    // resume, not build a new bundle.
    if (unfinished) {
        DeleteCrashFiles(logFolder);
        dump = {};
    }
    // An automatic check with nothing to report still clears leftover .dmp and .zip files; a
    // report on request goes on without a dump.
    if (!unfinished && !dump.found && !request) {
        DeleteCrashFiles(logFolder);
        return result;
    }
    // This comes after the clean-up, so old files go even when uploads are disabled, while a newly
    // found dump stays on disk.
    if (c.uploadDisabled) {
        result.outcome = ReportOutcome::Disabled;
        return result;
    }
    // The newest dump waits while the uploader works: the next check sends it.
    if (platform::NamedMutex::IsHeld(kUploaderMutex)) {
        result.outcome = ReportOutcome::UploaderRunning;
        return result;
    }
    const fs::path uploader = platform::ResolveProgram(u"KVRSend.exe", c.folders.app);
    if (unfinished) {
        result.outcome = ReportOutcome::Resumed;
        // Resuming passes kResumeUpload in the place where a new report passes its bundle folder.
        result.uploader = StartUploader(uploader, kResumeUpload, c.log);
        if (!result.uploader) result.outcome = ReportOutcome::UploaderFailed;
        return result;
    }

    // A report on request leaves the dump out and is stamped with the present time; an automatic
    // one carries the time its dump was written.
    const bool withDump = !request && !dump.file.empty();
    std::chrono::system_clock::time_point when = withDump ? dump.written : (c.now ? c.now() : std::chrono::system_clock::now());
    // An automatic bundle is made beside its dump, so the move below stays within one folder.
    fs::path base = request ? logFolder : dump.file.parent_path();
    if (base.empty()) {
        result.outcome = ReportOutcome::NoFolder;
        return result;
    }
    fs::path bundle = MakeBundleFolder(base, BundleStamp(when), c.makeFolder);
    if (bundle.empty()) {
        // The dump stays where it is; the next start finds it again.
        Log(c.log, "Cannot create the error report folder in " + base.string());
        // With found cleared, an automatic check given the same object again has nothing to send.
        if (!request) dump.found = false;
        result.outcome = ReportOutcome::NoFolder;
        return result;
    }
    result.bundle = bundle;
    if (withDump) {
        platform::MoveFile(dump.file, bundle / dump.file.filename());
        // Emptied so that a caller passing the same object again does not report this crash twice.
        dump = {};
    }
    // Each file is copied over any of the same name; missing ones are skipped.
    auto inLog = [&](const char* name) { return logFolder.empty() ? fs::path() : logFolder / name; };
    // The second name is the one used in the bundle and can differ from the source:
    // velmoraLauncher.txt arrives as KVRLauncher.txt.
    const std::pair<fs::path, const char*> copies[] = {
        {inLog("KVRLog.txt"), "KVRLog.txt"},
        {inLog("KVRLMLog.txt"), "KVRLMLog.txt"},
        {c.optionsPath, "KVROptions.txt"},
        {c.hardwareRecord, "KVRHardwareDiag.txt"},
        {inLog("velmoraLauncher.txt"), "KVRLauncher.txt"},
    };
    for (const auto& [from, name] : copies)
        if (!from.empty() && platform::PathExists(from)) platform::CopyFile(from, bundle / name, false);
    // The configuration is not in the table above because a plain copy would carry its password
    // entries along. If the filtered copy fails, the report still goes out.
    if (!c.configPath.empty() && platform::PathExists(c.configPath) &&
        !CopyConfigWithoutPasswords(c.configPath, bundle / "config.txt"))
        Log(c.log, "The configuration file was left out of the error report: it cannot be read");
    // Started last, so the uploader finds the bundle already filled.
    result.uploader = StartUploader(uploader, bundle.string(), c.log);
    result.outcome = result.uploader ? ReportOutcome::Sent : ReportOutcome::UploaderFailed;
    return result;
}

bool RemoveLeftoverBrowserFolder(const fs::path& app, LauncherLog* log) {
    fs::path folder = app / "Berkelium.exe";
    std::error_code ec;
    // Only a real directory is removed. A missing entry, an ordinary file or a symbolic link of
    // this name is left alone and counts as success.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return true;
    fs::remove_all(folder, ec);
    if (!ec) return true;
    Log(log, "Deleting Berkelium.exe directory failed with error " + std::to_string(ec.value()) + ": " + ec.message());
    return false;
}

}  // namespace velmora::launcher
