// Plug-in vetting: which folders below "Plugins" the engine's plug-in system may load.
//
// ReadIgnoreList reads "PluginsConfig.txt": the root's section Plugins, each child whose
// Ignore reads as true names (exactly, by its name: "Tools { Ignore = True; }") a folder
// to leave out. A
// missing or unreadable file gives an empty list.
//
// VetFolders walks the folders of `pluginsFolder` in name order ("." and ".." skipped by
// name, a name holding a double quote refused, since it could not be quoted in an engine
// option). An ignored folder is rejected. With skipVersionCheck every other folder is
// accepted. Otherwise each "*.so" library of the folder is opened: a library that reports
// the build type "DistBuild" (GetLibBuildType) must report plug-in interface 2
// (GetBehaviorPluginVers), or the whole folder is rejected; missing exports, other build
// types and libraries that do not open only log. Log lines go to the channel "KVRTask"
// at level 2, with the system's own texts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace KVRPluginVetting {

std::vector<std::u16string> ReadIgnoreList(const std::filesystem::path& configFile);

// The accepted folder names, in name order.
std::vector<std::u16string> VetFolders(const std::filesystem::path& pluginsFolder,
                                       const std::vector<std::u16string>& ignore, bool skipVersionCheck,
                                       bool bindNow);

// The two engine options that add an accepted folder to the plug-in system.
std::u16string PluginOptions(const std::u16string& folder);

}  // namespace KVRPluginVetting
