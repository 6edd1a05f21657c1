// The hand-over of patches to Fixwright and the run-once record, without a
// server: registry values, questions and what is started.
#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherDocument.h"
#include "launcher/LauncherStrings.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

using platform::RegistryRoot;

// A patch entry that has only a name.
PatchInfo Named(std::u16string name) {
    PatchInfo patch;
    patch.name = std::move(name);
    return patch;
}

struct ApplyPatchTest : ::testing::Test {
    velmora::testing::ScopedFolders folders;
    platform::RegistryStore registry = *platform::RegistryStore::Default();
    platform::ScriptedMessageBoxes boxes;
    std::unique_ptr<LauncherDocument> doc;

    void SetUp() override {
        std::filesystem::create_directories(folders.app());
        LauncherDocument::Services services;
        services.settings = {registry, folders.app(), [] { return std::u16string(u"5.0.0.5038"); }, [](uint32_t) {}};
        doc = std::make_unique<LauncherDocument>(std::move(services));
    }
    std::u16string Value(const std::u16string& name) {
        std::u16string v;
        registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, name, v);
        return v;
    }
};

TEST_F(ApplyPatchTest, RunOnceRecordMatchesWholeNamesAndFillsValues) {
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"RunnedArbitraryExe0", u"mysetup.exe;b.exe");
    struct Case {
        std::u16string name;
        bool ran;
    } checks[] = {{u"mysetup.exe", true}, {u"b.exe", true}, {u"setup.exe", false}, {u"b.ex", false}, {u"", false}};
    for (const Case& c : checks) EXPECT_EQ(doc->RunOnceRecord(Named(c.name), true), c.ran) << Pyx::N(c.name);

    // A full first value sends the name to the second.
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"RunnedArbitraryExe0", std::u16string(250, u'x'));
    EXPECT_TRUE(doc->RunOnceRecord(Named(u"setup.exe"), false));
    EXPECT_EQ(Value(u"RunnedArbitraryExe1"), u"setup.exe");
    EXPECT_TRUE(doc->RunOnceRecord(Named(u"setup2.exe"), false));
    EXPECT_EQ(Value(u"RunnedArbitraryExe1"), u"setup.exe;setup2.exe");
    EXPECT_TRUE(doc->RunOnceRecord(Named(u"two.exe"), false));  // still fits the first
    EXPECT_EQ(Value(u"RunnedArbitraryExe0"), std::u16string(250, u'x') + u";two.exe");
    EXPECT_TRUE(doc->RunOnceRecord(Named(u"setup2.exe"), true));
    // Names that could not be read back whole are refused.
    EXPECT_FALSE(doc->RunOnceRecord(Named(std::u16string(260, u'n')), false));
    EXPECT_FALSE(doc->RunOnceRecord(Named(u"a;b.exe"), false));
    EXPECT_FALSE(doc->RunOnceRecord(Named(u"a"), true));
}

TEST_F(ApplyPatchTest, LauncherPatchLeavesTheHandOverAndAsksFirst) {
    struct Case {
        std::u16string file;
        bool credentials;
        std::u16string openFilePrefix;  // empty: not written
        size_t questions;
    } cases[] = {
        {u"D:\\Homes\\a.home", true, u"D:\\Homes\\a.home Username=u Password=aesgcm1:", 0},
        {u"", true, u"  Username=u Password=aesgcm1:", 0},
        {u"D:\\Homes\\a.home", false, u"D:\\Homes\\a.home", 1},
        {u"", false, u"", 1},
    };
    for (const Case& c : cases) {
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"OpenFile", u"");
        doc->SetFileAndCredentials(c.file, false, u"", u"");
        // Takes the credentials and switches (the rest of the opening needs a display).
        doc->Start({9, c.credentials, u"u", u"p", u" -x"});
        size_t before = boxes.Shown().size();
        // No Fixwright in the launcher's folder: the values are written, the start fails.
        EXPECT_FALSE(doc->ApplyLauncherPatch(u"/tmp/KVRT1.tmp.rtp", [] { return false; }));
        std::u16string openFile = Value(u"OpenFile");
        EXPECT_TRUE(openFile.starts_with(c.openFilePrefix)) << Pyx::N(openFile);
        if (c.openFilePrefix.empty()) {
            EXPECT_TRUE(openFile.empty());
        }
        EXPECT_EQ(openFile.find(u"Password=p"), std::u16string::npos);
        EXPECT_EQ(Value(u"CommandLine"), u" -x");
        EXPECT_EQ(boxes.Shown().size() - before, c.questions);
    }
    EXPECT_FALSE(doc->ApplyLauncherPatch(u"", [] { return false; }));

    // While the uploader works the user is asked to wait; a stop ends the wait.
    auto uploader = platform::NamedMutex::TryCreateOwned(u"Global\\KVRSend");
    ASSERT_TRUE(uploader);
    size_t before = boxes.Shown().size();
    int looks = 0;
    EXPECT_FALSE(doc->ApplyLauncherPatch(u"/tmp/p.rtp", [&] { return ++looks > 2; }));
    auto shown = boxes.Shown();
    ASSERT_GE(shown.size(), before + 2);
    EXPECT_EQ(shown.back().text, LoadLangString(9, str::UploaderWorking));
}

TEST_F(ApplyPatchTest, MainPatchTakesOnlyProgramsAndDifferencePatches) {
    std::filesystem::copy_file(FIXWRIGHT, folders.app() / "Fixwright");
    struct Case {
        std::u16string file;
        bool started;
    } cases[] = {{u"/tmp/none/KVRT1.tmp.EXE", true}, {u"/tmp/none/KVRT1.tmp.rtp", true}, {u"/tmp/none/KVRT1.tmp.zip", false},
                 {u"ab", false}};
    for (const Case& c : cases) {
        auto fixwright = doc->ApplyMainPatch(c.file);
        EXPECT_EQ(fixwright.has_value(), c.started) << Pyx::N(c.file);
        if (fixwright) {
            EXPECT_EQ(fixwright->Wait(std::chrono::seconds(60)), 3);  // no such file
        }
    }
}

}  // namespace
}  // namespace velmora::launcher
