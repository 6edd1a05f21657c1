/*
 * Creates the folders below one temporary root and points an environment variable at each for as
 * long as the object lives.
 */
#include "testing/ScopedFolders.h"

#include <sys/stat.h>

namespace velmora::testing {

ScopedFolders::ScopedFolders() {
    const std::pair<const char*, std::filesystem::path> folders[] = {
        {"VELMORA_APP_DIR", app()},           {"VELMORA_APPDATA_DIR", appData()},
        {"VELMORA_COMMON_APPDATA_DIR", commonAppData()}, {"VELMORA_DOCUMENTS_DIR", documents()},
        {"VELMORA_TEMP_DIR", temp()},         {"VELMORA_REGISTRY_DIR", registry()},
        {"VELMORA_RUNTIME_DIR", runtime()},
    };
    for (const auto& [name, path] : folders) {
        std::filesystem::create_directories(path);
        env_.push_back(std::make_unique<ScopedEnv>(name, path.string()));
    }
    ::chmod(runtime().c_str(), 0700);
}

// Members go in reverse order: env_ restores the variables first, then dir_ deletes the tree they
// named.
ScopedFolders::~ScopedFolders() = default;

}  // namespace velmora::testing
