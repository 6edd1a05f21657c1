#include "launcher/LauncherMaintenanceDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileOps.h"

namespace velmora::launcher {
namespace fs = std::filesystem;

namespace {

// SQLite's lock bytes on a database file (the file format's lock-byte page):
// the pending byte, the reserved byte, then the 510 shared bytes.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 2 + 510;

// The database file held locked as an exclusive writer would hold it. The lock
// belongs to this open file (an open-file-description lock), so it conflicts
// with every SQLite connection, ours included, and ends when the file closes.
class DatabaseLock {
public:
    ~DatabaseLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Ok when locked, or when there is no database yet (nobody can be using it).
    platform::Status Take(const fs::path& database) {
        fd_ = ::open(database.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            if (errno == ENOENT) return platform::Status::Ok();
            return platform::Status::FromErrno("cannot open " + database.string());
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kPendingByte;
        lock.l_len = kLockBytes;
        if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) return platform::Status::Ok();
        if (errno == EAGAIN || errno == EACCES) return platform::Status::Error(EBUSY, database.string() + " is in use");
        return platform::Status::FromErrno("cannot lock " + database.string());
    }

private:
    int fd_ = -1;
};

platform::Status RemoveCompanions(const fs::path& database) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::path companion = database;
        companion += suffix;
        if (::unlink(companion.c_str()) != 0 && errno != ENOENT)
            return platform::Status::FromErrno("cannot delete " + companion.string());
    }
    return platform::Status::Ok();
}

}  // namespace

platform::Status ReplaceDatabase(const fs::path& master, const fs::path& database) {
    DatabaseLock lock;
    platform::Status locked = lock.Take(database);
    if (!locked) return locked;
    return platform::CopyFile(master, database, false, [&] { return RemoveCompanions(database); });
}

std::string CheckDatabase(const fs::path& database) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::string problem;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            std::string answer = text ? reinterpret_cast<const char*>(text) : "";
            if (answer != "ok") problem = answer.empty() ? "no answer" : answer;
        } else {
            problem = sqlite3_errmsg(db);
        }
        sqlite3_finalize(stmt);
    } else {
        problem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    sqlite3_close(db);
    return problem;
}

}  // namespace velmora::launcher
