// KVRDBConnectionSQLite: the main program's connection to the local asset
// database file, implementing the home model's KVRDBConnection.
//
// Open checks that the file exists and can be opened: when it is missing it
// logs "Aborting - Database file is **MISSING**." (any other reason it cannot
// be opened is logged with the system's words), shows a task-modal message
// naming the path and fails. A file that opens for reading only is opened
// read-only, with the warning "Local Database is write protected.". Open then
// reads the schema, so a file that is no database or is damaged fails there,
// logged as "Init - error opening database <path>: <SQLite's message>", opens
// with a busy wait of 60000 ms and, when asked, copies every table and index
// into an in-memory database that then serves all reads (a failed copy is
// logged the same way, with its cause). Writes through ExecuteSQL and
// write-through commands go to the file first, then to the copy, so both stay
// alike; when the copy refuses a statement that began a transaction on the
// file, the file's transaction is rolled back at once. Rollback undoes the
// open transaction of each (file and copy) whichever fails.
//
// ExecuteSQL and ExecuteReader report a failed statement to the task's
// database system ("ERROROCCURREDACCESSINGLOCALDATABASE") and log it with its
// SQL. Values from outside travel as bound parameters (the overloads taking a
// parameter list), never inside the SQL text.
//
// One lock shared by every connection of the process (ClassLock) guards the two
// SQLite connections: Open, ExecuteSQL, ExecuteReader, Rollback, GetSqliteConnection
// and the destructor take it. It is recursive, and is taken after
// KVRLocalQueryGroup::barrierLQG and after the command class lock when those are held.
#pragma once

#include "KVR/database/Sqlite.h"
#include "KVRDBInterfaces.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

#include <functional>
#include <memory>
#include <vector>

class KVRDBRecordsetSQLite;

class KVRDBConnectionSQLite : public KVRDBConnection {
public:
    KVRDBConnectionSQLite();
    ~KVRDBConnectionSQLite() override;
    KVRDBConnectionSQLite(const KVRDBConnectionSQLite&) = delete;
    KVRDBConnectionSQLite& operator=(const KVRDBConnectionSQLite&) = delete;

    bool Open(const Pyx::PString& path, bool copyToMemory) override;
    bool ExecuteSQL(const Pyx::AnsiString& sql) override;
    bool ExecuteSQL(const Pyx::AnsiString& sql, const std::vector<SqliteParameter>& params);

    // Runs the text on the copy when there is one, else on the file. The
    // recordset belongs to the caller; null when the statement failed.
    KVRDBRecordsetSQLite* ExecuteReader(const Pyx::AnsiString& sql);
    KVRDBRecordsetSQLite* ExecuteReader(const Pyx::AnsiString& sql, const std::vector<SqliteParameter>& params);

    // true: the file connection; false: the in-memory copy (null without one).
    SqliteConnection* GetSqliteConnection(bool file) const VELMORA_EXCLUDES(ClassLock());

    // Rolls back each of the file and the copy that is inside a transaction,
    // even when the other refuses; false when one could not be rolled back
    // (logged).
    bool Rollback();

    static Pyx::CheckedRecursiveMutex& ClassLock();
    static constexpr int kBusyTimeoutMs = 60000;

    // Fault-injection seam for tests: called with each SQLite connection
    // (file, then copy) right after it is opened. Empty in the program.
    static std::function<void(SqliteConnection&)>& OpenedHook();

private:
    static bool InTransaction(SqliteConnection& connection);
    static bool RollbackOne(SqliteConnection& connection, const char* which);
    void CopyToMemory(const std::string& path) VELMORA_REQUIRES(ClassLock());
    void ReportFailure(const char* what, const Pyx::AnsiString& sql);

    std::unique_ptr<SqliteConnection> file_ VELMORA_GUARDED_BY(ClassLock());
    std::unique_ptr<SqliteConnection> memory_ VELMORA_GUARDED_BY(ClassLock());
};
