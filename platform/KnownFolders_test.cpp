/*
 * Checks how known folders are resolved and how private folders are made, using environment
 * variables and folders on disk. The early tests go from plain overrides, through the defaults
 * left when the overrides are empty, to a relative override that must fail. The later ones turn to
 * ownership and mode bits: first PrivateFolder on its own, then the runtime folder when its usual
 * name in the temporary folder is already occupied. Settings last only for the scope that makes
 * them, so the order of declarations decides which value a lookup sees.
 */
#include "platform/KnownFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "platform/NamedMutex.h"
#include "platform/Process.h"

#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::ScopedFolders;
using velmora::testing::TempDir;

// Uses lstat, so a symbolic link fails the directory test even when its target would pass. The
// owner is compared with the effective user id, and the mode must be exactly 0700: 0750 fails, and
// so does 0500.
bool CheckedPrivate(const fs::path& folder) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

TEST(KnownFolders, EachFolderFollowsItsOwnVariable) {
    ScopedFolders folders;
    // One row per folder kind. A lookup that read the wrong variable would return another row's
    // path and fail under the name of the variable printed with it.
    const std::pair<KnownFolder, fs::path> cases[] = {
        {KnownFolder::Application, folders.app()},     {KnownFolder::UserAppData, folders.appData()},
        {KnownFolder::CommonAppData, folders.commonAppData()}, {KnownFolder::Documents, folders.documents()},
        {KnownFolder::Temp, folders.temp()},           {KnownFolder::RegistryStore, folders.registry()},
        {KnownFolder::Runtime, folders.runtime()},
    };
    for (const auto& [folder, expected] : cases) {
        auto got = GetKnownFolder(folder);
        // Stops the test on an error, because the next line dereferences the result.
        ASSERT_TRUE(got.ok()) << KnownFolderVariable(folder) << ": " << got.status().message;
        EXPECT_EQ(*got, expected) << KnownFolderVariable(folder);
    }
}

// The overrides are blanked one by one, so a value inherited from the developer's shell cannot
// hide a default. HOME points into the test's own tree, which makes the home-based defaults
// predictable.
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
    // This value ends in a slash while the expected path below is a plain join, so a trailing
    // separator in the variable is covered too.
    ScopedEnv xdgRun("XDG_RUNTIME_DIR", (dir.path() / "xdgrun/").string());
    ScopedEnv tmp("TMPDIR", "");

    char exe[4096] = {};
    // readlink writes no terminating zero. The zeroed buffer and the one byte held back keep exe a
    // valid C string.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(*GetKnownFolder(KnownFolder::Application), fs::path(exe).parent_path());
    EXPECT_EQ(*GetKnownFolder(KnownFolder::UserAppData), dir.path() / "home/.local/share");
    EXPECT_EQ(*GetKnownFolder(KnownFolder::CommonAppData), fs::path("/var/lib"));
    EXPECT_EQ(*GetKnownFolder(KnownFolder::Documents), dir.path() / "home/Documents");
    EXPECT_EQ(*GetKnownFolder(KnownFolder::Temp), fs::path("/tmp"));
    EXPECT_EQ(*GetKnownFolder(KnownFolder::RegistryStore), dir.path() / "home/.local/share/Velmora/Registry");
    EXPECT_EQ(*GetKnownFolder(KnownFolder::Runtime), dir.path() / "xdgrun/velmora");
    {
        // These settings replace the outer ones for this block. With no session runtime folder,
        // the default moves to the temporary folder, here TMPDIR, so user id 1000 expects
        // velmora-1000 inside the test's own folder and not in /tmp.
        ScopedEnv xdgData2("XDG_DATA_HOME", (dir.path() / "xdgdata").string());
        ScopedEnv xdgRun2("XDG_RUNTIME_DIR", "");
        ScopedEnv tmp2("TMPDIR", dir.path().string());
        EXPECT_EQ(*GetKnownFolder(KnownFolder::UserAppData), dir.path() / "xdgdata");
        EXPECT_EQ(*GetKnownFolder(KnownFolder::Runtime), dir.path() / ("velmora-" + std::to_string(geteuid())));
    }
}

TEST(KnownFolders, RelativeOverrideIsAnError) {
    ScopedEnv data("VELMORA_APPDATA_DIR", "relative/data");
    auto got = GetKnownFolder(KnownFolder::UserAppData);
    ASSERT_FALSE(got.ok());
    // The message has to name the variable as well, since the code alone would not tell the user
    // which setting to correct.
    EXPECT_EQ(got.status().code, EINVAL);
    EXPECT_NE(got.status().message.find("VELMORA_APPDATA_DIR"), std::string::npos);
}

TEST(KnownFolders, PrivateFolderIsCreatedOwnerOnlyAndRefusesOpenOrLinkedFolders) {
    TempDir dir;
    // Neither a nor b exists yet, so one call has to create the parent as well.
    fs::path made = dir.path() / "a" / "b";
    ASSERT_TRUE(PrivateFolder(made).ok());
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(PrivateFolder(made).ok());  // again: still fine

    fs::path open = dir.path() / "open";
    fs::create_directory(open);
    // The mode is set separately because folder creation is subject to the umask: with 022 the
    // folder would come out as 0755 and not be open to everyone.
    chmod(open.c_str(), 0777);
    EXPECT_EQ(PrivateFolder(open).code, EPERM);

    fs::path link = dir.path() / "link";
    // The link leads to the folder that was accepted above, so the link itself is the only
    // possible reason for the refusal.
    fs::create_directory_symlink(made, link);
    EXPECT_EQ(PrivateFolder(link).code, ENOTDIR);

    // The run folder does not exist yet, so the call has to create both it and locks beneath it.
    ScopedEnv run("VELMORA_RUNTIME_DIR", (dir.path() / "run").string());
    auto sub = PrivateRuntimeFolder("locks");
    ASSERT_TRUE(sub.ok()) << sub.status().message;
    EXPECT_EQ(*sub, dir.path() / "run" / "locks");
    EXPECT_TRUE(fs::is_directory(*sub));
}

// Without a session runtime folder, the usual name in the shared temporary
// folder may already be taken by someone else: the user's processes then share
// a fresh private folder, and named objects work across them as before.
TEST(KnownFolders, RuntimeFolderInTheSharedTemporaryFolderCannotBeTakenFromUs) {
    // Each row puts the usual name into some state before the first lookup. usualKept tells
    // whether the lookup should still return that name or move to a fresh folder beside it.
    const struct {
        const char* what;
        std::function<bool(const fs::path& usual, const fs::path& dir)> take;  // false: cannot be set up here
        bool usualKept;
    } rows[] = {
        {"free: made owner-only", [](const fs::path&, const fs::path&) { return true; }, true},
        {"ours and private already", [](const fs::path& usual, const fs::path&) { return mkdir(usual.c_str(), 0700) == 0; },
         true},
        {"made by another user first",
         [](const fs::path& usual, const fs::path&) {
             // Giving the folder away normally needs root, so for an ordinary user chown fails and
             // the row is skipped. The last condition covers a run as user 65534 itself, for whom
             // the folder would not be foreign.
             return mkdir(usual.c_str(), 0700) == 0 && chown(usual.c_str(), 65534, 65534) == 0 && geteuid() != 65534;
         },
         false},
        {"open to everyone",
         [](const fs::path& usual, const fs::path&) { return mkdir(usual.c_str(), 0700) == 0 && chmod(usual.c_str(), 0777) == 0; },
         false},
        {"a link to a folder someone else chose",
         [](const fs::path& usual, const fs::path& dir) {
             // The target belongs to this user and has mode 0700, so being a link is the only
             // thing that disqualifies the usual name.
             fs::create_directory(dir / "elsewhere");
             chmod((dir / "elsewhere").c_str(), 0700);
             return symlink((dir / "elsewhere").c_str(), usual.c_str()) == 0;
         },
         false},
        {"a plain file", [](const fs::path& usual, const fs::path&) {
             velmora::testing::WriteFile(usual, "x");
             return true;
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ScopedFolders folders;  // every other folder redirected
        // Has to come after folders, which redirects the runtime folder too; blanking it here
        // brings the default back into play. The temporary folder is then pointed at dir, where
        // the row prepares the usual name.
        ScopedEnv run("VELMORA_RUNTIME_DIR", "");
        ScopedEnv xdgRun("XDG_RUNTIME_DIR", "");
        ScopedEnv temp("VELMORA_TEMP_DIR", dir.path().string());
        const fs::path usual = dir.path() / ("velmora-" + std::to_string(geteuid()));
        if (!row.take(usual, dir.path())) {
            std::printf("  (%s: not possible for this user, skipped)\n", row.what);
            continue;
        }
        auto first = GetKnownFolder(KnownFolder::Runtime);
        ASSERT_TRUE(first.ok()) << first.status().message;
        if (row.usualKept) {
            EXPECT_EQ(*first, usual);
        } else {
            // The replacement must be a direct child of the same temporary folder, under another
            // name.
            EXPECT_NE(*first, usual);
            EXPECT_EQ(first->parent_path(), dir.path());
        }
        struct stat st {};
        ASSERT_EQ(lstat(first->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Every later call, and every other process of the user, finds the same folder.
        EXPECT_EQ(*GetKnownFolder(KnownFolder::Runtime), *first);
        // The mutex object stays alive in this process while the child runs with the same name, so
        // the two processes meet over the folder chosen above. Exit code 0 is the pass.
        auto mutex = NamedMutex::TryCreateOwned(u"Global\\Velmora");
        ASSERT_TRUE(mutex.ok()) << mutex.status().message;
        auto child = Process::Start(VELMORA_PLATFORM_CHILD, {"held", "Global\\Velmora"});
        ASSERT_TRUE(child.ok());
        EXPECT_EQ(child->Wait(std::chrono::seconds(60)), 0);
        if (!row.usualKept) {
            // A recorded folder that has gone (a restart clears the temporary
            // folder) is replaced by a new private one.
            fs::remove_all(*first);
            // The usual name is still occupied, since only the replacement was removed, so the
            // lookup must avoid it again. The new path is not compared with the old one.
            auto again = GetKnownFolder(KnownFolder::Runtime);
            ASSERT_TRUE(again.ok()) << again.status().message;
            EXPECT_NE(*again, usual);
            EXPECT_TRUE(CheckedPrivate(*again));
        }
    }
}

}  // namespace
}  // namespace velmora::platform
