/*
 * Exercises the start-up steps on real files, registry values, named mutexes and windows, and for
 * the running main program on a second process. The table-driven tests compare what a call leaves
 * behind as well as what it returns. In the instance tests the order matters: the mutex or window
 * set up by one step is what the next call is meant to find.
 */
#include "launcher/LauncherStartup.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/ProgramOutput.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

using platform::RegistryRoot;

TEST(LauncherStartup, DisplayCheck) {
    // The first three cases sit on the size limits and one pixel below each; the fourth fails on
    // colour depth alone, 16 bits at 1920 x 1080.
    struct Case {
        std::optional<DisplaySettings> display;
        bool passes;
    } cases[] = {
        {DisplaySettings{1024, 768, 32}, true},  {DisplaySettings{1024, 767, 32}, false},
        {DisplaySettings{1023, 768, 32}, false}, {DisplaySettings{1920, 1080, 16}, false},
        {DisplaySettings{1920, 1080, 32}, true}, {std::nullopt, true},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayCheckPasses(c.display), c.passes);
}

TEST(LauncherStartup, LeftoverTemporaryFiles) {
    velmora::testing::ScopedFolders folders;
    // The names that stay miss for different reasons: "KVR.tmp.x" lacks the T the third pattern
    // wants, "Velmora1.txt" has the wrong ending, and "xKVR1.tmp" shows that a pattern must fit
    // from the first letter.
    struct Case {
        const char* name;
        bool deleted;
    } cases[] = {
        {"Velmora1.tmp", true}, {"velmora.TMP", true},   {"KVR12AB.tmp", true},   {"KVRT1.tmp.part", true},
        {"KVR.tmp.x", false},   {"Velmora1.txt", false}, {"other.tmp", false},    {"xKVR1.tmp", false},
    };
    for (const auto& c : cases) velmora::testing::WriteFile(folders.temp() / c.name, "x");
    // The name fits "KVR*.tmp", so only the file-type test keeps it.
    std::filesystem::create_directory(folders.temp() / "KVRdir.tmp");  // folders stay
    int deleted = 0;
    // A true adds 1, so the expected count follows the table, here 4.
    for (const auto& c : cases) deleted += c.deleted;
    EXPECT_EQ(DeleteLeftoverTempFiles(folders.temp()), deleted);
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(folders.temp() / c.name), !c.deleted) << c.name;
    EXPECT_TRUE(std::filesystem::exists(folders.temp() / "KVRdir.tmp"));
    EXPECT_EQ(DeleteLeftoverTempFiles(""), 0);
    EXPECT_EQ(DeleteLeftoverTempFiles(std::string(300, 'a')), 0);
}

TEST(LauncherStartup, PendingDeleteAndRegistryReplay) {
    velmora::testing::ScopedFolders folders;
    auto registry = *platform::RegistryStore::Default();
    auto doomed = folders.temp() / "old launcher";
    velmora::testing::WriteFile(doomed, "x");
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"DeleteFile", Pyx::W(doomed.string()));
    RunPendingDelete(registry);
    EXPECT_FALSE(std::filesystem::exists(doomed));
    // Starts as a non-empty text, so the comparison cannot pass on a variable that was never
    // written.
    std::u16string value = u"?";
    registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"DeleteFile", value);
    EXPECT_EQ(value, u"");

    // In the first case the blank inside the path must not end the file name. In the second an
    // empty user name means no credentials although a password is given, and the leading blank of
    // " -A" has to survive.
    struct Case {
        std::u16string openFile, commandLine;
        std::u16string file;
        bool credentials;
        std::u16string passThrough;
    } cases[] = {
        {u"D:\\a b\\x.kvrlink Username=u Password=p", u"", u"D:\\a b\\x.kvrlink", true, u""},
        {u"x.kvrlink Username= Password=p", u" -A", u"x.kvrlink", false, u" -A"},
        {u"", u" -B +C", u"", false, u" -B +C"},
    };
    for (const auto& c : cases) {
        LauncherDocument::Services services;
        services.settings.registry = registry;
        // A new document for each case, so that nothing set by one can satisfy the next.
        LauncherDocument doc(std::move(services));
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"OpenFile", c.openFile);
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"CommandLine", c.commandLine);
        ReplayRegistryHandOver(registry, &doc);
        EXPECT_EQ(doc.file(), c.file);
        EXPECT_EQ(doc.hasCredentials(), c.credentials);
        EXPECT_EQ(doc.passThrough(), c.passThrough);
        for (const char16_t* name : {u"OpenFile", u"CommandLine"}) {
            registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, name, value);
            EXPECT_EQ(value, u"");
        }
    }
}

struct InstanceFixture : ::testing::Test {
    velmora::testing::ScopedFolders folders;
    platform::WindowBus bus;
    platform::ScriptedMessageBoxes boxes;
};

TEST_F(InstanceFixture, FirstLauncherRunsAndHoldsItsMutex) {
    // `first` has to stay alive: its mutex is what the later calls in this same process run into.
    InstanceResult first = CheckSingleInstance(bus, 9, u"");
    ASSERT_EQ(first.check, InstanceCheck::Run);
    EXPECT_TRUE(platform::NamedMutex::IsHeld(u"Global\\KVRLauncher"));

    // A second one finds the first's window by its title and brings it to the front.
    auto window = *bus.CreateWindow(u"Frame", u"Velmora Launcher", [](const platform::WindowMessage&) { return 0; });
    // Minimised first, so that the IsIconic check below shows the window was restored and not just
    // left as it was.
    bus.ShowWindow(window, platform::SW_SHOWMINIMIZED);
    InstanceResult second = CheckSingleInstance(bus, 9, u"");
    EXPECT_EQ(second.check, InstanceCheck::AnotherLauncher);
    EXPECT_FALSE(second.mutex);
    EXPECT_EQ(bus.GetForegroundWindow(), window);
    EXPECT_FALSE(bus.IsIconic(window));
    EXPECT_TRUE(boxes.Shown().empty());

    // Without a window: string 24.
    bus.DestroyWindow(window);
    EXPECT_EQ(CheckSingleInstance(bus, 9, u"").check, InstanceCheck::AnotherLauncher);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].style, platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes.Shown()[0].text.substr(0, 38), u"Another instance of Velmora is current");

    first.mutex.reset();
    EXPECT_FALSE(platform::NamedMutex::IsHeld(u"Global\\KVRLauncher"));
}

// A launcher started while the main program (its stand-in, a real process) runs.
TEST_F(InstanceFixture, RunningMainProgramGetsTheLinkFile) {
    std::filesystem::path record = folders.root() / "record.txt";
    // Both variables are set before Start, since a child process gets its environment when it is
    // created.
    velmora::testing::ScopedEnv recordTo("VELMORA_STANDIN_RECORD", record.string());
    velmora::testing::ScopedEnv serve("VELMORA_STANDIN_SERVE", "60");
    auto main = platform::Process::Start(STANDIN_VELMORA, {"-StartKVR"});
    ASSERT_TRUE(main);
    // It serves once its window is up: looked for in its record while it runs, within the
    // test's own limit.
    velmora::testing::ProgramOutput recorded(record, velmora::testing::Deadline::OfThisTest(), *main);
    ASSERT_TRUE(recorded.Next("serving"));
    platform::WindowHandle pyx = bus.FindWindow(u"PYX", nullptr);
    ASSERT_NE(pyx, 0u);
    bus.ShowWindow(pyx, platform::SW_SHOWMINIMIZED);
    // The hand-over copies into this folder but does not create it.
    std::filesystem::create_directories(folders.appData() / "Velmora");
    std::filesystem::path handed = folders.appData() / "Velmora" / "TempKVRLink.kvrlink";

    // Only an existing link file is copied: "home.home" has the wrong extension and
    // "missing.kvrlink" is never written to disk. "My Home.KVRLINK" checks that the extension's
    // case does not matter. All three still have to raise the main program's window.
    struct Case {
        const char* file;
        bool copied;
    } cases[] = {{"home.home", false}, {"My Home.KVRLINK", true}, {"missing.kvrlink", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The previous case's copy is removed and then the foreground cleared, so that the checks
        // below speak for this call alone.
        std::filesystem::remove(handed);
        bus.SetForegroundWindow(0);
        std::filesystem::path file = folders.documents() / c.file;
        if (std::string(c.file) != "missing.kvrlink") velmora::testing::WriteFile(file, std::string("link ") + c.file);
        InstanceResult result = CheckSingleInstance(bus, 9, Pyx::W(file.string()));
        EXPECT_EQ(result.check, InstanceCheck::MainProgramRunning);
        EXPECT_FALSE(result.mutex);
        EXPECT_EQ(std::filesystem::exists(handed), c.copied);
        if (c.copied) {
            EXPECT_EQ(velmora::testing::ReadFile(handed), std::string("link ") + c.file);
        }
        EXPECT_EQ(bus.GetForegroundWindow(), pyx);
        EXPECT_FALSE(bus.IsIconic(pyx));
    }
    // The launcher that ended holds nothing.
    EXPECT_FALSE(platform::NamedMutex::IsHeld(u"Global\\KVRLauncher"));
    EXPECT_TRUE(boxes.Shown().empty());
    // The process is asked to close only after the last check, and has to end with exit code 0.
    bus.PostMessage(pyx, platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(main->Wait(velmora::testing::Deadline::OfThisTest().Left()), 0);
}

}  // namespace
}  // namespace velmora::launcher
