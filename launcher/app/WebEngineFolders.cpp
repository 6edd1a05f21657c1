/*
 * Points GLib's cached data and cache folders at the launcher's own by setting the XDG variables
 * just long enough for GLib's first look. The answers are then compared with the folders asked
 * for, since an earlier look would have fixed others.
 */
#include "launcher/app/WebEngineFolders.h"

#include <dlfcn.h>

#include <cstdlib>
#include <optional>

namespace velmora::launcher::view {
namespace {

// Sets an environment variable for the scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // Copied because the setenv below may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    // Empty when the variable was unset, so the destructor removes it rather than leaving an empty
    // value.
    std::optional<std::string> old_;
};

}  // namespace

bool KeepWebEngineFoldersIn(const std::filesystem::path& data, const std::filesystem::path& cache,
                            const std::filesystem::path& runtime, std::string& why) {
    const char* sessionRuntime = std::getenv("XDG_RUNTIME_DIR");
    // An empty value counts as unset; unlike the two scoped variables this one stays, even when
    // false is returned below.
    if ((!sessionRuntime || !*sessionRuntime) && !runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // GLib's own functions, looked up in the running program (the toolkit brings GLib in).
    using FolderFunction = const char* (*)();
    auto userData = reinterpret_cast<FolderFunction>(::dlsym(RTLD_DEFAULT, "g_get_user_data_dir"));
    auto userCache = reinterpret_cast<FolderFunction>(::dlsym(RTLD_DEFAULT, "g_get_user_cache_dir"));
    if (!userData || !userCache) {
        why = "GLib is not part of this program";
        return false;
    }
    const char* settledData = nullptr;
    const char* settledCache = nullptr;
    {
        ScopedVariable dataHome("XDG_DATA_HOME", data.string());
        ScopedVariable cacheHome("XDG_CACHE_HOME", cache.string());
        // GLib keeps this string, so the pointer outlives the scope.
        settledData = userData();
        settledCache = userCache();
    }
    if (!settledData || !settledCache || data != settledData || cache != settledCache) {
        why = "GLib had already settled the user's data and cache folders";
        return false;
    }
    return true;
}

}  // namespace velmora::launcher::view
