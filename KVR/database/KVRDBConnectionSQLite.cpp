#include "KVR/database/KVRDBConnectionSQLite.h"

#include "KVR/database/KVRDBRecordsetSQLite.h"
#include "KVR/database/KVRDatabaseHost.h"
#include "KVR/database/KVRDatabaseLog.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const char16_t* const kChannel = u"KVRDBConnectionSQLite";
const char16_t* const kAccessError = u"ERROROCCURREDACCESSINGLOCALDATABASE";


// The database path as this system opens it (UTF-8, backslashes as '/').
std::string NativePath(const Pyx::PString& path) { return velmora::platform::OsPath(path.View()).string(); }

// An identifier put between double quotes, its own quotes doubled.
std::string QuoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

Pyx::CheckedRecursiveMutex& KVRDBConnectionSQLite::ClassLock() {
    static Pyx::CheckedRecursiveMutex lock;
    return lock;
}

SqliteConnection* KVRDBConnectionSQLite::GetSqliteConnection(bool file) const {
    Pyx::RecursiveMutexLock guard(ClassLock());
    return file ? file_.get() : memory_.get();
}

KVRDBConnectionSQLite::KVRDBConnectionSQLite() = default;

KVRDBConnectionSQLite::~KVRDBConnectionSQLite() {
    Pyx::RecursiveMutexLock guard(ClassLock());
    for (std::unique_ptr<SqliteConnection>* c : {&file_, &memory_}) {
        if (!*c) continue;
        try {
            (*c)->close();
        } catch (const std::exception&) {
            KVRDatabaseLog::Error(kChannel, u"~KVRDBConnectionSQLite - error closing database");
        }
        c->reset();  // the layer's destructor hands a stuck handle to SQLite and never raises
    }
}

bool KVRDBConnectionSQLite::Open(const Pyx::PString& path, bool copyToMemory) {
    Pyx::RecursiveMutexLock guard(ClassLock());
    const std::string native = NativePath(path);

    // The file must exist and open for reading and writing, or at least for
    // reading: a write-protected file serves reads and is reported as such.
    bool readOnly = false;
    if (FILE* probe = std::fopen(native.c_str(), "r+")) {
        std::fclose(probe);
    } else {
        const int why = errno;
        FILE* reader = (why == EACCES || why == EROFS || why == EPERM) ? std::fopen(native.c_str(), "r") : nullptr;
        if (reader) {
            std::fclose(reader);
            readOnly = true;
        } else {
            guard.Unlock();
            if (why == ENOENT) {
                KVRDatabaseLog::Error(kChannel, u"Aborting - Database file is **MISSING**.");
            } else {
                const std::u16string reason = Pyx::Utf8ToUtf16(std::strerror(why));
                KVRDatabaseLog::Error(kChannel, u"Aborting - Database file cannot be opened: %s.", reason.c_str());
            }
            char16_t text[4096];
            if (Pyx::FormatW(text, 4096,
                             u"Velmora is unable to start.  This may be because Velmora was installed by an "
                             u"Administrator and this is an non-Administrator account. (looking for %s)",
                             path.Text() ? path.Text() : u"") < 0) {
                text[4095] = 0;
            }
            velmora::platform::MessageBox(text, u"Velmora", velmora::platform::MB_TASKMODAL);
            return false;
        }
    }
    if (readOnly || ::access(native.c_str(), W_OK) != 0) {
        readOnly = true;
        KVRDatabaseHost::ReportWarning(u"Local Database is write protected.");
        KVRDatabaseLog::Error(kChannel, u"Warning - Database file is write protected.");
    }

    try {
        file_ = std::make_unique<SqliteConnection>();
        file_->open(native, readOnly);
        if (OpenedHook()) OpenedHook()(*file_);
        file_->busytimeout(kBusyTimeoutMs);
        // Opening reads nothing: read the schema now, so that a file that is
        // no database, or whose schema is damaged, fails here with SQLite's
        // own words rather than at the first query.
        file_->executenonquery("SELECT count(*) FROM sqlite_master");
        if (copyToMemory) {
            memory_ = std::make_unique<SqliteConnection>();
            memory_->open(":memory:");
            if (OpenedHook()) OpenedHook()(*memory_);
            memory_->busytimeout(kBusyTimeoutMs);
            CopyToMemory(native);
        }
    } catch (const std::exception& e) {
        const std::u16string reason = Pyx::Utf8ToUtf16(e.what());
        const std::u16string where = Pyx::Utf8ToUtf16(native);
        KVRDatabaseLog::Error(kChannel, u"Init - error opening database %s: %s", where.c_str(), reason.c_str());
        return false;
    }
    return true;
}

std::function<void(SqliteConnection&)>& KVRDBConnectionSQLite::OpenedHook() {
    static std::function<void(SqliteConnection&)> hook;
    return hook;
}

void KVRDBConnectionSQLite::CopyToMemory(const std::string& path) {
    SqliteConnection& mem = *memory_;
    SqliteConnection& file = *file_;

    // Tables: their names from the name column, SQLite's own tables left out.
    std::vector<std::string> names;
    mem.executenonquery("BEGIN TRANSACTION");
    {
        SqliteReader r = file.executereader(
            "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        try {
            while (r.read()) {
                names.push_back(r.getstring(0));
                mem.executenonquery(r.getstring(1));
            }
        } catch (...) {
            r.close();
            throw;
        }
        r.close();
    }
    mem.executenonquery("COMMIT TRANSACTION");

    mem.executenonquery("ATTACH ? AS External", {SqliteParameter::MakeText(1, path)});
    mem.executenonquery("BEGIN TRANSACTION");
    for (const std::string& name : names) {
        const std::string quoted = QuoteIdentifier(name);
        mem.executenonquery("INSERT INTO " + quoted + " SELECT * FROM External." + quoted);
    }
    mem.executenonquery("COMMIT TRANSACTION");

    SqliteReader r = file.executereader(
        "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql NOT LIKE 'sqlite_autoindex_%'");
    try {
        mem.executenonquery("BEGIN TRANSACTION");
        while (r.read()) mem.executenonquery(r.getstring(0));
        mem.executenonquery("COMMIT TRANSACTION");
    } catch (...) {
        r.close();
        throw;
    }
    r.close();
    mem.executenonquery("DETACH External");
}

void KVRDBConnectionSQLite::ReportFailure(const char* what, const Pyx::AnsiString& sql) {
    KVRDatabaseHost::ReportError(kAccessError);
    const std::u16string error = Pyx::Utf8ToUtf16(what);
    const std::u16string text = Pyx::Utf8ToUtf16(sql.View());
    KVRDatabaseLog::Error(kChannel, u"ExecuteSQL - error occured. %s. Original SQL = %s", error.c_str(), text.c_str());
}

bool KVRDBConnectionSQLite::ExecuteSQL(const Pyx::AnsiString& sql) { return ExecuteSQL(sql, {}); }

bool KVRDBConnectionSQLite::ExecuteSQL(const Pyx::AnsiString& sql, const std::vector<SqliteParameter>& params) {
    Pyx::RecursiveMutexLock guard(ClassLock());
    if (!file_ || !sql.Text()) return false;
    const bool fileInTransaction = InTransaction(*file_);
    try {
        // The file first: when it refuses the statement the copy is left alone,
        // so a COMMIT that fails on the file never stands on the copy alone.
        file_->executenonquery(sql.Text(), params);
    } catch (const std::exception& e) {
        ReportFailure(e.what(), sql);
        return false;
    }
    if (!memory_) return true;
    // Whether the file was outside a transaction before this statement: the
    // file has run it already, so look at its state as it was.
    const bool fileWasIdle = !fileInTransaction;
    try {
        memory_->executenonquery(sql.Text(), params);
    } catch (const std::exception& e) {
        ReportFailure(e.what(), sql);
        // A transaction this statement began on the file must not stay open
        // there alone: later writes would never commit and other connections
        // to the file would wait on it. (Inside a transaction begun earlier,
        // the caller's rollback undoes both.)
        if (fileWasIdle && InTransaction(*file_)) RollbackOne(*file_, "file");
        return false;
    }
    return true;
}

bool KVRDBConnectionSQLite::InTransaction(SqliteConnection& connection) {
    return connection.handle() != nullptr && sqlite3_get_autocommit(connection.handle()) == 0;
}

bool KVRDBConnectionSQLite::RollbackOne(SqliteConnection& connection, const char* which) {
    try {
        connection.executenonquery("ROLLBACK TRANSACTION");
        return true;
    } catch (const std::exception& e) {
        KVRDatabaseHost::ReportError(kAccessError);
        const std::u16string reason = Pyx::Utf8ToUtf16(e.what());
        const std::u16string name = Pyx::Utf8ToUtf16(which);
        KVRDatabaseLog::Error(kChannel, u"Rollback - the %s transaction could not be undone: %s", name.c_str(),
                              reason.c_str());
        return false;
    }
}

bool KVRDBConnectionSQLite::Rollback() {
    Pyx::RecursiveMutexLock guard(ClassLock());
    bool ok = true;
    for (SqliteConnection* c : {file_.get(), memory_.get()})
        if (c && InTransaction(*c)) ok = RollbackOne(*c, c == file_.get() ? "file" : "copy") && ok;
    return ok;
}

KVRDBRecordsetSQLite* KVRDBConnectionSQLite::ExecuteReader(const Pyx::AnsiString& sql) { return ExecuteReader(sql, {}); }

KVRDBRecordsetSQLite* KVRDBConnectionSQLite::ExecuteReader(const Pyx::AnsiString& sql,
                                                           const std::vector<SqliteParameter>& params) {
    Pyx::RecursiveMutexLock guard(ClassLock());
    SqliteConnection* target = memory_ ? memory_.get() : file_.get();
    if (!target || !sql.Text()) return nullptr;
    try {
        return new KVRDBRecordsetSQLite(target->executereader(sql.Text(), params));
    } catch (const std::exception& e) {
        ReportFailure(e.what(), sql);
        return nullptr;
    }
}
