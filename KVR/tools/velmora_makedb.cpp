// velmora_makedb <file>: makes the empty local asset database that an installation
// brings with the program (every table and index of the schema), for set-up scripts.
// An existing file is left alone. Exit code 0 on success, 1 on failure.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/Sqlite.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_makedb <database file>\n");
        return 1;
    }
    if (std::filesystem::exists(argv[1])) return 0;
    try {
        SqliteConnection db;
        db.open(argv[1]);
        KVRDatabaseSchema::Create(db);
        db.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_makedb: %s\n", e.what());
        std::filesystem::remove(argv[1]);
        return 1;
    }
    return 0;
}
