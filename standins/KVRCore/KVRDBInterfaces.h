// The home model's database interfaces, implemented by the main program over
// SQLite: a connection, a prepared command with typed parameters, and a
// recordset (the cursor over the rows of one executed statement).
//
// The home model calls these through their virtual operations; the order of
// the virtual operations below is the order it relies on.
//
// Recordset getters return true and report failures by standard exceptions
// (std::runtime_error for a failed step or a closed reader, std::out_of_range
// for a column that does not exist), which the caller catches. Column numbers
// are 0-based; names are interned column names as the result rows name them
// (a "c.ComponentID" column answers to "ComponentID").
#pragma once

#include "NullType.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"

class KVRDBRecordset {
public:
    virtual ~KVRDBRecordset() = default;
    virtual bool GetValueString(const Pyx::PString& name, Pyx::PString& value, bool trim) = 0;
    virtual bool GetValueString(const Pyx::PString& name, NullType<Pyx::PString>& value, bool trim) = 0;
    virtual bool GetValueString(const int& column, Pyx::PString& value, bool trim) = 0;
    virtual bool GetValueString(const int& column, NullType<Pyx::PString>& value, bool trim) = 0;
    virtual bool GetValueInt(const Pyx::PString& name, int& value) = 0;
    virtual bool GetValueInt(const Pyx::PString& name, NullType<int>& value) = 0;
    virtual bool GetValueInt(const int& column, int& value) = 0;
    virtual bool GetValueInt(const int& column, NullType<int>& value) = 0;
    virtual bool GetValueDouble(const Pyx::PString& name, double& value) = 0;
    virtual bool GetValueDouble(const Pyx::PString& name, NullType<double>& value) = 0;
    virtual bool GetValueDouble(const int& column, double& value) = 0;
    virtual bool GetValueDouble(const int& column, NullType<double>& value) = 0;
    virtual bool GetValueBool(const Pyx::PString& name, bool& value) = 0;
    virtual bool GetValueBool(const Pyx::PString& name, NullType<bool>& value) = 0;
    virtual bool GetValueBool(const int& column, bool& value) = 0;
    virtual bool GetValueBool(const int& column, NullType<bool>& value) = 0;
    // The next row; false after the last.
    virtual bool Read() = 0;
};

class KVRDBCommand {
public:
    virtual ~KVRDBCommand() = default;
    // Parameters are stored by 1-based placeholder index until the next
    // execution; Reset forgets them.
    virtual void SetNull(int index) = 0;
    virtual void SetBool(int index, bool value) = 0;
    virtual void SetString(int index, const NullType<Pyx::PString>& value) = 0;
    virtual void SetString(int index, const Pyx::PString& value) = 0;
    virtual void SetDouble(int index, const NullType<double>& value) = 0;
    virtual void SetDouble(int index, double value) = 0;
    virtual void SetInt(int index, const NullType<int>& value) = 0;
    virtual void SetInt(int index, int value) = 0;
    // A new recordset owned by the caller, or null when the execution failed.
    virtual KVRDBRecordset* ExecuteReader() = 0;
    virtual void Reset() = 0;
    // Runs a statement without rows; throws on failure; returns the change count.
    virtual int ExecuteNonQuery() = 0;
};

class KVRDBConnection {
public:
    virtual ~KVRDBConnection() = default;
    virtual bool Open(const Pyx::PString& path, bool copyToMemory) = 0;
    virtual bool ExecuteSQL(const Pyx::AnsiString& sql) = 0;
};
