/*
 * Turns one SQL text into one or two statements and drives them as a single command. The setters
 * all end in Store, which hands the parameter to each statement that exists, and the two execute
 * methods then choose what runs. Nulls are sorted out in the setters, so Store gets a finished
 * parameter. The expected round is set, execute, Reset.
 */
#include "KVR/database/KVRDBCommandSQLite.h"

#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseHost.h"
#include "KVR/database/KVRDatabaseLog.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <stdexcept>

Pyx::CheckedRecursiveMutex& KVRDBCommandSQLite::ClassLock() {
    static Pyx::CheckedRecursiveMutex lock;
    return lock;
}

KVRDBCommandSQLite::KVRDBCommandSQLite(KVRDBConnectionSQLite* connection, const Pyx::AnsiString& sql,
                                       bool writeThrough) {
    Pyx::RecursiveMutexLock guard(ClassLock());
    const std::string text(sql.View());
    // A null connection yields neither statement. The object is still built, and the execute
    // methods deal with the null reader_.
    if (SqliteConnection* memory = connection ? connection->GetSqliteConnection(false) : nullptr)
        memory_ = std::make_unique<SqliteCommand>(*memory, text);
    if (!memory_ || writeThrough) {
        if (SqliteConnection* file = connection ? connection->GetSqliteConnection(true) : nullptr)
            file_ = std::make_unique<SqliteCommand>(*file, text);
    }
    // Borrowed from the unique_ptr that owns it, so it must not be deleted through this pointer.
    reader_ = memory_ ? memory_.get() : file_.get();
}

KVRDBCommandSQLite::~KVRDBCommandSQLite() {
    Pyx::RecursiveMutexLock guard(ClassLock());
    if (file_) file_->close();
    if (memory_) memory_->close();
    reader_ = nullptr;
}

void KVRDBCommandSQLite::Store(const SqliteParameter& parameter) {
    Pyx::RecursiveMutexLock guard(ClassLock());
    if (file_) file_->store(parameter);
    if (memory_) memory_->store(parameter);
}

void KVRDBCommandSQLite::SetNull(int index) { Store(SqliteParameter::MakeNull(index)); }

// SQLite has no boolean type, so true is stored as the integer 1 and false as 0.
void KVRDBCommandSQLite::SetBool(int index, bool value) { SetInt(index, value ? 1 : 0); }

void KVRDBCommandSQLite::SetString(int index, const NullType<Pyx::PString>& value) {
    if (value.IsNull()) {
        SetNull(index);
    } else {
        SetString(index, value.GetValue());
    }
}

void KVRDBCommandSQLite::SetString(int index, const Pyx::PString& value) {
    // No text at all is stored as the empty text.
    Store(SqliteParameter::MakeText(index, Pyx::Utf16ToUtf8(value.View())));
}

void KVRDBCommandSQLite::SetDouble(int index, const NullType<double>& value) {
    if (value.IsNull()) {
        SetNull(index);
    } else {
        SetDouble(index, value.GetValue());
    }
}

void KVRDBCommandSQLite::SetDouble(int index, double value) { Store(SqliteParameter::MakeDouble(index, value)); }

void KVRDBCommandSQLite::SetInt(int index, const NullType<int>& value) {
    if (value.IsNull()) {
        SetNull(index);
    } else {
        SetInt(index, value.GetValue());
    }
}

void KVRDBCommandSQLite::SetInt(int index, int value) { Store(SqliteParameter::MakeInt(index, value)); }

KVRDBRecordset* KVRDBCommandSQLite::ExecuteReader() {
    Pyx::RecursiveMutexLock guard(ClassLock());
    if (!reader_) return nullptr;
    try {
        SqliteReader reader = reader_->executereader();
        // The names are collected on the first successful run and reused, which holds because the
        // SQL text is fixed at construction. The recordset is handed the address of this member.
        if (!columnsKnown_) {
            columns_ = KVRDBRecordsetSQLite::ColumnNamesOf(reader);
            columnsKnown_ = true;
        }
        return new KVRDBRecordsetSQLite(reader, &columns_);
    } catch (const std::exception& e) {
        KVRDatabaseHost::ReportError(u"ERROROCCURREDACCESSINGLOCALDATABASE");
        const std::u16string error = Pyx::Utf8ToUtf16(e.what());
        const std::u16string sql = Pyx::Utf8ToUtf16(reader_->sql());
        KVRDatabaseLog::Error(u"KVRDBCommandSQLite", u"ExecuteSQL - error occured. %s. Original SQL = %s",
                              error.c_str(), sql.c_str());
        return nullptr;
    }
}

void KVRDBCommandSQLite::Reset() {
    Pyx::RecursiveMutexLock guard(ClassLock());
    if (file_) file_->reset();
    if (memory_) memory_->reset();
}

int KVRDBCommandSQLite::ExecuteNonQuery() {
    Pyx::RecursiveMutexLock guard(ClassLock());
    // A read command made over the copy has no file statement: it runs where it reads.
    SqliteCommand* first = file_ ? file_.get() : reader_;
    // A return of 0 would read as a run that changed no rows, so having no statement throws
    // instead.
    if (!first) throw std::runtime_error("executenonquery: no statement");
    const int changes = first->executenonquery();
    // Reached only when the first statement did not throw, so a write the file refuses leaves the
    // copy as it was. The pointer check keeps a lone copy statement from running twice.
    if (memory_ && first != memory_.get()) memory_->executenonquery();
    return changes;
}
