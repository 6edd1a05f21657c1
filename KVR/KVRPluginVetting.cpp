/*
 * Decides which folders below a plug-in root may be handed to the engine, and spells the options
 * that add them. A caller reads the ignore list first and passes it to VetFolders, which filters
 * by name, then opens each remaining folder's libraries through CheckLibrary unless told to skip
 * that. PluginOptions then turns one accepted name into option text. Nothing is kept between
 * calls, and problems are reported only as log lines and shorter results.
 */
#include "KVR/KVRPluginVetting.h"

#include <algorithm>
#include <cstring>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxDynamicLibrary.h"
#include "KVR/KVRTaskChannel.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace KVRPluginVetting {
namespace {

// The format must hold exactly one %s, which takes the UTF-16 text.
void Log(const char16_t* format, const std::u16string& text) {
    KVRTaskChannel()->OutputString(Pyx::LogClient::LevelWarning, format, text.c_str());
}

// False when a release-build library reports another interface version.
bool CheckLibrary(const std::filesystem::path& file, bool bindNow) {
    const std::u16string path = Pyx::Utf8ToUtf16(file.string());
    Pyx::DynamicLibrary library;
    // True here means "no objection": a file that cannot be opened does not count against its
    // folder.
    if (!library.Open(path, bindNow)) return true;
    using BuildType = const char* (*)();
    using Version = int (*)();
    auto buildType = reinterpret_cast<BuildType>(library.Import("GetLibBuildType"));
    if (!buildType) {
        Log(u"Unable to find KVR_PLUGIN_EXPORT_BUILD_TYPE function in %s", path);
        return true;
    }
    bool ok = true;
    const char* type = buildType();
    // Only a release build reaches the version test. A null or different build type leaves ok
    // true, so a development library passes whatever version it has.
    if (type && std::strcmp(type, "DistBuild") == 0) {
        auto version = reinterpret_cast<Version>(library.Import("GetBehaviorPluginVers"));
        if (!version) {
            Log(u"Unable to find KVR_PLUGIN_EXPORT_VERSION function in %s", path);
        } else if (version() != 2) {
            Log(u"Plugin version not valid in %s", path);
            ok = false;
        }
    }
    // The build type's text and both function pointers belong to the loaded library, so closing
    // comes after their last use.
    library.Close();
    return ok;
}

}  // namespace

std::vector<std::u16string> ReadIgnoreList(const std::filesystem::path& configFile) {
    std::vector<std::u16string> ignore;
    // Most installations have no such file: its absence is no news.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(configFile, ec)) return ignore;
    Pyx::ConfigParser parser;
    const std::u16string path = Pyx::Utf8ToUtf16(configFile.string());
    if (parser.Parse(path.c_str()) != 0 || !parser.GetConfig()) return ignore;
    const Pyx::ConfigData& plugins = (*parser.GetConfig())(Pyx::PString(u"Plugins"));
    for (int i = 0; i < plugins.GetChildCount(); ++i) {
        const Pyx::ConfigData& child = plugins[i];
        // Starts afresh for each child, so one entry's True cannot carry over to the next.
        bool skip = false;
        child(Pyx::PString(u"Ignore")) >> skip;
        if (!skip) continue;
        // The entry names its folder: "Tools { Ignore = True; }". A section carries no
        // value of its own, so its name is the folder's.
        const Pyx::PString value = child.ToText();
        const Pyx::PString& name = value.IsNull() || value.View().empty() ? child.GetName() : value;
        if (!name.IsNull()) ignore.emplace_back(name.View());
    }
    return ignore;
}

std::vector<std::u16string> VetFolders(const std::filesystem::path& pluginsFolder,
                                       const std::vector<std::u16string>& ignore, bool skipVersionCheck,
                                       bool bindNow) {
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(pluginsFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) folders.push_back(it->path());
    // Directory iteration has no set order; sorting makes the result and the log repeatable.
    std::sort(folders.begin(), folders.end());

    std::vector<std::u16string> accepted;
    for (const auto& folder : folders) {
        const std::u16string name = Pyx::Utf8ToUtf16(folder.filename().string());
        if (name == u"." || name == u"..") continue;
        // Tested before the ignore list and the version check, so it holds in both modes:
        // PluginOptions puts the name between quotes without escaping it.
        if (name.find(u'"') != std::u16string::npos) {
            Log(u"Ignoring plugin %s", name);
            continue;
        }
        // The comparison is exact, case included: an entry "Tools" does not cover a folder
        // "tools".
        if (std::find(ignore.begin(), ignore.end(), name) != ignore.end()) {
            Log(u"Ignoring plugin %s", name);
            Log(u"Found plugin folder %s", name);
            Log(u"Skipping plugin folder for version checking %s", name);
            continue;
        }
        Log(u"Found plugin folder %s", name);
        bool ok = true;
        if (skipVersionCheck) {
            Log(u"Skipping plugin folder for version checking %s", name);
        } else {
            Log(u"Checking plugin folder for valid dlls %s", name);
            std::vector<std::filesystem::path> libraries;
            std::error_code walk;
            // Looks only at the folder's top level and at the last extension: "a.so" is taken,
            // "a.so.1" is not.
            for (std::filesystem::directory_iterator it(folder, walk), end; !walk && it != end; it.increment(walk))
                if (it->path().extension() == ".so" && it->is_regular_file(walk)) libraries.push_back(it->path());
            std::sort(libraries.begin(), libraries.end());
            // Only logs; ok stays true, so a folder without libraries is still accepted.
            if (walk || libraries.empty())
                Log(u"Unable to find dlls in %s", u"Plugins/" + name + u"/*.so");
            // Goes on after a failure, so the log names each library with a wrong version.
            for (const auto& library : libraries)
                if (!CheckLibrary(library, bindNow)) ok = false;
        }
        if (!ok) continue;
        Log(u"Adding plugin folder to Pyx's PluginSystem %s", name);
        accepted.push_back(name);
    }
    return accepted;
}

// Expects a name that VetFolders accepted. "Tools" gives +PluginIniDir="Plugins\Tools\"
// +PluginDir="Plugins\Tools\", with one blank between the two options.
std::u16string PluginOptions(const std::u16string& folder) {
    const std::u16string quoted = u"\"Plugins\\" + folder + u"\\\"";
    return u"+PluginIniDir=" + quoted + u" +PluginDir=" + quoted;
}

}  // namespace KVRPluginVetting
