// The SQL of the query group: the column list of each table (each ends with
// its FROM clause) and the catalogue of named statements, in registration
// order. Every outside value is a "?" placeholder.
#pragma once

#include <cstddef>
#include <string>

namespace KVRStatementCatalogue {

struct Entry {
    const char16_t* name;
    std::string sql;
    bool writeThrough;  // INSERT and UPDATE statements reach the file and the copy
};

// The 46 entries, in registration order.
const Entry* Entries();
std::size_t EntryCount();

const std::string& ComponentsList();
const std::string& FilesList();
const std::string& MaterialsList();

}  // namespace KVRStatementCatalogue
