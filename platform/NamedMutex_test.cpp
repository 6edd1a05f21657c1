/*
 * Checks the named mutex against real lock files in scoped folders: exclusion inside one process,
 * file names and rights, refusal of unsuitable runtime folders, and release when a holding process
 * is killed. The socket folder is checked beside the lock because both must accept or refuse the
 * same runtime folder. The last test needs a child process that reports its window over the bus
 * before the lock is examined.
 */
#include "platform/NamedMutex.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxNamedObject.h"
#include "platform/Process.h"
#include "platform/WindowBus.h"
#include "testing/ScopedFolders.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedFolders;

TEST(NamedMutex, TakenUntilItsHolderLetsGo) {
    ScopedFolders folders;
    {
        auto first = NamedMutex::TryCreateOwned(u"Global\\Velmora");
        ASSERT_TRUE(first.ok()) << first.status().message;
        auto second = NamedMutex::TryCreateOwned(u"Global\\Velmora");
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.status().code, EEXIST);
        // The probe fails to acquire here, so it leaves the lock of `first` in place.
        EXPECT_TRUE(NamedMutex::IsHeld(u"Global\\Velmora"));
        EXPECT_FALSE(NamedMutex::IsHeld(u"Global\\KVRLauncher"));  // names are separate
        EXPECT_FALSE(NamedMutex::IsHeld(u"Velmora"));
    }
    // The end of the block destroyed `first`, which gave up the lock.
    EXPECT_FALSE(NamedMutex::IsHeld(u"Global\\Velmora"));
    EXPECT_EQ(NamedMutex::TryCreateOwned(u"").status().code, EINVAL);
}

TEST(NamedMutex, LockFilesStayInThePrivateFolder) {
    ScopedFolders folders;
    // Dots stay plain but each slash becomes %2F, so "../../etc/passwd" is one file name and not a
    // climb. U+00E9 is two bytes in UTF-8, C3 A9, and so takes two escapes.
    struct Case {
        std::u16string name;
        std::string file;
    } cases[] = {
        {u"Global\\Velmora", "Global%5CVelmora.lock"},
        {u"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd.lock"},
        {u"a b\u00e9", "a%20b%C3%A9.lock"},
    };
    for (const auto& c : cases) {
        auto file = NamedMutex::LockFile(c.name);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(*file, folders.runtime() / "mutex" / c.file);
    }
    auto held = NamedMutex::TryCreateOwned(u"Global\\KVRSend");
    ASSERT_TRUE(held.ok());
    struct stat st {};
    ASSERT_EQ(stat((folders.runtime() / "mutex" / "Global%5CKVRSend.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folders.runtime() / "mutex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A runtime folder that others can enter is refused.
    ::chmod(folders.runtime().c_str(), 0755);
    EXPECT_EQ(NamedMutex::TryCreateOwned(u"Global\\Other").status().code, EPERM);
}

// The named sockets live beside the locks: a runtime folder the lock refuses is refused
// for the sockets as well, whatever their own folder looks like.
TEST(NamedMutex, TheSocketFolderTakesTheLocksRuntimeFolderCheck) {
    const struct {
        const char* what;
        mode_t mode;  // of the runtime folder
        bool usable;
    } cases[] = {
        {"this user's alone", 0700, true},
        {"open to everyone", 0777, false},
        {"open to everyone, sticky", 01777, false},
        {"readable by others", 0755, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedFolders folders;
        // The socket folder gets owner-only rights in each case, so only the runtime folder's mode
        // decides the outcome.
        fs::create_directories(folders.runtime() / "ipc");
        ::chmod((folders.runtime() / "ipc").c_str(), 0700);
        ::chmod(folders.runtime().c_str(), c.mode);
        EXPECT_EQ(NamedMutex::TryCreateOwned(u"Global\\Velmora").ok(), c.usable);
        EXPECT_EQ(Pyx::SocketFolder(), c.usable ? (folders.runtime() / "ipc").string() : "");
    }
    ScopedFolders folders;
    // A relative runtime folder is refused for locks and sockets alike.
    velmora::testing::ScopedEnv relative("VELMORA_RUNTIME_DIR", "run");
    EXPECT_FALSE(NamedMutex::TryCreateOwned(u"Global\\Velmora").ok());
    EXPECT_EQ(Pyx::SocketFolder(), "");
}

TEST(NamedMutex, AnotherProcessHoldsItUntilItEndsHoweverItEnds) {
    ScopedFolders folders;
    WindowBus bus;
    WindowHandle child = 0;
    // The handler runs while the bus is pumped and stores the handle the child sends; a nonzero
    // `child` ends the wait loop below.
    auto parent = bus.CreateWindow(u"VelmoraTestParent", u"", [&](const WindowMessage& m) -> int64_t {
        if (m.message == WM_USER + 1) child = static_cast<WindowHandle>(m.wParam);
        return 0;
    });
    ASSERT_TRUE(parent.ok());
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", *parent);
    auto p = Process::Start(VELMORA_PLATFORM_CHILD, {"serve", hex, "Global\\Velmora", "ChildClass"});
    ASSERT_TRUE(p.ok());
    while (child == 0 && bus.WaitMessage(std::chrono::seconds(30))) bus.Pump();
    ASSERT_NE(child, 0u) << "the child never reported";

    EXPECT_EQ(NamedMutex::TryCreateOwned(u"Global\\Velmora").status().code, EEXIST);
    p->Kill();  // no clean-up runs in the child
    // Death by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137. Waiting
    // comes before the next attempt because the lock lasts until the dying process's descriptors
    // are closed.
    EXPECT_EQ(p->Wait(), 128 + SIGKILL);
    EXPECT_TRUE(NamedMutex::TryCreateOwned(u"Global\\Velmora").ok());
}

}  // namespace
}  // namespace velmora::platform
