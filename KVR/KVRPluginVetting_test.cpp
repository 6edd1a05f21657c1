#include "KVR/KVRPluginVetting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A folder of plug-in folders, each holding copies of the fixture libraries.
struct Plugins {
    velmora::testing::TempDir dir;
    fs::path root() const { return dir.path() / "Plugins"; }
    void Folder(const std::string& name, const std::vector<std::string>& libraries) const {
        fs::create_directories(root() / name);
        for (const std::string& library : libraries)
            fs::copy_file(fs::path(VELMORA_FIXTURE_PLUGINS) / (library + ".so"), root() / name / (library + ".so"));
    }
};

TEST(KVRPluginVetting, ReleaseLibrariesMustSpeakInterfaceTwo) {
    Plugins plugins;
    plugins.Folder("Good", {"dist2", "devbuild"});
    plugins.Folder("WrongVersion", {"dist2", "dist3"});      // one bad library rejects the folder
    plugins.Folder("Development", {"devbuild", "noexports"});  // only release builds are checked
    plugins.Folder("NoVersionExport", {"distnoversion"});    // a missing export only logs
    plugins.Folder("Empty", {});
    plugins.Folder("Say\"Hi", {"dist2"});                     // could not be quoted in an option
    velmora::testing::WriteFile(plugins.root() / "Good" / "broken.so", "not a library");
    const std::vector<std::u16string> accepted = KVRPluginVetting::VetFolders(plugins.root(), {}, false, true);
    EXPECT_EQ(accepted, (std::vector<std::u16string>{u"Development", u"Empty", u"Good", u"NoVersionExport"}));

    // Without the version check only the ignore list and the name rule hold.
    EXPECT_EQ(KVRPluginVetting::VetFolders(plugins.root(), {u"Good"}, true, true),
              (std::vector<std::u16string>{u"Development", u"Empty", u"NoVersionExport", u"WrongVersion"}));
    EXPECT_TRUE(KVRPluginVetting::VetFolders(plugins.dir.path() / "missing", {}, false, true).empty());
}

TEST(KVRPluginVetting, IgnoreListTakesOnlyEntriesSetToIgnore) {
    velmora::testing::TempDir dir;
    const fs::path file = dir.path() / "PluginsConfig.txt";
    velmora::testing::WriteFile(file,
                                "version 1.00\nPlugins\n{\n"
                                "  Tools\n  {\n    Ignore = True;\n  }\n"
                                "  Extras\n  {\n    Ignore = False;\n  }\n"
                                "  tools\n  {\n    Ignore = 1;\n  }\n"
                                "}\n");
    EXPECT_EQ(KVRPluginVetting::ReadIgnoreList(file), (std::vector<std::u16string>{u"Tools", u"tools"}));
    velmora::testing::WriteFile(file, "version 1.00\nPlugins {{{");
    EXPECT_TRUE(KVRPluginVetting::ReadIgnoreList(file).empty());
    EXPECT_TRUE(KVRPluginVetting::ReadIgnoreList(dir.path() / "none.txt").empty());

    // An ignored folder is never added, whatever its libraries say.
    fs::create_directories(dir.path() / "Plugins" / "Tools");
    EXPECT_TRUE(KVRPluginVetting::VetFolders(dir.path() / "Plugins", {u"Tools"}, false, true).empty());
    EXPECT_EQ(KVRPluginVetting::PluginOptions(u"Tools"),
              u"+PluginIniDir=\"Plugins\\Tools\\\" +PluginDir=\"Plugins\\Tools\\\"");
}

}  // namespace
