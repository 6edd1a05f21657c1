// KVRDBRecordsetSQLite: the cursor over the rows of one executed statement,
// implementing the home model's KVRDBRecordset.
//
// Text is read whole and decoded from UTF-8; trim removes tabs, line feeds,
// carriage returns and blanks from both ends. A column is found by name after
// dropping any table prefix ("c.ComponentID" answers to "ComponentID"); a name
// that matches no column is an error (std::out_of_range), never a default.
// The NullType getters set the null flag for SQL NULL, except the bool one,
// which reads NULL as false (not null). Getters and Read pass on the SQLite
// layer's exceptions.
//
// A recordset made by a command shares the command's statement (and its
// column names) and must be deleted before the command runs again; one made
// by the connection owns its statement. Recordsets take no lock: their users
// hold KVRLocalQueryGroup::barrierLQG while they read.
#pragma once

#include "KVR/database/Sqlite.h"
#include "KVRDBInterfaces.h"

#include <vector>

class KVRDBRecordsetSQLite : public KVRDBRecordset {
public:
    using ColumnNames = std::vector<Pyx::PString>;

    // `names`: the statement's column names as built by ColumnNamesOf, kept by
    // the command; null makes the recordset build its own on first use.
    explicit KVRDBRecordsetSQLite(SqliteReader reader, const ColumnNames* names = nullptr);
    ~KVRDBRecordsetSQLite() override;
    KVRDBRecordsetSQLite(const KVRDBRecordsetSQLite&) = delete;
    KVRDBRecordsetSQLite& operator=(const KVRDBRecordsetSQLite&) = delete;

    bool GetValueString(const Pyx::PString& name, Pyx::PString& value, bool trim) override;
    bool GetValueString(const Pyx::PString& name, NullType<Pyx::PString>& value, bool trim) override;
    bool GetValueString(const int& column, Pyx::PString& value, bool trim) override;
    bool GetValueString(const int& column, NullType<Pyx::PString>& value, bool trim) override;
    bool GetValueInt(const Pyx::PString& name, int& value) override;
    bool GetValueInt(const Pyx::PString& name, NullType<int>& value) override;
    bool GetValueInt(const int& column, int& value) override;
    bool GetValueInt(const int& column, NullType<int>& value) override;
    bool GetValueDouble(const Pyx::PString& name, double& value) override;
    bool GetValueDouble(const Pyx::PString& name, NullType<double>& value) override;
    bool GetValueDouble(const int& column, double& value) override;
    bool GetValueDouble(const int& column, NullType<double>& value) override;
    bool GetValueBool(const Pyx::PString& name, bool& value) override;
    bool GetValueBool(const Pyx::PString& name, NullType<bool>& value) override;
    bool GetValueBool(const int& column, bool& value) override;
    bool GetValueBool(const int& column, NullType<bool>& value) override;
    bool Read() override;
    // The row's values as SQLite holds them (8-bit text without a copy), for
    // readers that need no record.
    const SqliteReader& Raw() const { return reader_; }

    // The interned column names of a reader's statement, each without its
    // table prefix.
    static ColumnNames ColumnNamesOf(const SqliteReader& reader);

private:
    int ColumnOf(const char* op, const Pyx::PString& name);
    bool IsNull(int column) const;

    SqliteReader reader_;
    const ColumnNames* names_;
    ColumnNames ownNames_;
};
