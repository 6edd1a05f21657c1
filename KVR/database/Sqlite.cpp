/*
 * Wraps the SQLite C API in classes that turn failures into exceptions. A connection owns the
 * database handle, and its executereader prepares and binds a statement, then gives it to a reader
 * that finalises it in close(). A command keeps one statement and lends it to its readers, so
 * repeated runs need no new compile. Both routes bind through SqliteBindAll and step through
 * SqliteReader::read, which must return true before column values are fetched.
 */
#include "KVR/database/Sqlite.h"

#include <sqlite3.h>

#include <stdexcept>

namespace {

// Copies the message into the exception, so it outlives the handle. Call it right after the
// failure, as sqlite3_errmsg describes the connection's most recent call.
[[noreturn]] void Fail(const std::string& prefix, sqlite3* db) {
    throw std::runtime_error(prefix + (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

// ---------------------------------------------------------------- parameters

SqliteParameter SqliteParameter::MakeNull(int32_t index) {
    SqliteParameter p;
    p.index = index;
    p.type = Null;
    return p;
}

SqliteParameter SqliteParameter::MakeInt(int32_t index, int32_t value) {
    SqliteParameter p;
    p.index = index;
    p.type = Int;
    p.i = value;
    return p;
}

SqliteParameter SqliteParameter::MakeInt64(int32_t index, int64_t value) {
    SqliteParameter p;
    p.index = index;
    p.type = Int64;
    p.l = value;
    return p;
}

SqliteParameter SqliteParameter::MakeDouble(int32_t index, double value) {
    SqliteParameter p;
    p.index = index;
    p.type = Double;
    p.d = value;
    return p;
}

SqliteParameter SqliteParameter::MakeText(int32_t index, std::string utf8) {
    SqliteParameter p;
    p.index = index;
    p.type = Text;
    p.bytes = std::move(utf8);
    return p;
}

SqliteParameter SqliteParameter::MakeBlob(int32_t index, std::string data) {
    SqliteParameter p;
    p.index = index;
    p.type = Blob;
    p.bytes = std::move(data);
    return p;
}

// Clears old bindings first, so a parameter absent from params is NULL rather than a value from
// the previous run. Indexes start at 1, unlike reader columns. If one appears twice the later
// value wins, and one the SQL does not have raises an error.
void SqliteBindAll(sqlite3_stmt* stmt, const std::vector<SqliteParameter>& params) {
    sqlite3_clear_bindings(stmt);
    for (const SqliteParameter& p : params) {
        int rc = SQLITE_OK;
        switch (p.type) {
            case SqliteParameter::Blob:
                // SQLITE_TRANSIENT makes SQLite keep its own copy, because params may be gone
                // before the reader steps. An empty string still has a non-null data(), so it
                // binds as a zero-length blob, not NULL.
                rc = sqlite3_bind_blob(stmt, p.index, p.bytes.data(), static_cast<int>(p.bytes.size()),
                                       SQLITE_TRANSIENT);
                break;
            case SqliteParameter::Double: rc = sqlite3_bind_double(stmt, p.index, p.d); break;
            case SqliteParameter::Int: rc = sqlite3_bind_int(stmt, p.index, p.i); break;
            case SqliteParameter::Int64: rc = sqlite3_bind_int64(stmt, p.index, p.l); break;
            case SqliteParameter::Null: rc = sqlite3_bind_null(stmt, p.index); break;
            case SqliteParameter::Text:
                rc = sqlite3_bind_text(stmt, p.index, p.bytes.data(), static_cast<int>(p.bytes.size()),
                                       SQLITE_TRANSIENT);
                break;
            default: rc = SQLITE_MISUSE; break;
        }
        if (rc != SQLITE_OK) {
            // Leave no half-bound statement behind.
            sqlite3_clear_bindings(stmt);
            throw std::runtime_error("bind: parameter " + std::to_string(p.index) + ": " + sqlite3_errstr(rc));
        }
    }
}

// ---------------------------------------------------------------- reader

SqliteReader::SqliteReader(sqlite3* db, sqlite3_stmt* stmt, bool ownedByCommand)
    : db_(db), stmt_(stmt), cols_(stmt ? sqlite3_column_count(stmt) : 0), ownedByCommand_(ownedByCommand) {}

// The first call runs the statement up to its first row. One that yields no rows does all its work
// in that call and returns false.
bool SqliteReader::read() {
    if (!stmt_) throw std::runtime_error("read: reader is closed");
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(sqlite3_errmsg(db_));
}

void SqliteReader::close() {
    // A statement lent by a command is neither finalised nor reset here; finalising it would leave
    // the command holding a dangling pointer.
    if (stmt_ && !ownedByCommand_) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

void SqliteReader::check(const char* op, int column) const {
    if (!stmt_) throw std::runtime_error(std::string(op) + ": reader is closed");
    // With 7 columns, column 6 passes and 7 throws, as 7 > 6.
    if (column > cols_ - 1) throw std::out_of_range(std::string(op) + ": index out of range");
}

// SQLite converts the value: NULL reads as 0, and a wider integer keeps just its low 32 bits. Use
// columntype to tell NULL from a stored 0.
int32_t SqliteReader::getint32(int column) const {
    check("getint32", column);
    return sqlite3_column_int(stmt_, column);
}

int64_t SqliteReader::getint64(int column) const {
    check("getint64", column);
    return sqlite3_column_int64(stmt_, column);
}

double SqliteReader::getdouble(int column) const {
    check("getdouble", column);
    return sqlite3_column_double(stmt_, column);
}

std::string SqliteReader::getstring(int column) const {
    check("getstring", column);
    // Text first, then its length: the order SQLite documents for a stable pointer.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return std::string();
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// Avoids getstring's copy. The view points into SQLite's buffer and goes stale at the next step,
// reset, finalise or conversion of that column, so copy it before calling read() again.
std::string_view SqliteReader::gettext(int column) const {
    check("getstring", column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return std::string_view();
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string SqliteReader::getcolname(int column) const {
    check("getcolname", column);
    const char* name = sqlite3_column_name(stmt_, column);
    return name ? std::string(name) : std::string();
}

int SqliteReader::columncount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

// Ask before using a getter, since SQLite leaves the type undefined after a conversion.
int SqliteReader::columntype(int column) const { return sqlite3_column_type(stmt_, column); }

// ---------------------------------------------------------------- connection

SqliteConnection::~SqliteConnection() {
    if (!db_) return;
    if (sqlite3_close(db_) != SQLITE_OK) {
        // Statements are still open: let SQLite close the handle once they are
        // finalised rather than leak it or raise from a destructor.
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
}

void SqliteConnection::open(const std::string& fileName, bool readOnly) {
    sqlite3* db = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(fileName.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 hands back a handle even on failure; it must be closed.
        const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) sqlite3_close(db);
        throw std::runtime_error("open: unable to open database: " + why);
    }
    // The old handle goes only after the new one has opened, so a failed open keeps the current
    // connection. The v2 close waits for its remaining statements.
    if (db_) sqlite3_close_v2(db_);
    db_ = db;
}

void SqliteConnection::close() {
    if (!db_) return;
    // SQLite refuses while statements are unfinalised. db_ is kept, so the caller can close them
    // and try again.
    if (sqlite3_close(db_) != SQLITE_OK) Fail("close: ", db_);
    db_ = nullptr;
}

void SqliteConnection::busytimeout(int milliseconds) {
    if (!db_) return;
    if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) Fail("busytimeout: ", db_);
}

std::string SqliteConnection::errmsg() const { return db_ ? sqlite3_errmsg(db_) : std::string(); }

// Compiles only the first statement in sql; text after it is not run. The returned reader owns the
// statement, and a failure finalises it here.
SqliteReader SqliteConnection::executereader(const std::string& sql, const std::vector<SqliteParameter>& params) {
    if (!db_) throw std::runtime_error("executereader: database is closed");
    sqlite3_stmt* stmt = nullptr;
    // The current prepare form: a statement prepared before a schema change
    // (the TEMP keyword table, an ATTACH) is re-prepared by SQLite instead of
    // failing on its next step.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        if (stmt) sqlite3_finalize(stmt);
        Fail("executereader: ", db_);
    }
    if (!stmt) throw std::runtime_error("executereader: empty statement");
    try {
        SqliteBindAll(stmt, params);
    } catch (...) {
        sqlite3_finalize(stmt);
        throw;
    }
    return SqliteReader(db_, stmt, false);
}

// One step completes an INSERT or UPDATE that has no RETURNING clause. The result counts rows of
// the latest INSERT, UPDATE or DELETE on the connection, so a CREATE leaves the earlier count
// standing.
int SqliteConnection::executenonquery(const std::string& sql, const std::vector<SqliteParameter>& params) {
    SqliteReader reader = executereader(sql, params);
    try {
        reader.read();
    } catch (...) {
        reader.close();
        throw;
    }
    reader.close();
    return sqlite3_changes(db_);
}

// ---------------------------------------------------------------- command

SqliteCommand::SqliteCommand(SqliteConnection& connection, std::string sql)
    : connection_(&connection), sql_(std::move(sql)) {}

SqliteCommand::~SqliteCommand() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// Readers from one command share its single statement, so another call here ends the rows of the
// previous reader.
SqliteReader SqliteCommand::executereader() {
    sqlite3* db = connection_->handle();
    if (!db) throw std::runtime_error("executereader: database is closed");
    if (!prepared_) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql_.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            if (stmt) sqlite3_finalize(stmt);
            Fail("executereader: ", db);
        }
        if (!stmt) throw std::runtime_error("executereader: empty statement");
        stmt_ = stmt;
        prepared_ = true;
    } else {
        // SQLite rejects binds on a statement that was stepped and not reset, so this must precede
        // SqliteBindAll.
        sqlite3_reset(stmt_);
    }
    SqliteBindAll(stmt_, params_);
    return SqliteReader(db, stmt_, true);
}

int SqliteCommand::executenonquery() {
    SqliteReader reader = executereader();
    reader.read();
    reader.close();
    return sqlite3_changes(connection_->handle());
}

// Keeps the compiled statement, unlike close(). The values already bound stay in SQLite until the
// next executereader clears them.
void SqliteCommand::reset() {
    if (stmt_) sqlite3_reset(stmt_);
    params_.clear();
}

void SqliteCommand::close() {
    if (stmt_) {
        // Makes the next executereader compile sql_ again instead of resetting a finalised
        // statement.
        prepared_ = false;
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
    params_.clear();
}
