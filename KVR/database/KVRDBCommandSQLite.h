// KVRDBCommandSQLite: one prepared SQL statement of the query group's
// catalogue, with typed parameters, implementing the home model's KVRDBCommand.
//
// Without the in-memory copy a command has one statement, on the file. With
// it, a read command has one statement on the copy, and a write-through
// command has two: ExecuteNonQuery runs the file's first, then the copy's, and
// returns the file's change count. Every stored parameter goes to each
// statement. Text parameters are sent as UTF-8.
//
// Parameters stay stored until Reset; callers Reset after each execution.
// ExecuteReader reports a failure (to the task's database system and the log)
// and returns null; ExecuteNonQuery lets the SQLite layer's exception out.
// Every operation runs under one lock shared by all commands of the process,
// taken after KVRLocalQueryGroup::barrierLQG when both are held.
#pragma once

#include "KVR/database/KVRDBRecordsetSQLite.h"
#include "KVR/database/Sqlite.h"
#include "KVRDBInterfaces.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

#include <memory>

class KVRDBConnectionSQLite;

class KVRDBCommandSQLite : public KVRDBCommand {
public:
    KVRDBCommandSQLite(KVRDBConnectionSQLite* connection, const Pyx::AnsiString& sql, bool writeThrough);
    ~KVRDBCommandSQLite() override;
    KVRDBCommandSQLite(const KVRDBCommandSQLite&) = delete;
    KVRDBCommandSQLite& operator=(const KVRDBCommandSQLite&) = delete;

    void SetNull(int index) override;
    void SetBool(int index, bool value) override;
    void SetString(int index, const NullType<Pyx::PString>& value) override;
    void SetString(int index, const Pyx::PString& value) override;
    void SetDouble(int index, const NullType<double>& value) override;
    void SetDouble(int index, double value) override;
    void SetInt(int index, const NullType<int>& value) override;
    void SetInt(int index, int value) override;
    KVRDBRecordset* ExecuteReader() override;
    void Reset() override;
    int ExecuteNonQuery() override;

    // The statement that reads: the copy's when there is one, else the file's.
    SqliteCommand* GetReaderStatement() const { return reader_; }
    SqliteCommand* GetFileStatement() const { return file_.get(); }
    SqliteCommand* GetMemoryStatement() const { return memory_.get(); }

    static Pyx::CheckedRecursiveMutex& ClassLock();

private:
    void Store(const SqliteParameter& parameter);

    // The statements are used under the lock; the pointers are set once, by the constructor.
    std::unique_ptr<SqliteCommand> file_ VELMORA_PT_GUARDED_BY(ClassLock());
    std::unique_ptr<SqliteCommand> memory_ VELMORA_PT_GUARDED_BY(ClassLock());
    SqliteCommand* reader_ VELMORA_PT_GUARDED_BY(ClassLock()) = nullptr;
    KVRDBRecordsetSQLite::ColumnNames columns_ VELMORA_GUARDED_BY(ClassLock());
    bool columnsKnown_ VELMORA_GUARDED_BY(ClassLock()) = false;
};
