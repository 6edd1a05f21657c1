/*
 * Tests the SQLite layer on real database files in temporary directories. Each fixture test gets a
 * new file with an empty table t and checks error texts, rebinding between executions, who
 * finalises a statement, or whole-text reads; the schema test opens its own file and creates the
 * tables through KVRDatabaseSchema. SqliteReader has no destructor, so a reader taken straight
 * from a connection must be closed by hand, or its statement stays open and blocks a later close
 * of the connection.
 */
#include "KVR/database/Sqlite.h"

#include "KVR/database/KVRDatabaseSchema.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <stdexcept>

namespace {

using velmora::testing::TempDir;

// The connection is declared after the directory, so it is destroyed first and closes its file
// while dir still exists. Columns a and b have no declared type, so SQLite stores the bound values
// without converting them.
struct SqliteLayer : ::testing::Test {
    TempDir dir;
    SqliteConnection db;
    void SetUp() override {
        db.open((dir / "layer.db").string());
        db.executenonquery("CREATE TABLE t (id INTEGER, a, b)");
    }
    // Gives the first column of the first row. A query without rows gives a marker text, which
    // keeps a missing row apart from a NULL, since getstring turns NULL into an empty string.
    std::string Text(const std::string& sql) {
        SqliteReader r = db.executereader(sql);
        std::string s = r.read() ? r.getstring(0) : "<none>";
        r.close();
        return s;
    }
};

// Every failure names its operation; column numbers past the end are a range error.
TEST_F(SqliteLayer, FailuresNameTheOperation) {
    struct Case {
        const char* name;
        std::function<void()> run;
        bool outOfRange;
        const char* text;
    };
    SqliteReader closed;
    // SQLite creates a missing file but not missing folders, hence the first case. The insert into
    // a missing table is already refused when it is prepared, so the expected text names
    // executereader although executenonquery was called.
    const Case cases[] = {
        {"open in a missing folder", [&] { SqliteConnection c; c.open((dir / "no/such/x.db").string()); }, false,
         "open: unable to open database: unable to open database file"},
        {"prepare error", [&] { db.executereader("SELEC 1"); }, false, "executereader: near \"SELEC\": syntax error"},
        {"read closed", [&] { closed.read(); }, false, "read: reader is closed"},
        {"getint32 closed", [&] { closed.getint32(0); }, false, "getint32: reader is closed"},
        {"getstring past end",
         [&] {
             // Two columns make 0 and 1 the valid numbers, so 2 is the first past the end.
             SqliteReader r = db.executereader("SELECT 1, 2");
             r.read();
             // The exception would skip a plain close after this line and leave the statement open
             // on db.
             try { r.getstring(2); } catch (...) { r.close(); throw; }
         },
         true, "getstring: index out of range"},
        {"step error text is SQLite's",
         [&] { db.executenonquery("INSERT INTO missing VALUES (1)"); }, false,
         "executereader: no such table: missing"},
        {"bind refused",
         [&] {
             SqliteCommand c(db, "SELECT ?");
             c.store(SqliteParameter::MakeInt(2, 5));
             c.executereader();
         },
         false, "bind: parameter 2: column index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            // std::out_of_range derives from std::logic_error, not std::runtime_error, so the two
            // handlers cannot take each other's exceptions.
            EXPECT_TRUE(c.outOfRange);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.outOfRange);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST_F(SqliteLayer, CommandPreparesOnceAndNeverReusesOldBindings) {
    SqliteCommand ins(db, "INSERT INTO t VALUES (?, ?, ?)");
    ins.store(SqliteParameter::MakeInt(1, 1));
    ins.store(SqliteParameter::MakeText(2, "first"));
    ins.store(SqliteParameter::MakeDouble(3, 2.5));
    EXPECT_EQ(ins.executenonquery(), 1);
    ins.reset();
    EXPECT_TRUE(ins.prepared());
    // Second row binds only the id: the other placeholders must be NULL, not
    // the values of the first row.
    ins.store(SqliteParameter::MakeInt(1, 2));
    // sqlite3_reset alone keeps old bindings; without the clearing before each execution this row
    // would repeat "first" and 2.5.
    EXPECT_EQ(ins.executenonquery(), 1);
    ins.reset();
    // Joining a plain NULL with || gives NULL, so quote() first turns each one into the word NULL,
    // and two of them read "NULLNULL".
    EXPECT_EQ(Text("SELECT quote(a) || quote(b) FROM t WHERE id = 2"), "NULLNULL");
    EXPECT_EQ(Text("SELECT a || b FROM t WHERE id = 1"), "first2.5");

    // A failed prepare leaves the flag clear, so the next execution prepares again.
    SqliteCommand late(db, "SELECT x FROM later");
    EXPECT_THROW(late.executereader(), std::runtime_error);
    EXPECT_FALSE(late.prepared());
    db.executenonquery("CREATE TABLE later (x)");
    SqliteReader r = late.executereader();
    EXPECT_FALSE(r.read());
    r.close();
}

TEST_F(SqliteLayer, ReadersOfCommandsLeaveTheStatementWithTheCommand) {
    db.executenonquery("INSERT INTO t VALUES (1, 'x', NULL)");
    SqliteCommand sel(db, "SELECT id FROM t WHERE id = ?");
    for (int round = 0; round < 2; ++round) {
        sel.store(SqliteParameter::MakeInt(1, 1));
        SqliteReader r = sel.executereader();
        ASSERT_TRUE(r.read());
        EXPECT_EQ(r.getint32(0), 1);
        EXPECT_FALSE(r.read());
        r.close();
        EXPECT_FALSE(r.isopen());
        // Forgets the stored id; without this the second round would store a second parameter for
        // index 1.
        sel.reset();
    }
    // The command still owns a statement, so the connection refuses to close...
    EXPECT_THROW(db.close(), std::runtime_error);
    EXPECT_NE(db.handle(), nullptr);
    sel.close();
    // ...and closes once the command let go. A connection's own readers finalise.
    SqliteReader own = db.executereader("SELECT 1");
    own.close();
    EXPECT_NO_THROW(db.close());
    EXPECT_EQ(db.handle(), nullptr);
}

TEST_F(SqliteLayer, TextComesBackWhole) {
    std::string withNul("a\0b", 3);
    std::string longText(5000, 'z');
    // The text is now 5002 bytes long, so losing even the last byte would split this character and
    // fail the comparison.
    longText += "\xC3\xA9";  // a two-byte character at the very end
    SqliteCommand ins(db, "INSERT INTO t VALUES (?, ?, NULL)");
    ins.store(SqliteParameter::MakeInt(1, 1));
    ins.store(SqliteParameter::MakeText(2, withNul));
    ins.executenonquery();
    ins.reset();
    ins.store(SqliteParameter::MakeInt(1, 2));
    ins.store(SqliteParameter::MakeText(2, longText));
    ins.executenonquery();
    ins.reset();
    SqliteReader r = db.executereader("SELECT a, b FROM t ORDER BY id");
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.getstring(0), withNul);
    EXPECT_EQ(r.getstring(1), "");
    // An empty text would also read as "", so the type is what proves the NULL.
    EXPECT_EQ(r.columntype(1), SQLITE_NULL);
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.getstring(0), longText);
    EXPECT_EQ(r.getcolname(1), "b");
    r.close();
}

TEST_F(SqliteLayer, DestructorClosesEvenWithOpenStatements) {
    auto* c = new SqliteConnection;
    c->open((dir / "other.db").string());
    auto* cmd = new SqliteCommand(*c, "SELECT 1");
    // Executing prepares the statement; a command that was never executed would leave nothing open
    // when the connection goes.
    cmd->executereader();
    EXPECT_NO_THROW(delete c);  // handed to SQLite to close after the statement
    // The command's connection pointer dangles by now, so its destructor must work from the
    // statement alone.
    delete cmd;                  // the last statement goes: no leak under ASan
}

TEST(SqliteSchema, CreatesEveryTableOnce) {
    TempDir dir;
    SqliteConnection db;
    db.open((dir / "velmora.db").string());
    KVRDatabaseSchema::Create(db);
    for (std::size_t i = 0; i < KVRDatabaseSchema::kTableCount; ++i) {
        // A table name cannot be bound to a placeholder, so it is joined into the text. A missing
        // table throws here, while an empty one still gives one row holding 0.
        SqliteReader r = db.executereader(std::string("SELECT count(*) FROM ") + KVRDatabaseSchema::kTables[i]);
        ASSERT_TRUE(r.read()) << KVRDatabaseSchema::kTables[i];
        EXPECT_EQ(r.getint32(0), 0);
        r.close();
    }
    // A second run fails as a whole and leaves the file as it was.
    EXPECT_THROW(KVRDatabaseSchema::Create(db), std::runtime_error);
    SqliteReader r = db.executereader("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.getint32(0), static_cast<int>(KVRDatabaseSchema::kTableCount));
    r.close();
}

}  // namespace
