/*
 * Runs a read, change and save cycle on a shared configuration file under a lock.
 */
#include "platform/ConfigFile.h"

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/FileLock.h"

namespace velmora::platform {

// For config.txt this gives .config.txt.lock in the same directory.
std::filesystem::path ConfigLockFile(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".lock");
}

ConfigUpdate UpdateConfigFile(const std::filesystem::path& file, const std::function<bool(Pyx::ConfigData& root)>& change) {
    // The lock is held until the function returns. Parsing before taking it could save a stale
    // tree over another program's keys.
    auto lock = FileLock::Acquire(ConfigLockFile(file), FileLock::Mode::Exclusive);
    if (!lock) return ConfigUpdate::NotLocked;
    std::u16string path = Pyx::Utf8ToUtf16(file.string());
    Pyx::ConfigParser parser;
    if (parser.Parse(path.c_str()) != Pyx::ConfigParser::RES_OK || !parser.GetConfig()) return ConfigUpdate::NotParsed;
    if (!change(*parser.GetConfig())) return ConfigUpdate::Unchanged;
    return parser.Save(path.c_str()) ? ConfigUpdate::Saved : ConfigUpdate::NotSaved;
}

}  // namespace velmora::platform
