/*
 * Finds or creates a folder that only the current user can enter, and reads from the environment
 * the paths it is built from. The usual name is tried first without any lock. If that fails, an
 * exclusive file lock covers reading the recorded path, checking it and, where needed, making and
 * recording a new folder. Failures come back as an errno value with a text, not as exceptions.
 */
#include "Pyx/PyxBasis/PyxRuntimeFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "Pyx/PyxBasis/PyxNamedObject.h"

namespace Pyx {

namespace {

RuntimeFolderResult Failure(int code, const std::string& what) {
    RuntimeFolderResult r;
    r.code = code;
    r.error = what + ": " + std::strerror(code);
    return r;
}

// `value` when it is absolute; "" (unusable) when it is relative.
std::string Absolute(const char* value) { return value[0] == '/' ? std::string(value) : std::string(); }

// mkdir -p.
void MakeFolders(const std::string& folder) {
    // The search starts at 1 to skip the leading slash: "/a/b" makes "/a", then "/a/b". Results
    // are ignored because existing folders are normal; a real failure shows up when the lock file
    // is opened.
    for (std::size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        ::mkdir(folder.substr(0, at).c_str(), 0777);
    ::mkdir(folder.c_str(), 0777);
}

// The recorded folder's path, or "" when there is none.
std::string ReadRecord(const std::string& record) {
    int fd = OpenRegularFile(record, O_RDONLY);
    if (fd < 0) return std::string();
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A failed read and an empty file both count as no record.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int CheckPrivateFolder(const std::string& folder) {
    struct stat st {};
    // lstat doesn't follow links, so a link to a folder ends as ENOTDIR.
    if (::lstat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return OwnedByUsOnly(st) ? 0 : EPERM;
}

RuntimeFolderResult SharedTempRuntimeFolder(const std::string& temp, const std::string& userData) {
    const std::string uid = std::to_string(static_cast<unsigned long>(::geteuid()));
    const std::string usual = temp + "/velmora-" + uid;
    // An existing name is accepted only if it passes the check; any other outcome falls through to
    // the recorded folder.
    if ((::mkdir(usual.c_str(), 0700) == 0 || errno == EEXIST) && CheckPrivateFolder(usual) == 0)
        return RuntimeFolderResult{usual, 0, {}};

    if (userData.empty()) return Failure(ENOENT, "no user data folder to record a private folder in");
    const std::string data = userData + "/Velmora";
    MakeFolders(data);
    const std::string lockPath = data + "/.runtime-folder.lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return Failure(errno, "cannot open " + lockPath);
    // Closing the descriptor on any return path also drops the lock.
    struct LockHolder {
        int fd;
        ~LockHolder() { ::close(fd); }
    } holder{lock};
    // A signal can interrupt the wait, so EINTR tries again.
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) return Failure(errno, "cannot lock " + lockPath);

    const std::string record = data + "/runtime-folder";
    std::string recorded = ReadRecord(record);
    // A process that waited for the lock finds the path the previous holder recorded and shares
    // that folder instead of making another.
    if (!recorded.empty() && recorded[0] == '/' && CheckPrivateFolder(recorded) == 0)
        return RuntimeFolderResult{recorded, 0, {}};
    std::string fresh = temp + "/velmora-" + uid + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so fresh holds the real path from here
    // on.
    if (::mkdtemp(fresh.data()) == nullptr) return Failure(errno, "cannot create a private folder in " + temp);
    std::string error;
    int code = 0;
    // Other processes could not find a folder without a record, so it is removed again when
    // recording fails.
    if (!AtomicFile::Replace(record, fresh, AtomicFile::Rights::OwnerOnly, &error, &code)) {
        ::rmdir(fresh.c_str());
        RuntimeFolderResult r;
        r.code = code;
        r.error = error;
        return r;
    }
    return RuntimeFolderResult{fresh, 0, {}};
}

std::string TempFolderFromEnvironment() {
    if (const char* v = std::getenv("VELMORA_TEMP_DIR"); v && *v) return v;
    if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
    return "/tmp";
}

std::string UserDataFromEnvironment() {
    // A variable that is set but relative ends the search with an empty result; the next one is
    // not tried.
    if (const char* v = std::getenv("VELMORA_APPDATA_DIR"); v && *v) return Absolute(v);
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return Absolute(x);
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    if (home.empty() || home[0] != '/') return std::string();
    return home + "/.local/share";
}

}  // namespace Pyx
