// Changing a configuration file that several programs share ("config.txt": the launcher
// and the main program both read, change and save it).
//
// UpdateConfigFile takes an exclusive advisory lock (FileLock) on the lock file
// ".<name>.lock" beside the file, parses the file, lets `change` alter the tree and saves
// it (an atomic replacement), then gives the lock up. Two programs that update the same
// file this way never lose each other's keys: the second one reads what the first saved.
// Nothing is saved when the lock cannot be had, the file does not parse, or `change`
// answers false.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Pyx/PyxBasis/PyxConfigData.h"

namespace velmora::platform {

enum class ConfigUpdate { Saved, NotLocked, NotParsed, Unchanged, NotSaved };

ConfigUpdate UpdateConfigFile(const std::filesystem::path& file, const std::function<bool(Pyx::ConfigData& root)>& change);

// The lock file of `file`.
std::filesystem::path ConfigLockFile(const std::filesystem::path& file);

}  // namespace velmora::platform
