// Replacing the main program's asset database with the launcher's empty one,
// and checking the result.
//
// ReplaceDatabase copies `master` over `database` in one step under the
// database's own lock: it takes the byte-range locks an exclusive SQLite
// writer holds on the database file (its pending, reserved and shared bytes),
// so no connection reads or writes it meanwhile; a database in use fails with
// EBUSY and is left as it was (the caller tries again later). Within that step
// the copy is written and flushed beside the database, the database's rollback
// journal, write-ahead log and shared-memory index ("-journal", "-wal", "-shm")
// are removed, and the copy is renamed into place. So a journal that a program
// killed mid-transaction left behind is never rolled back into the fresh copy.
// The copy is platform::CopyFile's (an atomic file: the temporaries of killed
// resets go with the next copy that succeeds).
//
// CheckDatabase opens a database file as the main program does and runs
// "PRAGMA integrity_check": empty when it answers "ok", else what it found
// (or why the file could not be read as a database).
#pragma once

#include <filesystem>
#include <string>

#include "platform/Status.h"

namespace velmora::launcher {

platform::Status ReplaceDatabase(const std::filesystem::path& master, const std::filesystem::path& database);

std::string CheckDatabase(const std::filesystem::path& database);

}  // namespace velmora::launcher
