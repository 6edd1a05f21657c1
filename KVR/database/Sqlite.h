// The thin SQLite layer under the local asset database: four small types.
//
//   SqliteConnection  one open database handle (null when closed)
//   SqliteCommand     one SQL text, its stored parameters, and a statement that
//                     is prepared on the first execution and reset afterwards
//   SqliteReader      the cursor over the rows of one executed statement
//   SqliteParameter   one stored parameter value (owns its text or blob bytes)
//
// Every failure is an exception whose text names the operation:
// std::runtime_error for operational failures, std::out_of_range for a column
// number past the last column. The layer holds no locks; the connection,
// command and query-group classes above it serialise access.
//
// Binding: every execution of a command clears all bindings and binds exactly
// the parameters stored since the last reset, so a placeholder never keeps a
// value from an earlier row; a bind that SQLite refuses is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

struct SqliteParameter {
    enum Type : int32_t { Blob = 0, Double = 1, Int = 2, Int64 = 3, Null = 4, Text = 5 };

    int32_t index = 0;  // 1-based position of the "?" placeholder
    Type type = Null;
    double d = 0.0;
    int32_t i = 0;
    int64_t l = 0;
    std::string bytes;  // text (UTF-8) or blob bytes, copied when stored

    static SqliteParameter MakeNull(int32_t index);
    static SqliteParameter MakeInt(int32_t index, int32_t value);
    static SqliteParameter MakeInt64(int32_t index, int64_t value);
    static SqliteParameter MakeDouble(int32_t index, double value);
    static SqliteParameter MakeText(int32_t index, std::string utf8);
    static SqliteParameter MakeBlob(int32_t index, std::string data);
};

// Clears every binding of the statement, then binds the parameters in order
// (a later one for the same index wins). Throws "bind: ..." when SQLite refuses one.
void SqliteBindAll(sqlite3_stmt* stmt, const std::vector<SqliteParameter>& params);

class SqliteReader {
public:
    SqliteReader() = default;
    SqliteReader(sqlite3* db, sqlite3_stmt* stmt, bool ownedByCommand);

    // Steps the statement: true on a row, false when done.
    bool read();
    // Finalises the statement unless it belongs to a command; the handle becomes null.
    void close();

    int32_t getint32(int column) const;
    int64_t getint64(int column) const;
    double getdouble(int column) const;
    // The column text with all its bytes (NUL bytes included); NULL gives "".
    std::string getstring(int column) const;
    // The same bytes in place: valid until the next step or column call.
    std::string_view gettext(int column) const;
    std::string getcolname(int column) const;
    int columncount() const;
    int columntype(int column) const;  // SQLite's type code; 5 is NULL

    bool isopen() const { return stmt_ != nullptr; }
    sqlite3_stmt* statement() const { return stmt_; }

private:
    void check(const char* op, int column) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int cols_ = 0;
    bool ownedByCommand_ = false;
};

class SqliteConnection {
public:
    SqliteConnection() = default;
    // Closes the database; never throws (a handle that cannot be closed at
    // once is handed to SQLite to close when its last statement goes).
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens for reading and writing (creating the file when missing), or for
    // reading only. Throws "open: unable to open database: <SQLite's text>".
    void open(const std::string& fileName, bool readOnly = false);
    void close();
    void busytimeout(int milliseconds);
    // Prepares a fresh statement (binding the parameters given); the reader
    // finalises it when closed.
    SqliteReader executereader(const std::string& sql, const std::vector<SqliteParameter>& params = {});
    // Runs the text to its first step and returns the change count; the
    // statement is finalised whether or not the step succeeds.
    int executenonquery(const std::string& sql, const std::vector<SqliteParameter>& params = {});

    sqlite3* handle() const { return db_; }
    std::string errmsg() const;

private:
    sqlite3* db_ = nullptr;
};

class SqliteCommand {
public:
    SqliteCommand(SqliteConnection& connection, std::string sql);
    ~SqliteCommand();
    SqliteCommand(const SqliteCommand&) = delete;
    SqliteCommand& operator=(const SqliteCommand&) = delete;

    // Prepares once (or resets), clears the bindings, binds every stored
    // parameter and returns a reader that leaves the statement with the command.
    SqliteReader executereader();
    int executenonquery();
    void store(SqliteParameter parameter) { params_.push_back(std::move(parameter)); }
    // sqlite3_reset, then forgets the stored parameters.
    void reset();
    // Finalises the statement, then forgets the stored parameters.
    void close();

    const std::string& sql() const { return sql_; }
    const std::vector<SqliteParameter>& parameters() const { return params_; }
    bool prepared() const { return prepared_; }
    SqliteConnection& connection() const { return *connection_; }

private:
    SqliteConnection* connection_;
    std::string sql_;
    std::vector<SqliteParameter> params_;
    sqlite3_stmt* stmt_ = nullptr;
    bool prepared_ = false;
};
