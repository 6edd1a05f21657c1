/*
 * Runs the maintenance functions against real files, SQLite databases and child processes in a
 * temporary folder tree, and checks what is left on disk as well as the returned results. The base
 * fixture derives the folders of a distribution install; the bundle fixture adds logs, a dump, a
 * configuration file and a test uploader that records how it was started. Many tests walk a table
 * of cases in one tree, so each case first puts back the files that the case before it changed.
 * The last tests go through a launcher document instead, set up as an internal run.
 */
#include "launcher/LauncherMaintenance.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <thread>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMaintenanceActions.h"
#include "launcher/LauncherMaintenanceDatabase.h"
#include "launcher/LauncherStrings.h"
#include "platform/FileOps.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;
using namespace std::chrono_literals;

void Put(const fs::path& file, const std::string& bytes = "x") {
    fs::create_directories(file.parent_path());
    WriteFile(file, bytes);
}

// The step of 7 is odd, so the pattern runs through 256 different values before it repeats, and
// two different seeds differ at every position. A shifted, cut or mixed copy therefore shows up in
// a comparison.
std::string Bytes(size_t size, char seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7);
    return out;
}

// The names in `folder`, sorted.
std::vector<std::string> Names(const fs::path& folder) {
    // The error-code forms do not throw: a folder that does not exist gives an empty list.
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    // Directory order is unspecified, so the names are sorted for comparison. The order is by
    // byte, which puts upper case first: "KVRLog.txt" comes before "b.DMP".
    std::sort(out.begin(), out.end());
    return out;
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    // A failed ASSERT returns from this helper only; the calling test records the failure and runs
    // on.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
}

// `rows` rows of 200 bytes each in table `table`.
void FillTable(sqlite3* db, const std::string& table, int rows) {
    Exec(db, "CREATE TABLE IF NOT EXISTS " + table + "(id INTEGER PRIMARY KEY, body TEXT)");
    // The recursive query counts from 1 to `rows`, and each number is zero-padded to 200 digits to
    // give the body. The first number is produced before the limit is tested, so a count below 1
    // still inserts one row. Calling this again on the same table appends.
    Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                 ") INSERT INTO " + table + "(body) SELECT printf('%0200d', i) FROM n");
}

// A new database file holding table `table` with `rows` rows.
void MakeDatabase(const fs::path& file, const std::string& table, int rows) {
    fs::create_directories(file.parent_path());
    // An existing file would be opened and keep its old tables, and the counts checked later would
    // be wrong.
    fs::remove(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    FillTable(db, table, rows);
    sqlite3_close(db);
}

// What an open of `file` shows: its tables with their row counts ("assets:50 "),
// or the error that stopped the reading.
std::string Tables(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string out;
    // Without the create flag a file that does not exist is an error instead of a new empty
    // database. Opening for writing also lets SQLite roll a leftover journal back on the first
    // read, which is just what the crash test has to provoke.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        std::vector<std::string> names;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &stmt,
                               nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        for (const std::string& name : names) {
            // Reset for each table, so that a query that cannot be prepared shows "?" for its
            // count and the listing goes on.
            stmt = nullptr;
            sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + name).c_str(), -1, &stmt, nullptr);
            out += name + ":" + (stmt && sqlite3_step(stmt) == SQLITE_ROW ? std::to_string(sqlite3_column_int(stmt, 0)) : "?") + " ";
            sqlite3_finalize(stmt);
        }
        // SQLite opens a file lazily, so bytes that are no database pass the open and fail only
        // when the table query is prepared. The list is then empty and the connection's message
        // tells why.
        if (names.empty()) out = sqlite3_errmsg(db);
    } else {
        out = "cannot open";
    }
    sqlite3_close(db);
    return out;
}

struct MaintenanceFixture : ::testing::Test {
    // Must stay the first member: the folders and the master path below are computed from it
    // during construction.
    velmora::testing::ScopedFolders tree;
    // This configuration path lies outside the launcher's folder, which selects the distribution
    // layout. Tests of an internal run build their own folders or a document.
    MaintenanceFolders folders = FindMaintenanceFolders(tree.app(), tree.appData() / "Velmora/Config/config.txt");
    fs::path master = tree.app() / "Master.db";
};

TEST_F(MaintenanceFixture, FoldersFollowTheConfigurationFile) {
    EXPECT_EQ(folders.database, tree.commonAppData() / "Velmora/Database/velmora.db");
    EXPECT_EQ(folders.data, tree.commonAppData() / "Velmora/Data");
    EXPECT_EQ(folders.log(), tree.appData() / "Velmora/Log");
    MaintenanceFolders internal = FindMaintenanceFolders(tree.app(), tree.app() / "Data/Config/config.txt");
    EXPECT_EQ(internal.database, tree.app() / "Data/Database/velmora.db");
    EXPECT_EQ(internal.data, tree.app() / "Data");
    // The layout moves the database and the archives only; the user's folder is the same for both.
    EXPECT_EQ(internal.user, folders.user);
}

TEST_F(MaintenanceFixture, DatabaseResetRetriesThenCompares) {
    struct Case {
        const char* name;
        int failures;       // copy attempts that fail before one succeeds
        bool damage;        // the copy arrives different
        bool collisionFile; // the collision cache exists beforehand
        bool copied;
        int attempts;
        const char16_t* reportEnd;
    } cases[] = {
        {"first try", 0, false, true, true, 1,
         u"after 1 attempt \nFiles compared, they are identical \nDatabase checked, it is sound \n"},
        {"third try, no collision cache", 2, false, false, true, 3,
         u"after 3 attempt \nFiles compared, they are identical \nDatabase checked, it is sound \n"},
        {"arrives different", 0, true, true, false, 1, u"Files compared, they are different!! \n"},
        {"never", 99, false, true, false, 10, u"Error copying file, error code=16 \n"},
    };
    // A real database is needed here, because a reset that found the files identical goes on to
    // run the integrity check on the copy.
    MakeDatabase(master, "assets", 20);
    const std::string masterBytes = ReadFile(master), oldBytes = Bytes(3000, 'q');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have replaced the database and deleted the caches, so each case lays
        // them out again.
        Put(folders.database, oldBytes);
        if (c.collisionFile) Put(folders.data / "CollisionGeometryCache.ja");
        Put(folders.user / "Profile/Cache/page.bin");
        Put(folders.user / "Data/Browser/cookies");
        int calls = 0;
        std::vector<std::chrono::milliseconds> sleeps;
        std::vector<std::u16string> reports;
        DatabaseResetSeams seams;
        seams.copy = [&](const fs::path& from, const fs::path& to) {
            // With 2 failures, calls 0 and 1 answer busy and the third one copies. With 99 the
            // limit of 10 attempts is reached first, and the report ends with the last error,
            // EBUSY, which is 16.
            if (calls++ < c.failures) return platform::Status::Error(EBUSY, "busy");
            platform::Status s = platform::CopyFile(from, to, false);
            // Only the last byte changes and the length stays the same, so a comparison of sizes
            // alone would miss the damage.
            if (c.damage) WriteFile(to, masterBytes.substr(0, masterBytes.size() - 1) + "!");
            return s;
        };
        seams.sleep = [&](std::chrono::milliseconds ms) { sleeps.push_back(ms); };
        seams.showReport = [&](const std::u16string& report) { reports.push_back(report); };

        DatabaseResetResult r = ResetDatabase(folders, seams);
        EXPECT_EQ(r.copied, c.copied);
        EXPECT_EQ(r.ok, c.copied);  // a missing cache counts as deleted
        EXPECT_EQ(r.attempts, c.attempts);
        // A pause follows each failed attempt, the last one included: none for a first-try
        // success, two for a success on the third try, ten when no attempt succeeds. A copy that
        // arrives different is not tried again, so that case has no pause either.
        EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(c.copied || c.damage ? c.attempts - 1 : 10, 300ms));
        EXPECT_EQ(r.report.rfind(u"Copying database. Master database file: " + Pyx::W(master.string()), 0), 0u);
        EXPECT_TRUE(r.report.ends_with(c.reportEnd)) << Pyx::N(r.report);
        EXPECT_EQ(reports.size(), c.copied ? 0u : 1u);
        EXPECT_EQ(ReadFile(folders.database), c.copied ? masterBytes : c.damage ? ReadFile(folders.database) : oldBytes);
        EXPECT_EQ(CompareFiles(master, folders.database), c.copied);
        // These three hold for the failing cases as well: the caches are deleted whether or not
        // the database could be replaced.
        EXPECT_FALSE(fs::exists(folders.data / "CollisionGeometryCache.ja"));
        EXPECT_FALSE(fs::exists(folders.user / "Profile/Cache"));
        EXPECT_FALSE(fs::exists(folders.user / "Data/Browser"));
    }
}

// A copy that runs out of room halfway (a real write failure from the file-size
// limit) leaves the old database whole and no temporary file beside it.
TEST_F(MaintenanceFixture, DatabaseCopyFailingHalfwayKeepsTheOldDatabase) {
    const std::string oldBytes = Bytes(4096, 'o');
    // The master has 256 KiB and the limit below is 64 KiB, so the copy starts normally and fails
    // after a quarter of its bytes.
    Put(master, Bytes(256 * 1024, 'm'));
    Put(folders.database, oldBytes);
    std::vector<std::chrono::milliseconds> sleeps;
    DatabaseResetSeams seams;
    seams.sleep = [&](std::chrono::milliseconds ms) { sleeps.push_back(ms); };
    seams.showReport = [](const std::u16string&) {};
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process. When it is ignored, the write over the limit fails
    // with EFBIG instead, and the copy can report it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    DatabaseResetResult r = ResetDatabase(folders, seams);
    // Restored before the checks, because the limit applies to every file this process writes, not
    // just to the database copy.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(r.copied);
    EXPECT_EQ(sleeps.size(), 10u);
    EXPECT_EQ(ReadFile(folders.database), oldBytes);
    // The half-written temporary file would be listed here if a failed copy left it behind.
    EXPECT_EQ(Names(folders.database.parent_path()), std::vector<std::string>{"velmora.db"});
    EXPECT_NE(r.report.find(u"Error copying file, error code=27 "), std::u16string::npos);  // EFBIG
}

// What a crash of the main program leaves beside the database: the file and
// its rollback journal as they were in the middle of a transaction whose pages
// had already reached the file, or committed changes still only in the
// write-ahead log. The reset gives exactly the master database (the next open
// rolls nothing back into it), and then says so.
TEST_F(MaintenanceFixture, DatabaseResetBesideACrashedProgramsJournal) {
    MakeDatabase(master, "assets", 50);
    struct Case {
        const char* name;
        const char* mode;    // journal mode of the crashed program
        const char* change;  // what it was doing
    } cases[] = {
        {"rollback journal, mid-transaction", "DELETE",
         "BEGIN; DELETE FROM old WHERE id % 3 = 0; UPDATE old SET body = hex(randomblob(100));"},
        {"write-ahead log, not checkpointed", "WAL", "UPDATE old SET body = hex(randomblob(100));"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The crashed program's files are made in a separate folder, since they have to be copied
        // away while its connection is still open.
        const fs::path live = tree.root() / "live" / "velmora.db";
        MakeDatabase(live, "old", 3000);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
        // A cache of 5 pages is far too small for 3000 rows of 200 bytes, so changed pages are
        // written to the file before the commit, with their old content in the journal. Without
        // automatic checkpoints the committed changes stay in the write-ahead log.
        Exec(db, std::string("PRAGMA journal_mode = ") + c.mode + "; PRAGMA cache_size = 5; PRAGMA wal_autocheckpoint = 0;");
        Exec(db, c.change);
        // The crash: the files as they are now.
        fs::create_directories(folders.database.parent_path());
        // The empty suffix stands for the database itself. Which of the companions exist depends
        // on the journal mode, hence the test before each copy.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            fs::path from = live, to = folders.database;
            from += suffix;
            to += suffix;
            if (fs::exists(from)) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        }
        // Closing rolls the open transaction back or moves the log into the database, and removes
        // the companions. Done before the copying, it would leave nothing of the crash.
        sqlite3_close(db);
        fs::remove_all(live.parent_path());
        // Makes sure that at least one companion was copied; a reset beside a lone database file
        // would prove nothing.
        ASSERT_GT(Names(folders.database.parent_path()).size(), 1u);

        DatabaseResetSeams seams;
        // The report is shown only when a reset fails, so a call here is itself a failure.
        seams.showReport = [](const std::u16string& report) { ADD_FAILURE() << Pyx::N(report); };
        DatabaseResetResult r = ResetDatabase(folders, seams);
        EXPECT_TRUE(r.copied);
        EXPECT_TRUE(r.report.ends_with(u"Database checked, it is sound \n")) << Pyx::N(r.report);
        EXPECT_EQ(Names(folders.database.parent_path()), std::vector<std::string>{"velmora.db"});
        EXPECT_EQ(Tables(folders.database), "assets:50 ");
        EXPECT_EQ(CheckDatabase(folders.database), "");
        // Compared after Tables and CheckDatabase have opened the file, so it also shows that
        // opening it changed no byte. EXPECT_TRUE keeps the binary contents out of a failure
        // message.
        EXPECT_TRUE(ReadFile(folders.database) == ReadFile(master));
    }
}

// A master that is no sound database is copied faithfully, but the reset says
// it failed.
TEST_F(MaintenanceFixture, DatabaseResetReportsAnUnsoundResult) {
    Put(master, Bytes(8192, 'm'));
    Put(folders.database, "old");
    std::vector<std::u16string> reports;
    DatabaseResetSeams seams;
    seams.showReport = [&](const std::u16string& report) { reports.push_back(report); };
    DatabaseResetResult r = ResetDatabase(folders, seams);
    // The flag covers the integrity check too, so it is false although the next check but one
    // finds the two files equal.
    EXPECT_FALSE(r.copied);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(ReadFile(folders.database), ReadFile(master));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].ends_with(u"Files compared, they are identical \n"
                                     u"Database checked, it is damaged: file is not a database \n"))
        << Pyx::N(reports[0]);
}

// A database that another program is reading is not replaced under it: each
// attempt finds it locked; once the program has gone, the reset goes through.
TEST_F(MaintenanceFixture, DatabaseInUseIsLeftAlone) {
    MakeDatabase(master, "assets", 5);
    MakeDatabase(folders.database, "old", 7);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A separate process can be killed with its transaction still open, and its locks then go
    // without any cleanup by SQLite.
    pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(folders.database.c_str(), &db);
        // A plain BEGIN takes no lock yet. The SELECT takes the shared lock, and the open
        // transaction keeps it after the query has finished.
        sqlite3_exec(db, "BEGIN; SELECT count(*) FROM old;", nullptr, nullptr, nullptr);
        (void)!::write(ready[1], "r", 1);
        // The child must not return into the test framework, or it would run the remaining tests a
        // second time; it waits here to be killed.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child holds its lock. The parent has closed its own write end, so a child
    // that dies early gives end of file and a failed check, not an endless wait.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    DatabaseResetSeams seams;
    // Ten real pauses of 300 ms would add three seconds to the test.
    seams.sleep = [](std::chrono::milliseconds) {};
    seams.showReport = [](const std::u16string&) {};
    DatabaseResetResult r = ResetDatabase(folders, seams);
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
    EXPECT_FALSE(r.copied);
    EXPECT_EQ(r.attempts, kDatabaseCopyAttempts);
    EXPECT_TRUE(r.report.ends_with(u"Error copying file, error code=16 \n")) << Pyx::N(r.report);  // EBUSY
    EXPECT_EQ(Tables(folders.database), "old:7 ");
    // The reader has been killed and waited for, so its lock is gone and the same call now
    // succeeds.
    EXPECT_TRUE(ResetDatabase(folders, seams).copied);
    EXPECT_EQ(Tables(folders.database), "assets:5 ");
}

// Resets killed at random moments (a real process each time, a few dozen)
// leave the old database or the new one, and the temporary files of their
// copies go with the next reset that succeeds.
TEST_F(MaintenanceFixture, KilledResetsLeaveNoTemporaryBehind) {
    MakeDatabase(master, "assets", 6000);  // about 1.5 MB
    MakeDatabase(folders.database, "old", 10);
    const std::string masterBytes = ReadFile(master), oldBytes = ReadFile(folders.database);
    DatabaseResetSeams seams;
    seams.sleep = [](std::chrono::milliseconds) {};
    seams.showReport = [](const std::u16string&) {};
    // A fixed seed repeats the same delays in each run; where in a reset the kill lands still
    // depends on the machine's timing.
    std::mt19937 rng(20261215);
    constexpr int kKills = 30;
    int leftBehind = 0;
    for (int round = 0; round < kKills; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            for (;;) ResetDatabase(folders, seams);
        // The delay runs from 2 ms to just under 42 ms, so that kills can fall in different stages
        // of a reset and in different repetitions of it.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Proves that the child was still busy with its resets when the kill came and had not
        // ended by itself.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        const std::string now = ReadFile(folders.database);
        // The old bytes are right as long as no reset has reached its rename, the master's
        // afterwards. A mixture or a shortened file matches neither.
        EXPECT_TRUE(now == masterBytes || now == oldBytes) << "round " << round;
        if (Names(folders.database.parent_path()).size() > 1) ++leftBehind;
    }
    // Printed and not checked, because the number of kills that hit a copy in progress varies from
    // run to run.
    std::printf("  %d of %d kills left a temporary file\n", leftBehind, kKills);
    EXPECT_TRUE(ResetDatabase(folders, seams).copied);
    EXPECT_EQ(Names(folders.database.parent_path()), std::vector<std::string>{"velmora.db"});
}

TEST_F(MaintenanceFixture, DeletionTables) {
    const fs::path data = folders.data, user = folders.user;
    // `before` lists the files to create, `kept` and `gone` what must and must not exist after the
    // action. A path below "Odd.ja" turns that name into a folder: the action then answers false,
    // yet "Chair.ja" is still deleted, so one failure does not end the pass.
    struct Case {
        const char* name;
        std::vector<fs::path> before;
        std::function<bool(const MaintenanceFolders&)> action;
        bool result;
        std::vector<fs::path> kept, gone;
    } cases[] = {
        {"assets: whole kept names in any case",
         {data / "Common.ja", data / "COMMON.JA", data / "MyCommon.ja", data / "Homes.ja", data / "HOMES.JA",
          data / "sounds.JA", data / "floorplans.ja", data / "notes.txt"},
         [](const MaintenanceFolders& f) { return DeleteAssets(f); },
         true,
         {data / "Common.ja", data / "COMMON.JA", data / "sounds.JA", data / "floorplans.ja", data / "notes.txt"},
         {data / "MyCommon.ja", data / "Homes.ja", data / "HOMES.JA"}},
        {"assets: a folder named like an archive fails", {data / "Odd.ja/inside", data / "Chair.ja"},
         [](const MaintenanceFolders& f) { return DeleteAssets(f); }, false, {data / "Odd.ja/inside"},
         {data / "Chair.ja"}},
        {"temporary archives", {data / "CollisionGeometryCache.ja", data / "userimages.ja", data / "Chair.ja"},
         [](const MaintenanceFolders& f) { return DeleteHomeBuildFiles(f); }, true, {data / "Chair.ja"},
         {data / "CollisionGeometryCache.ja", data / "userimages.ja"}},
        {"user-interface cache", {user / "Profile/Cache/a", user / "Profile/prefs", user / "Data/Browser/b"},
         [](const MaintenanceFolders& f) { return DeleteUiCache(f); }, true, {}, {user / "Profile", user / "Data/Browser"}},
        {"user-interface cache already gone", {}, [](const MaintenanceFolders& f) { return DeleteUiCache(f); }, true, {},
         {user / "Profile"}},
        {"browser caches", {user / "Profile/Cache/a", user / "Profile/prefs", user / "Data/Browser/b"},
         [](const MaintenanceFolders& f) { return DeleteProfileCaches(f); }, true, {user / "Profile/prefs"},
         {user / "Profile/Cache", user / "Data/Browser"}},
        {"collision cache already gone", {}, [](const MaintenanceFolders& f) { return DeleteCollisionCache(f); }, true,
         {}, {}},
        {"no application data", {user / "Profile/prefs"},
         [](MaintenanceFolders f) {
             // The folders arrive by value, so clearing the path does not reach the fixture's own
             // copy. The two answers are joined with "or", so the expected false means that both
             // deletions refused the empty path.
             f.user.clear();
             return DeleteUiCache(f) || DeleteProfileCaches(f);
         },
         false, {user / "Profile/prefs"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees start empty, so that a file left by one case cannot decide the next one's
        // result.
        fs::remove_all(data);
        fs::remove_all(user);
        for (const fs::path& p : c.before) Put(p);
        EXPECT_EQ(c.action(folders), c.result);
        for (const fs::path& p : c.kept) EXPECT_TRUE(fs::exists(p)) << p;
        for (const fs::path& p : c.gone) EXPECT_FALSE(fs::exists(p)) << p;
    }
}

fs::file_time_type FileTime(std::chrono::sys_seconds when) {
    // The file clock may count from another epoch than the system clock, so the time is converted
    // by the clock itself and then cast to the file system's resolution.
    return std::chrono::time_point_cast<fs::file_time_type::duration>(std::chrono::file_clock::from_sys(when));
}

// 22:40:04 UTC on 2 November 2016.
const std::chrono::sys_seconds kDumpTime = std::chrono::sys_days{std::chrono::year{2016} / 11 / 2} + 22h + 40min + 4s;

TEST_F(MaintenanceFixture, ScanKeepsOnlyTheNewestDump) {
    const fs::path log = folders.log();
    for (bool coreDumps : {true, false}) {
        SCOPED_TRACE(coreDumps);
        int age = 3;
        for (const char* name : {"a.dmp", "b.DMP", "c.dmp"}) {
            Put(log / name);
            // The ages count down, so the three files are first dated 3, 2 and 1 hours before the
            // dump time.
            fs::last_write_time(log / name, FileTime(kDumpTime - std::chrono::hours(age--)));
        }
        // Makes the middle name the newest. A scan that went by name or by creation order would
        // keep the wrong file, and the upper-case extension checks that case is ignored.
        fs::last_write_time(log / "b.DMP", FileTime(kDumpTime));
        Put(log / "KVRLog.txt");
        CrashDump dump = ScanCrashDumps(log, coreDumps);
        EXPECT_EQ(dump.found, coreDumps);
        EXPECT_EQ(dump.file, coreDumps ? log / "b.DMP" : fs::path());
        if (coreDumps) {
            EXPECT_EQ(BundleStamp(dump.written), "2016_11_02-22-40-04");
        }
        // With crash reports off the newest dump is deleted too, while the log stays in both
        // passes.
        EXPECT_EQ(Names(log), (coreDumps ? std::vector<std::string>{"KVRLog.txt", "b.DMP"}
                                         : std::vector<std::string>{"KVRLog.txt"}));
    }
    // A log folder that does not exist counts as holding no dump.
    EXPECT_FALSE(ScanCrashDumps(tree.root() / "none", true).found);
}

// The error-log bundle handed to the uploader stand-in, and the newest dump kept
// in every case where no bundle can take it.
struct BundleFixture : MaintenanceFixture {
    fs::path record = tree.root() / "record.txt";
    // The uploader inherits this variable and writes its program name, working folder and argument
    // to the file named there. It stays set for the fixture's lifetime.
    velmora::testing::ScopedEnv recordEnv{"VELMORA_STANDIN_RECORD", record.string()};
    fs::path log = folders.log();
    fs::path dumpFile = log / "crash 1.dmp";
    fs::path config = tree.appData() / "Velmora/Config/config.txt";
    std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 23h + 5min + 9s;
    platform::RegistryStore registry = *platform::RegistryStore::Default();

    // The tests call this again at the start of each case, after the framework's own call. It
    // therefore has to work over existing files, which is why the uploader is copied with
    // overwriting allowed.
    void SetUp() override {
        fs::create_directories(tree.app());
        fs::copy_file(STANDIN_KVRSEND, tree.app() / "KVRSend", fs::copy_options::overwrite_existing);
        Put(log / "KVRLog.txt", "main log");
        Put(log / "KVRLMLog.txt", "lightmap log");
        Put(log / "velmoraLauncher.txt", "launcher log");
        Put(log / "old.zip", "zip");
        Put(tree.app() / "KVROptions.txt", "options");
        Put(folders.data / "KVRHardwareDiag.txt", "hardware");
        // The configuration has password entries at two depths, both quoted and as a bare number.
        // "RememberPassword" holds no secret, but its name contains the word, so it has to go as
        // well.
        Put(config,
            "version 1.00\nApplicationConfig\n{\n  UserConfig\n  {\n    UserName = ann;\n"
            "    LoginPassword = \"aesgcm1:AAAA\";\n    RememberPassword = 1;\n  }\n"
            "  OnlineConfig { ProxyPassword = \"pp\"; CrashDumpsUploadPassword = \"cc\"; ProxyPort = 3128; }\n}\n");
        Put(dumpFile, "dump");
        // Fixes the name of the crash-dump bundle, which is taken from the dump's write time:
        // "2016_11_02-22-40-04".
        fs::last_write_time(dumpFile, FileTime(kDumpTime));
    }
    ErrorReportContext Context() {
        ErrorReportContext c;
        c.folders = folders;
        c.configPath = config;
        c.optionsPath = tree.app() / "KVROptions.txt";
        c.hardwareRecord = folders.data / "KVRHardwareDiag.txt";
        c.registry = registry;
        // A fixed clock makes the name of a bundle on request predictable: "2026_12_14-23-05-09".
        c.now = [this] { return now; };
        return c;
    }
};

TEST_F(BundleFixture, BundlesAndUploaderStarts) {
    // The table also fixes which condition wins. Disabled uploads come before an unfinished
    // upload, and an unfinished upload comes before a dump that is held, so that dump gets no
    // bundle of its own.
    struct Case {
        const char* name;
        ReportMode mode;
        bool dump, unfinished, disabled;
        ReportOutcome outcome;
        const char* bundle;  // folder made in the log folder, or ""
        std::vector<std::string> contents;
        std::string argument;  // KVRSend's argument: the bundle, "c:\", or "" when not started
        bool crashFilesLeft;
    } cases[] = {
        {"crash dump", ReportMode::CrashDump, true, false, false, ReportOutcome::Sent, "2016_11_02-22-40-04",
         {"KVRHardwareDiag.txt", "KVRLMLog.txt", "KVRLauncher.txt", "KVRLog.txt", "KVROptions.txt", "config.txt",
          "crash 1.dmp"},
         "bundle", true},
        {"on request, no dump", ReportMode::OnRequest, false, false, false, ReportOutcome::Sent, "2026_12_14-23-05-09",
         {"KVRHardwareDiag.txt", "KVRLMLog.txt", "KVRLauncher.txt", "KVRLog.txt", "KVROptions.txt", "config.txt"},
         "bundle", true},
        {"unfinished upload", ReportMode::CrashDump, true, true, false, ReportOutcome::Resumed, "", {}, "c:\\", false},
        {"nothing to send", ReportMode::CrashDump, false, false, false, ReportOutcome::Nothing, "", {}, "", false},
        {"uploads disabled", ReportMode::OnRequest, true, false, true, ReportOutcome::Disabled, "", {}, "", true},
        {"uploads disabled, unfinished", ReportMode::CrashDump, true, true, true, ReportOutcome::Disabled, "", {}, "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Removed so that a case in which no uploader starts finds an empty record and not the one
        // of the case before.
        fs::remove(record);
        // Written in each case, since the store keeps the value from one case to the next.
        registry.SetString(platform::RegistryRoot::CurrentUser, kUploaderKey, u"UnfinishedUpload",
                           c.unfinished ? u"bundle-7" : u"");
        ErrorReportContext context = Context();
        context.uploadDisabled = c.disabled;
        // Without a scan the dump stays unheld. Its file still lies in the log folder, so the
        // bundle made on request also shows that only a held dump is moved in.
        CrashDump dump;
        if (c.dump) dump = ScanCrashDumps(log, true);

        ErrorReportResult r = SendErrorReport(c.mode, dump, context);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.bundle, *c.bundle ? log / c.bundle : fs::path());
        if (*c.bundle) {
            EXPECT_EQ(Names(r.bundle), c.contents);
        }
        std::string expected;
        if (!c.argument.empty()) {
            ASSERT_TRUE(r.uploader);
            // The uploader runs on its own, so it must have finished before its record is read.
            ASSERT_EQ(r.uploader->Wait(60s), 0);
            // The uploader works in the caller's current folder and gets exactly one argument; a
            // second one would add to the record and break the comparison.
            expected = "program=KVRSend\ncwd=" + fs::current_path().string() + "\narg=" +
                       (c.argument == "bundle" ? r.bundle.string() : c.argument) + "\n";
        }
        EXPECT_EQ(ReadFile(record), expected);
        // This archive shows whether the crash files were cleared. They go when there is nothing
        // to send or an upload is unfinished, even with uploads disabled, and stay when a bundle
        // is made.
        EXPECT_EQ(fs::exists(log / "old.zip"), c.crashFilesLeft);
        if (*c.bundle) {
            // The bundle's configuration keeps its other keys and loses every password.
            std::string bytes = ReadFile(r.bundle / "config.txt");
            // The copy is written with two bytes per character although the source was plain text,
            // so the length is halved to count characters.
            std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
            EXPECT_NE(text.find(u"UserName = ann;"), std::u16string::npos) << Pyx::N(text);
            EXPECT_NE(text.find(u"ProxyPort = 3128;"), std::u16string::npos);
            // The first entry leaves out the initial letter and so finds the word with a capital
            // or a small "p". The others are the values themselves, which must not remain under
            // another name either.
            for (const char16_t* secret : {u"assword", u"AAAA", u"\"pp\"", u"\"cc\""})
                EXPECT_EQ(text.find(secret), std::u16string::npos) << Pyx::N(secret);
            EXPECT_EQ(ReadFile(r.bundle / "KVRLauncher.txt"), "launcher log");
            // A bundle left in place would take its name, and another one with the same stamp
            // would get a suffix.
            fs::remove_all(r.bundle);
        }
    }
}

TEST_F(BundleFixture, NewestDumpIsNeverLost) {
    struct Case {
        const char* name;
        bool uploaderRunning, folderTaken, folderFails;
        ReportOutcome outcome;
        const char* dumpAt;  // relative to the log folder
        bool stillHeld;
    } cases[] = {
        {"uploader running", true, false, false, ReportOutcome::UploaderRunning, "crash 1.dmp", true},
        {"folder name taken", false, true, false, ReportOutcome::Sent, "2016_11_02-22-40-04-2/crash 1.dmp", false},
        {"folder cannot be made", false, false, true, ReportOutcome::NoFolder, "crash 1.dmp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bundles of earlier cases go too, since the dump's stamp, and with it the folder name, is
        // the same in each case.
        fs::remove_all(log);
        SetUp();
        // Lives until the end of the case: the name is held during the send, as by a running
        // uploader, and is free again for the next case.
        std::optional<platform::NamedMutex> uploader;
        if (c.uploaderRunning) {
            auto held = platform::NamedMutex::TryCreateOwned(kUploaderMutex);
            ASSERT_TRUE(held);
            uploader.emplace(std::move(held.value()));
        }
        // Creating a file in it makes the folder exist, so the first name is refused and the
        // bundle gets "-2".
        if (c.folderTaken) Put(log / "2016_11_02-22-40-04/earlier");
        ErrorReportContext context = Context();
        // Refuses each name, so the search for a free one has to give up at some point and answer
        // that there is no folder.
        if (c.folderFails) context.makeFolder = [](const fs::path&) { return false; };
        CrashDump dump = ScanCrashDumps(log, true);

        ErrorReportResult r = SendErrorReport(ReportMode::CrashDump, dump, context);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(ReadFile(log / c.dumpAt), "dump");
        // When no folder could be made the document lets go of the dump, but the file stays in the
        // log folder, where a new scan can find it. Behind a running uploader it stays held for
        // the next pass.
        EXPECT_EQ(dump.found, c.stillHeld);
        if (r.uploader) {
            // Waits for the uploader, because the next case deletes the log folder it was given.
            EXPECT_EQ(r.uploader->Wait(60s), 0);
        }
    }
}

TEST_F(MaintenanceFixture, LeftoverBrowserFolder) {
    const fs::path leftover = tree.app() / "Berkelium.exe";
    fs::create_directories(tree.app());
    EXPECT_TRUE(RemoveLeftoverBrowserFolder(tree.app(), nullptr));  // none
    Put(leftover / "locales/en.pak");
    EXPECT_TRUE(RemoveLeftoverBrowserFolder(tree.app(), nullptr));  // removed with its contents
    EXPECT_FALSE(fs::exists(leftover));
    // Only a folder is taken for the old component. A plain file of the same name is left alone,
    // and that still counts as success.
    Put(leftover, "a file of that name is not the old component");
    EXPECT_TRUE(RemoveLeftoverBrowserFolder(tree.app(), nullptr));
    EXPECT_TRUE(fs::exists(leftover));
}

// A launcher document of an internal run in `tree`.
struct DocumentFixture {
    // Declared before the document, whose services point to it, so it is built first and destroyed
    // last.
    platform::WindowBus bus;
    LauncherDocument doc;
    explicit DocumentFixture(const velmora::testing::ScopedFolders& tree) : doc(Services(tree, bus)) {
        // A configuration file below the launcher's own folder makes this an internal run, unlike
        // the fixture's folders.
        doc.UpdateSettings([&](LauncherSettings& s) { s.configPath = tree.app() / "Data/Config/config.txt"; });
    }
    static LauncherDocument::Services Services(const velmora::testing::ScopedFolders& tree, platform::WindowBus& bus) {
        LauncherDocument::Services services;
        services.settings.registry = *platform::RegistryStore::Default();
        services.settings.appFolder = tree.app();
        services.bus = &bus;
        return services;
    }
};

// The update run's hooks act on the document's folders: an internal run's
// database is reset from the launcher's "Master.db".
TEST_F(MaintenanceFixture, UpdateRunHooks) {
    DocumentFixture fixture(tree);
    LauncherDocument& doc = fixture.doc;
    MakeDatabase(master, "assets", 3);
    // These bytes are no database, which does not matter: the file is locked and replaced without
    // SQLite reading its old content.
    Put(tree.app() / "Data/Database/velmora.db", "old");
    UpdateWorker::Services hooks;
    InstallMaintenanceHooks(hooks, doc);
    ASSERT_TRUE(hooks.resetDatabase && hooks.sendErrorReport);
    hooks.resetDatabase();
    EXPECT_EQ(ReadFile(tree.app() / "Data/Database/velmora.db"), ReadFile(master));
    // The fixture's folders are those of a distribution install, so a reset that ignored the
    // document's configuration path would have created this file.
    EXPECT_FALSE(fs::exists(folders.database));
    hooks.sendErrorReport();  // no dump held: nothing is sent
    EXPECT_FALSE(doc.crashDump().found);
}

// The options dialog's page actions on the document: deleting the archives asks
// first, and No touches nothing.
TEST_F(MaintenanceFixture, OptionsPageActions) {
    DocumentFixture fixture(tree);
    LauncherDocument& doc = fixture.doc;
    const fs::path archive = tree.app() / "Data/Chair.ja";
    OptionsActions actions = MaintenanceOptionsActions(doc, nullptr);
    platform::ScriptedMessageBoxes boxes;
    struct Case {
        // -1 means that the user declined and nothing ran, which differs from a failed deletion.
        int answer, result;
        bool archiveKept;
    } cases[] = {{platform::IDNO, -1, true}, {platform::IDYES, 1, false}};
    for (const Case& c : cases) {
        Put(archive);
        // The answer is queued before the action runs, so the question returns at once without a
        // user.
        boxes.Answer(c.answer);
        EXPECT_EQ(actions.deleteAssets(), c.result);
        EXPECT_EQ(fs::exists(archive), c.archiveKept);
    }
    // One question per call and no further box: the outcome is reported through the returned
    // number only.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, LoadLangString(9, str::ConfirmDeleteAssets));
    MakeDatabase(master, "assets", 3);
    Put(tree.app() / "Data/Database/velmora.db", "old");
    EXPECT_EQ(actions.resetDatabase(), 1);
    EXPECT_EQ(ReadFile(tree.app() / "Data/Database/velmora.db"), ReadFile(master));
}

}  // namespace
}  // namespace velmora::launcher
