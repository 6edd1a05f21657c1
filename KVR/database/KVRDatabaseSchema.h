// The tables of the local asset database "velmora.db".
//
// The file is installed with the program, which creates no persistent table of
// its own (only the per-connection TEMP keyword table). These statements create
// an empty database with every table and column the program's SQL uses, with
// keys on the columns its lookups and writers rely on; installers, tools and
// tests build databases from them.
//
// Ids are signed 32-bit integers, booleans are 0/1 integers, text is UTF-8.
#pragma once

#include <cstddef>

class SqliteConnection;

namespace KVRDatabaseSchema {

// The CREATE statements, tables first, then indexes, in a fixed order.
extern const char* const kStatements[];
extern const std::size_t kStatementCount;

// The persistent tables, in creation order.
extern const char* const kTables[];
extern const std::size_t kTableCount;

// Creates every table and index in one transaction on an open connection.
// Throws the SQLite layer's std::runtime_error on failure (nothing is left
// half-created: the transaction is rolled back).
void Create(SqliteConnection& connection);

}  // namespace KVRDatabaseSchema
