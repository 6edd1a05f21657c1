/*
 * Resolves the program's folders from environment variables with fallbacks, and creates folders
 * that are closed to other users. GetKnownFolder tries the variable named by KnownFolderVariable
 * first, then for some folders a variable of the desktop or system, and finally a derived or fixed
 * path. PrivateRuntimeFolder builds on it: it resolves the runtime root and passes first the root
 * and then the subfolder through PrivateFolder, which creates what is missing and checks the
 * result.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "Pyx/PyxBasis/PyxRuntimeFolder.h"

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

// An environment variable's value, or "" when unset.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

Result<fs::path> HomeFolder() {
    // The user database is asked only when HOME is unset or empty; a relative HOME is an error and
    // does not lead to that fallback.
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    if (home.empty() || home[0] != '/') return Status::Error(ENOENT, "no home folder");
    return fs::path(home);
}

// The folder an absolute environment variable names, or `fallback()` when it
// is unset or empty.
template <class Fallback>
Result<fs::path> FromEnv(const char* name, Fallback fallback) {
    std::string value = Env(name);
    if (value.empty()) return fallback();
    // A relative value is an error, not a reason to use the fallback, so a mistyped setting does
    // not silently lead elsewhere.
    if (value[0] != '/') return Status::Error(EINVAL, std::string(name) + " must be an absolute path");
    // With the loop below, "/data/x/" becomes "/data/x"; "/" has no relative part and stays as it
    // is.
    fs::path p(value);
    // No trailing separator, as the shell's folders come back.
    while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
    return p;
}

Result<fs::path> ProgramFolder() {
    std::error_code ec;
    // The link names the running executable, so the result does not depend on the working
    // directory.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return Status::Error(ec.value(), "cannot read /proc/self/exe");
    return exe.parent_path();
}

// Why `folder` (which must exist) cannot be a private folder of this user:
// Ok when it is a real folder (not a link), owned by the user, closed to
// group and others.
Status CheckPrivate(const fs::path& folder) {
    switch (int code = Pyx::CheckPrivateFolder(folder.string())) {
        case 0: return Status::Ok();
        case ENOTDIR: return Status::Error(code, folder.string() + " is not a folder");
        case EPERM: return Status::Error(code, folder.string() + " belongs to another user or is open to others");
        default: return Status::Error(code, "cannot examine " + folder.string());
    }
}

// The runtime folder when the session gives none: Pyx::SharedTempRuntimeFolder,
// the one rule the engine's named sockets follow too.
Result<fs::path> SharedTempRuntimeFolder() {
    auto temp = GetKnownFolder(KnownFolder::Temp);
    if (!temp) return temp.status();
    // The data folder is optional here: when it cannot be resolved, an empty string is passed on.
    // A failed temp lookup ends the call instead.
    auto data = GetKnownFolder(KnownFolder::UserAppData);
    Pyx::RuntimeFolderResult r = Pyx::SharedTempRuntimeFolder(temp->string(), data ? data->string() : std::string());
    if (r.folder.empty()) return Status::Error(r.code, r.error);
    return fs::path(r.folder);
}

}  // namespace

const char* KnownFolderVariable(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::Application: return "VELMORA_APP_DIR";
        case KnownFolder::UserAppData: return "VELMORA_APPDATA_DIR";
        case KnownFolder::CommonAppData: return "VELMORA_COMMON_APPDATA_DIR";
        case KnownFolder::Documents: return "VELMORA_DOCUMENTS_DIR";
        case KnownFolder::Temp: return "VELMORA_TEMP_DIR";
        case KnownFolder::RegistryStore: return "VELMORA_REGISTRY_DIR";
        case KnownFolder::Runtime: return "VELMORA_RUNTIME_DIR";
    }
    return "";
}

Result<fs::path> GetKnownFolder(KnownFolder folder) {
    const char* var = KnownFolderVariable(folder);
    switch (folder) {
        case KnownFolder::Application:
            return FromEnv(var, ProgramFolder);
        case KnownFolder::UserAppData:
            // The fallbacks nest: VELMORA_APPDATA_DIR, then XDG_DATA_HOME, then .local/share under
            // the home folder. Each inner function runs only when the variable before it is unset
            // or empty, so a home folder is needed only at the last step.
            return FromEnv(var, [] {
                return FromEnv("XDG_DATA_HOME", []() -> Result<fs::path> {
                    auto home = HomeFolder();
                    if (!home) return home.status();
                    return *home / ".local" / "share";
                });
            });
        case KnownFolder::CommonAppData:
            return FromEnv(var, [] { return Result<fs::path>(fs::path("/var/lib")); });
        case KnownFolder::Documents:
            return FromEnv(var, [] {
                return FromEnv("XDG_DOCUMENTS_DIR", []() -> Result<fs::path> {
                    auto home = HomeFolder();
                    if (!home) return home.status();
                    return *home / "Documents";
                });
            });
        case KnownFolder::Temp:
            return FromEnv(var, [] {
                return FromEnv("TMPDIR", [] { return Result<fs::path>(fs::path("/tmp")); });
            });
        case KnownFolder::RegistryStore:
            return FromEnv(var, []() -> Result<fs::path> {
                auto data = GetKnownFolder(KnownFolder::UserAppData);
                if (!data) return data.status();
                return *data / "Velmora" / "Registry";
            });
        case KnownFolder::Runtime:
            return FromEnv(var, []() -> Result<fs::path> {
                // Unlike in FromEnv, a relative value counts as unset here, and the shared temp
                // folder is used.
                std::string xdg = Env("XDG_RUNTIME_DIR");
                if (!xdg.empty() && xdg[0] == '/') return fs::path(xdg) / "velmora";
                return SharedTempRuntimeFolder();
            });
    }
    return Status::Error(EINVAL, "unknown folder");
}

Status PrivateFolder(const fs::path& folder) {
    std::error_code ec;
    // The error code is not examined: if the parent is still missing, mkdir fails and its error is
    // returned.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    // The mode is given at creation, so a new folder does not start out open to group or others.
    // An existing path is accepted at this point and left to CheckPrivate to judge.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Status::FromErrno("cannot create " + folder.string());
    return CheckPrivate(folder);
}

Result<fs::path> PrivateRuntimeFolder(const fs::path& sub) {
    auto root = GetKnownFolder(KnownFolder::Runtime);
    if (!root) return root.status();
    // The root comes first; otherwise PrivateFolder would create it as a mere parent, with default
    // permissions and unchecked. `sub` must be relative, because joining an absolute path would
    // replace the root.
    Status s = PrivateFolder(*root);
    if (!s) return s;
    fs::path folder = *root / sub;
    s = PrivateFolder(folder);
    if (!s) return s;
    return folder;
}

}  // namespace velmora::platform
