#include "platform/KnownFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::ScopedFolders;
using velmora::testing::TempDir;

TEST(KnownFolders, EachFolderFollowsItsOwnVariable) {
    ScopedFolders folders;
    const std::pair<KnownFolder, fs::path> cases[] = {
        {KnownFolder::Application, folders.app()},     {KnownFolder::UserAppData, folders.appData()},
        {KnownFolder::CommonAppData, folders.commonAppData()}, {KnownFolder::Documents, folders.documents()},
        {KnownFolder::Temp, folders.temp()},           {KnownFolder::RegistryStore, folders.registry()},
        {KnownFolder::Runtime, folders.runtime()},
    };
    for (const auto& [folder, expected] : cases) {
        auto got = GetKnownFolder(folder);
        ASSERT_TRUE(got.ok()) << KnownFolderVariable(folder) << ": " << got.status().message;
        EXPECT_EQ(*got, expected) << KnownFolderVariable(folder);
    }
}

TEST(KnownFolders, DefaultsWhenNotRedirected) {
    TempDir dir;
    ScopedEnv app("VELMORA_APP_DIR", "");  // empty counts as unset
    ScopedEnv data("VELMORA_APPDATA_DIR", "");
    ScopedEnv common("VELMORA_COMMON_APPDATA_DIR", "");
    ScopedEnv docs("VELMORA_DOCUMENTS_DIR", "");
    ScopedEnv temp("VELMORA_TEMP_DIR", "");
    ScopedEnv reg("VELMORA_REGISTRY_DIR", "");
    ScopedEnv run("VELMORA_RUNTIME_DIR", "");
    ScopedEnv home("HOME", (dir.path() / "home").string());
    ScopedEnv xdgData("XDG_DATA_HOME", "");
    ScopedEnv xdgDocs("XDG_DOCUMENTS_DIR", "");
    ScopedEnv xdgRun("XDG_RUNTIME_DIR", (dir.path() / "xdgrun/").string());
    ScopedEnv tmp("TMPDIR", "");

    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(*GetKnownFolder(KnownFolder::Application), fs::path(exe).parent_path());
    EXPECT_EQ(*GetKnownFolder(KnownFolder::UserAppData), dir.path() / "home/.local/share");
    EXPECT_EQ(*GetKnownFolder(KnownFolder::CommonAppData), fs::path("/var/lib"));
    EXPECT_EQ(*GetKnownFolder(KnownFolder::Documents), dir.path() / "home/Documents");
    EXPECT_EQ(*GetKnownFolder(KnownFolder::Temp), fs::path("/tmp"));
    EXPECT_EQ(*GetKnownFolder(KnownFolder::RegistryStore), dir.path() / "home/.local/share/Velmora/Registry");
    EXPECT_EQ(*GetKnownFolder(KnownFolder::Runtime), dir.path() / "xdgrun/velmora");
    {
        ScopedEnv xdgData2("XDG_DATA_HOME", (dir.path() / "xdgdata").string());
        ScopedEnv xdgRun2("XDG_RUNTIME_DIR", "");
        EXPECT_EQ(*GetKnownFolder(KnownFolder::UserAppData), dir.path() / "xdgdata");
        EXPECT_EQ(*GetKnownFolder(KnownFolder::Runtime), fs::path("/tmp/velmora-" + std::to_string(geteuid())));
    }
}

TEST(KnownFolders, RelativeOverrideIsAnError) {
    ScopedEnv data("VELMORA_APPDATA_DIR", "relative/data");
    auto got = GetKnownFolder(KnownFolder::UserAppData);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().code, EINVAL);
    EXPECT_NE(got.status().message.find("VELMORA_APPDATA_DIR"), std::string::npos);
}

TEST(KnownFolders, PrivateFolderIsCreatedOwnerOnlyAndRefusesOpenOrLinkedFolders) {
    TempDir dir;
    fs::path made = dir.path() / "a" / "b";
    ASSERT_TRUE(PrivateFolder(made).ok());
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(PrivateFolder(made).ok());  // again: still fine

    fs::path open = dir.path() / "open";
    fs::create_directory(open);
    chmod(open.c_str(), 0777);
    EXPECT_EQ(PrivateFolder(open).code, EPERM);

    fs::path link = dir.path() / "link";
    fs::create_directory_symlink(made, link);
    EXPECT_EQ(PrivateFolder(link).code, ENOTDIR);

    ScopedEnv run("VELMORA_RUNTIME_DIR", (dir.path() / "run").string());
    auto sub = PrivateRuntimeFolder("locks");
    ASSERT_TRUE(sub.ok()) << sub.status().message;
    EXPECT_EQ(*sub, dir.path() / "run" / "locks");
    EXPECT_TRUE(fs::is_directory(*sub));
}

}  // namespace
}  // namespace velmora::platform
