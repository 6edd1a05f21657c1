/*
 * Exercises the SQLite connection and its commands against real files in a temporary folder. The
 * first group covers opening, copying into memory, failures and rollback; the second binds
 * parameters, runs commands and reads columns back. Results are checked from two sides: through
 * the connection, which reads the copy when there is one, and through a separate query on the file
 * itself. The two can therefore be told apart when they differ. Log lines, message boxes and the
 * task's error text are captured and compared too.
 */
#include "KVR/database/KVRDBConnectionSQLite.h"

#include "KVR/database/KVRDBCommandSQLite.h"
#include "KVR/database/KVRDBRecordsetSQLite.h"
#include "KVR/database/KVRDatabaseTesting.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace {

using namespace kvrdb_testing;

// Gives the first column of the first row as UTF-8. A failed statement and an empty result come
// back as two different marker texts, so a comparison that fails also says which of them happened.
std::string ReadText(KVRDBConnectionSQLite& c, const char* sql) {
    std::unique_ptr<KVRDBRecordsetSQLite> rs(c.ExecuteReader(sql));
    if (!rs) return "<failed>";
    if (!rs->Read()) return "<none>";
    Pyx::PString v;
    rs->GetValueString(0, v, false);
    return U8(v.View());
}

// Member order matters: task is built from the address of system, so system must be declared
// before it. Destruction runs the other way round, and members of a derived fixture go first, so
// the connection held by Commands is closed before dir is destroyed.
struct Connection : ::testing::Test {
    velmora::testing::TempDir dir;
    Capture capture;
    KVRDatabaseSystem system;
    DatabaseTask task{&system};
};

TEST_F(Connection, OpenChecksTheFileFirst) {
    const auto missing = dir / "nothing.db";
    KVRDBConnectionSQLite c;
    EXPECT_FALSE(c.Open(P(missing.string().c_str()), false));
    EXPECT_TRUE(capture.Logged("Aborting - Database file is **MISSING**."));
    const auto shown = capture.boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(U8(shown[0].caption), "Velmora");
    EXPECT_EQ(shown[0].style, velmora::platform::MB_TASKMODAL);
    EXPECT_EQ(U8(shown[0].text),
              "Velmora is unable to start.  This may be because Velmora was installed by an Administrator and this "
              "is an non-Administrator account. (looking for " + missing.string() + ")");
    // Open gives up before it creates either SQLite connection, so both pointers stay null. The
    // calls that follow must then fail quietly instead of using them.
    EXPECT_EQ(c.GetSqliteConnection(true), nullptr);
    EXPECT_EQ(c.GetSqliteConnection(false), nullptr);
    EXPECT_FALSE(c.ExecuteSQL("SELECT 1"));
    EXPECT_EQ(c.ExecuteReader("SELECT 1"), nullptr);
    EXPECT_EQ(system.GetErrorText(), u"");  // nothing ran, nothing to report

    // A Windows path text, as settings carry it, opens the same file.
    CreateDatabase(dir / "velmora.db");
    // Each slash is turned into a backslash, so the path only opens if Open converts it back to
    // the system's form.
    std::string windowsPath = (dir / "velmora.db").string();
    for (char& ch : windowsPath)
        if (ch == '/') ch = '\\';
    KVRDBConnectionSQLite d;
    EXPECT_TRUE(d.Open(P(windowsPath.c_str()), false));
    EXPECT_TRUE(d.ExecuteSQL("INSERT INTO Versions VALUES (3)"));
    EXPECT_EQ(Query(dir / "velmora.db", "SELECT BuildNumber FROM Versions"), "3");
}

TEST_F(Connection, EveryConnectionWaitsSixtySecondsOnABusyFile) {
    CreateDatabase(dir / "velmora.db");
    for (bool copy : {false, true}) {
        KVRDBConnectionSQLite c;
        ASSERT_TRUE(c.Open(P((dir / "velmora.db").string().c_str()), copy));
        for (bool file : {true, false}) {
            SqliteConnection* s = c.GetSqliteConnection(file);
            // Without a copy the second pass of the inner loop has no connection to ask, so three
            // connections are checked in all: the file alone, then the file and its copy.
            if (!s) continue;
            SqliteReader r = s->executereader("PRAGMA busy_timeout");
            ASSERT_TRUE(r.read());
            EXPECT_EQ(r.getint32(0), 60000);
            r.close();
        }
    }
}

TEST_F(Connection, CopyToMemoryCopiesTablesRowsAndIndexes) {
    // A quote in the folder name, and a table whose CREATE text has no blank
    // before its column list: both copy cleanly.
    const auto file = dir / "it's here.db";
    // The apostrophe would end a quoted SQL literal early if the path were pasted into the ATTACH
    // text; CopyToMemory binds it as a parameter instead.
    CreateDatabase(file, {"CREATE TABLE Tight(x TEXT)", "INSERT INTO Tight VALUES ('kept')",
                          "INSERT INTO Versions VALUES (41)", "INSERT INTO Versions VALUES (42)"});
    KVRDBConnectionSQLite c;
    ASSERT_TRUE(c.Open(P(file.string().c_str()), true));
    ASSERT_NE(c.GetSqliteConnection(false), nullptr);
    EXPECT_EQ(ReadText(c, "SELECT x FROM Tight"), "kept");
    EXPECT_EQ(ReadText(c, "SELECT MAX(BuildNumber) FROM Versions"), "42");
    // The inner query sorts the names before they are joined, so the file and the copy give
    // comparable texts. The underscore in the pattern is a LIKE wildcard that matches any one
    // character.
    const char* indexes = "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                          "AND name LIKE 'IX_%' ORDER BY name)";
    EXPECT_EQ(ReadText(c, indexes), Query(file, indexes));
    // The file is attached under this name only while rows are copied. Were it still attached, the
    // in-memory connection would keep the file open as well.
    EXPECT_EQ(ReadText(c, "SELECT count(*) FROM pragma_database_list WHERE name = 'External'"), "0");

    // Reads come from the copy: a row written to the file by someone else is not seen...
    {
        SqliteConnection other;
        other.open(file.string());
        other.executenonquery("INSERT INTO Versions VALUES (99)");
        other.close();
    }
    EXPECT_EQ(ReadText(c, "SELECT MAX(BuildNumber) FROM Versions"), "42");
    // ...while writes through the connection reach both.
    EXPECT_TRUE(c.ExecuteSQL("INSERT INTO Versions VALUES (100)"));
    // The copy held 42 and the file 99, so 100 is the largest value on both sides only if the
    // insert reached each of them.
    EXPECT_EQ(ReadText(c, "SELECT MAX(BuildNumber) FROM Versions"), "100");
    EXPECT_EQ(Query(file, "SELECT MAX(BuildNumber) FROM Versions"), "100");

    // The file goes first: a statement the file refuses never reaches the copy.
    {
        // This row goes in behind the connection's back, so FileID 5 exists in the file and not in
        // the copy. The insert below is refused by the file, yet the copy alone would have no
        // duplicate to object to. A count of 0 in the copy therefore shows that the statement was
        // never tried there.
        SqliteConnection other;
        other.open(file.string());
        other.executenonquery("INSERT INTO Files (FileID) VALUES (5)");
        other.close();
    }
    EXPECT_FALSE(c.ExecuteSQL("INSERT INTO Files (FileID, Name) VALUES (5, 'copy only?')"));
    EXPECT_EQ(ReadText(c, "SELECT count(*) FROM Files"), "0");
}

// Files that cannot serve as the database fail at Open, each saying what is
// wrong in SQLite's or the system's words, and are left exactly as they were.
TEST_F(Connection, DamagedFilesFailAtOpenWithTheirCause) {
    const auto healthy = dir / "healthy.db";
    CreateDatabase(healthy, {"INSERT INTO Versions VALUES (7)"});
    const std::string good = velmora::testing::ReadFile(healthy);
    // The damaged variants cut into the first 1000 bytes, so the healthy file must be longer than
    // that for them to be real damage.
    ASSERT_GT(good.size(), 4096u);
    // The second row keeps the 100-byte SQLite file header and overwrites the next 200 bytes,
    // leaving the length unchanged. The file is still recognised as a database, and the fault only
    // shows when the schema is read. The third row keeps the header too but loses the rest of the
    // first page.
    const struct {
        const char* what;
        std::string bytes;  // empty: a folder stands at the path
        const char* logged;
        bool box;
    } rows[] = {
        {"text, not a database", std::string(4096, 'x'), "file is not a database", false},
        {"damaged schema page", good.substr(0, 100) + std::string(200, '\xff') + good.substr(300),
         "database disk image is malformed", false},
        {"cut short", good.substr(0, 1000), "database disk image is malformed", false},
        {"a folder", "", "Aborting - Database file cannot be opened: Is a directory.", true},
    };
    for (const auto& row : rows) {
        for (bool copy : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (copy ? ", copied to memory" : ""));
            const auto file = dir / (std::string(row.what) + ".db");
            if (row.bytes.empty())
                std::filesystem::create_directories(file);
            else
                velmora::testing::WriteFile(file, row.bytes);
            capture.ClearLines();
            // Shown keeps adding up over the rows, so each round compares against the count taken
            // before its own Open.
            const size_t boxes = capture.boxes.Shown().size();
            KVRDBConnectionSQLite c;
            EXPECT_FALSE(c.Open(P(file.string().c_str()), copy));
            EXPECT_TRUE(capture.Logged(row.logged)) << capture.LastLine();
            // A folder already fails at the fopen check, before SQLite is involved, so it gets the
            // message box and no Init line. The other rows pass that check and fail inside the try
            // block.
            if (!row.box) {
                EXPECT_TRUE(capture.Logged("Init - error opening database " + file.string() + ": "));
            }
            EXPECT_FALSE(capture.Logged("MISSING"));
            EXPECT_EQ(capture.boxes.Shown().size() - boxes, row.box ? 1u : 0u);
            if (!row.bytes.empty()) {
                EXPECT_EQ(velmora::testing::ReadFile(file), row.bytes);
            }
            EXPECT_EQ(std::filesystem::exists(file.string() + "-journal"), false);
        }
    }
}

// A file the user may read but not write opens for reading, with the warning,
// and is never called missing. As the superuser, who may write anything, the
// check runs in a child process that has given up its rights.
TEST_F(Connection, ReadOnlyFileOpensForReadingWithTheWarning) {
    const auto file = dir / "velmora.db";
    CreateDatabase(file, {"INSERT INTO Versions VALUES (7)"});
    const std::string before = velmora::testing::ReadFile(file);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // The child process below runs under another user, which needs search permission on the folder
    // to reach the file.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);

    // Failures are gathered as text instead of being raised with EXPECT, because a failure
    // recorded in a forked child would not reach the parent's test result. An empty text means
    // every check passed, for both values of copy.
    auto check = [&]() -> std::string {
        std::string failures;
        for (bool copy : {false, true}) {
            capture.ClearLines();
            KVRDBConnectionSQLite c;
            if (!c.Open(P(file.string().c_str()), copy)) return failures + "Open failed; ";
            if (ReadText(c, "SELECT MAX(BuildNumber) FROM Versions") != "7") failures += "read failed; ";
            // With a copy present this also proves the order of writing: the read-only file
            // refuses the DELETE first, so ExecuteSQL returns false.
            if (c.ExecuteSQL("DELETE FROM Versions")) failures += "a write went through; ";
            if (!capture.Logged("Warning - Database file is write protected.")) failures += "no warning logged; ";
            if (capture.Logged("MISSING")) failures += "called missing; ";
        }
        if (system.GetWarningText() != u"Local Database is write protected.") failures += "no warning kept; ";
        return failures;
    };
    std::string failures;
    if (::geteuid() != 0) {
        failures = check();
    } else {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so neither the fixture's destructors nor any later tests
        // run a second time in the duplicated process.
        if (child == 0) {
            ::close(out[0]);
            // The group has to be changed first, since a process that has given up its user rights
            // may no longer change its group.
            std::string result = (::setgid(65534) == 0 && ::setuid(65534) == 0) ? check() : "cannot drop rights";
            if (result.empty()) result = "ok";
            (void)!::write(out[1], result.data(), result.size());
            ::_exit(0);
        }
        ::close(out[1]);
        // The read loop ends when no write end of the pipe is open any more. That is why the
        // parent closes its own write end before it starts reading; otherwise it would wait
        // forever.
        char buffer[512];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) failures.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal may have written nothing, and an empty text counts as success
        // below, so the way it ended is checked separately.
        EXPECT_TRUE(WIFEXITED(status));
        if (failures == "ok") failures.clear();
    }
    EXPECT_EQ(failures, "");
    EXPECT_EQ(velmora::testing::ReadFile(file), before);
}

// A copy into memory that fails keeps its cause in the log line.
TEST_F(Connection, AFailedCopyIsLoggedWithItsCause) {
    const auto file = dir / "velmora.db";
    CreateDatabase(file);
    const std::string before = velmora::testing::ReadFile(file);
    // The hook runs for the file and for the copy. SQLite gives an empty file name for an
    // in-memory database, which is how the copy is picked out, so opening the file itself goes on
    // undisturbed and the failure comes at ATTACH inside CopyToMemory.
    KVRDBConnectionSQLite::OpenedHook() = [](SqliteConnection& c) {
        if (std::string(sqlite3_db_filename(c.handle(), "main")).empty()) RefuseOn(c.handle(), SQLITE_ATTACH);  // the copy
    };
    KVRDBConnectionSQLite c;
    const bool opened = c.Open(P(file.string().c_str()), true);
    // The hook is one static object shared by the whole process. It is cleared before the first
    // check so that no later test opens its connections with the refusal in place.
    KVRDBConnectionSQLite::OpenedHook() = nullptr;
    EXPECT_FALSE(opened);
    EXPECT_TRUE(capture.Logged("Init - error opening database " + file.string() + ": executereader: not authorized"));
    EXPECT_EQ(velmora::testing::ReadFile(file), before);
}

// A copy that refuses a statement after the file took it: a transaction the
// statement began on the file is rolled back there at once.
TEST_F(Connection, ABeginTheCopyRefusesIsUndoneOnTheFile) {
    const auto file = dir / "velmora.db";
    CreateDatabase(file);
    KVRDBConnectionSQLite c;
    ASSERT_TRUE(c.Open(P(file.string().c_str()), true));
    // Run directly on the copy, so the file stays outside a transaction. ExecuteSQL then begins
    // one on the file, sees the copy refuse, and rolls the file back because it was idle
    // beforehand.
    c.GetSqliteConnection(false)->executenonquery("BEGIN");  // a second BEGIN fails on the copy
    EXPECT_FALSE(c.ExecuteSQL("BEGIN TRANSACTION"));
    // sqlite3_get_autocommit gives 1 outside a transaction and 0 inside one, so 1 here means that
    // the file's BEGIN was undone.
    EXPECT_EQ(sqlite3_get_autocommit(c.GetSqliteConnection(true)->handle()), 1);
    // Only the copy is still inside a transaction at this point. Rollback passes over the idle
    // file, where a ROLLBACK would be an error, and still reports success.
    EXPECT_TRUE(c.Rollback());
    EXPECT_EQ(sqlite3_get_autocommit(c.GetSqliteConnection(false)->handle()), 1);
    // Writes commit on the file again.
    EXPECT_TRUE(c.ExecuteSQL("INSERT INTO Versions VALUES (5)"));
    EXPECT_EQ(Query(file, "SELECT MAX(BuildNumber) FROM Versions"), "5");
}

TEST_F(Connection, FailedStatementsAreReportedWithTheirSql) {
    CreateDatabase(dir / "velmora.db");
    KVRDBConnectionSQLite c;
    ASSERT_TRUE(c.Open(P((dir / "velmora.db").string().c_str()), false));
    EXPECT_FALSE(c.ExecuteSQL("DELETE FROM NoSuchTable"));
    EXPECT_EQ(system.GetErrorText(), u"ERROROCCURREDACCESSINGLOCALDATABASE");
    EXPECT_TRUE(capture.Logged(
        "ExecuteSQL - error occured. executereader: no such table: NoSuchTable. Original SQL = DELETE FROM NoSuchTable"));
    // Reading fails by a null recordset where ExecuteSQL returns false, but both go through
    // ReportFailure and log in the same form.
    EXPECT_EQ(c.ExecuteReader("SELECT nothing FROM Versions"), nullptr);
    EXPECT_TRUE(capture.Logged("Original SQL = SELECT nothing FROM Versions"));
}

// ---------------------------------------------------------------- commands and recordsets

struct Commands : Connection {
    std::filesystem::path file;
    KVRDBConnectionSQLite c;
    // The fixture opens on request so that each test can choose whether there is a copy.
    // ASSERT_TRUE needs a function that returns void, and a failure ends this helper only.
    void Open(bool copy) {
        file = dir / "velmora.db";
        CreateDatabase(file, {"CREATE TABLE T (id INTEGER, t TEXT, d REAL, n INTEGER)"});
        ASSERT_TRUE(c.Open(P(file.string().c_str()), copy));
    }
};

TEST_F(Commands, TextTravelsAsUtf8InFull) {
    Open(false);
    std::u16string longText(5000, u'ä');
    // The samples cover plain ASCII, characters of two, three and four UTF-8 bytes, a text of
    // 10000 bytes, the empty text, and a zero character in the middle. The last one needs its
    // length given, since a search for the terminator would stop after the first letter.
    const std::vector<std::u16string> texts = {u"plain", u"Größe ✓ 𝄞", longText, u"", std::u16string(u"a\0b", 3)};
    KVRDBCommandSQLite ins(&c, "INSERT INTO T (id, t) VALUES (?, ?)", true);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ins.SetInt(1, static_cast<int>(i));
        ins.SetString(2, Pyx::PString(texts[i].data(), static_cast<uint32_t>(texts[i].size())));
        EXPECT_EQ(ins.ExecuteNonQuery(), 1);
        ins.Reset();
    }
    // Stored as UTF-8: SQLite itself measures the characters.
    EXPECT_EQ(Query(file, "SELECT length(t) FROM T WHERE id = 1"), "9");
    KVRDBCommandSQLite sel(&c, "SELECT t.t FROM T t WHERE t.id = ?", false);
    static const Pyx::PString column(u"t");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        sel.SetInt(1, static_cast<int>(i));
        std::unique_ptr<KVRDBRecordset> rs(sel.ExecuteReader());
        ASSERT_TRUE(rs && rs->Read());
        Pyx::PString v;
        rs->GetValueString(column, v, false);
        EXPECT_EQ(std::u16string(v.View()), texts[i]) << i;
        // The recordset is released before the statement it reads from is reset for the next id.
        rs.reset();
        sel.Reset();
    }
}

TEST_F(Commands, GettersByNameAndNumber) {
    Open(false);
    ASSERT_TRUE(c.ExecuteSQL("INSERT INTO T VALUES (7, ' \t padded \r\n', 2.5, NULL)"));
    // The first column's name contains a dot, and it is looked up below by the part after the dot
    // alone.
    std::unique_ptr<KVRDBRecordsetSQLite> rs(c.ExecuteReader("SELECT x.id AS \"c.ComponentID\", x.t, x.d, x.n FROM T x"));
    ASSERT_TRUE(rs && rs->Read());
    int id = 0;
    EXPECT_TRUE(rs->GetValueInt(P("ComponentID"), id));
    EXPECT_EQ(id, 7);
    Pyx::PString t;
    rs->GetValueString(P("t"), t, true);
    EXPECT_EQ(U8(t.View()), "padded");
    rs->GetValueString(P("t"), t, false);
    EXPECT_EQ(U8(t.View()), " \t padded \r\n");
    NullType<double> d;
    rs->GetValueDouble(P("d"), d);
    EXPECT_FALSE(d.IsNull());
    EXPECT_EQ(d.GetValue(), 2.5);

    // NULL: a nullable int is null; a nullable bool reads false with the flag clear.
    NullType<int> ni(5);
    rs->GetValueInt(P("n"), ni);
    EXPECT_TRUE(ni.IsNull());
    NullType<bool> nb;
    rs->GetValueBool(P("n"), nb);
    EXPECT_FALSE(nb.IsNull());
    EXPECT_FALSE(nb.GetValue());
    NullType<Pyx::PString> ns(P("old"));
    rs->GetValueString(3, ns, false);
    EXPECT_TRUE(ns.IsNull());

    // A name that is no column, or a column past the last, is an error.
    EXPECT_THROW(rs->GetValueInt(P("Missing"), id), std::out_of_range);
    // The query has four columns, numbered from 0 to 3, so 4 is the first number past the end.
    EXPECT_THROW(rs->GetValueInt(4, id), std::out_of_range);
    EXPECT_FALSE(rs->Read());
}

TEST_F(Commands, WriteThroughReachesFileAndCopy) {
    Open(true);
    KVRDBCommandSQLite ins(&c, "INSERT INTO T (id) VALUES (?)", true);
    KVRDBCommandSQLite sel(&c, "SELECT count(*) FROM T", false);
    ASSERT_NE(ins.GetFileStatement(), nullptr);
    ASSERT_NE(ins.GetMemoryStatement(), nullptr);
    EXPECT_EQ(sel.GetFileStatement(), nullptr);  // reads live on the copy only
    ins.SetInt(1, 1);
    // Two statements ran, but the result is the file's count alone and not the sum of 2.
    EXPECT_EQ(ins.ExecuteNonQuery(), 1);
    ins.Reset();
    // This looks at the file, while the sel command has a statement on the copy only, so both
    // checks are needed to see the row in each.
    EXPECT_EQ(Query(file, "SELECT count(*) FROM T"), "1");
    std::unique_ptr<KVRDBRecordset> rs(sel.ExecuteReader());
    ASSERT_TRUE(rs && rs->Read());
    int n = 0;
    rs->GetValueInt(0, n);
    EXPECT_EQ(n, 1);
}

TEST_F(Commands, FailuresOfReadAndWrite) {
    Open(false);
    // The missing table does not show while the command is built or its parameter stored; the
    // error comes out when the statement is run.
    KVRDBCommandSQLite bad(&c, "SELECT * FROM Missing WHERE id = ?", false);
    bad.SetInt(1, 1);
    EXPECT_EQ(bad.ExecuteReader(), nullptr);
    EXPECT_EQ(system.GetErrorText(), u"ERROROCCURREDACCESSINGLOCALDATABASE");
    EXPECT_TRUE(capture.Logged("Original SQL = SELECT * FROM Missing WHERE id = ?"));
    KVRDBCommandSQLite dup(&c, "INSERT INTO Files (FileID) VALUES (?)", true);
    dup.SetInt(1, 1);
    EXPECT_EQ(dup.ExecuteNonQuery(), 1);
    dup.Reset();
    dup.SetInt(1, 1);
    // The same FileID a second time is refused. Unlike the failed read above, the exception
    // reaches the caller, which still has to call Reset afterwards.
    EXPECT_THROW(dup.ExecuteNonQuery(), std::runtime_error);
    dup.Reset();
}

}  // namespace
