// Plug-in loading from plug-in folders named by "+PluginDir=" options, with a
// real shared library built for the test.
#include "standins/PyxCore/PyxPlugin.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/Sanitizers.h"
#if VELMORA_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include "Pyx/PyxBasis/PyxText.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

const Pyx::UId kWidgetType("0b9e8d7c-6f5a-4e3d-8c2b-1a0f9e8d7c6b");

class PluginSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "Plugins" / "Widgets");
        fs::create_directories(dir / "Plugins" / "Other");
        fs::copy_file(PYX_TEST_PLUGIN, dir / "Plugins" / "Widgets" / "widgets.so");
        fs::copy_file(PYX_TEST_LIBRARY, dir / "Plugins" / "Other" / "plain.so");  // no PyxGetPlugins
        velmora::testing::WriteFile(dir / "Plugins" / "Other" / "notes.txt", "not a library");
        // Folders as the program entry adds them: quoted Windows path texts with a trailing backslash.
        for (const char* folder : {"Widgets", "Other"}) {
            std::string win = (dir / "Plugins" / folder).string();
            for (auto& c : win)
                if (c == '/')
                    c = '\\';
            options.ProcessRaw(u"+PluginIniDir=\"" + Pyx::W(win) + u"\\\"");
            options.ProcessRaw(u"+PluginDir=\"" + Pyx::W(win) + u"\\\"");
        }
    }
    void TearDown() override { Pyx::PluginSystem::Get()->Reset(); }

    velmora::testing::TempDir tmp;
    fs::path dir = tmp.path();
    Pyx::Options options;
};

TEST_F(PluginSystemTest, FindsOpensCreatesAndCloses) {
    auto* system = Pyx::PluginSystem::Get();
    system->ScanIfChanged(&options);
    ASSERT_EQ(system->GetConfigs().size(), 1u);
    ASSERT_EQ(system->GetPassedOver().size(), 1u);
    EXPECT_NE(Pyx::N(system->GetPassedOver()[0]).find("plain.so"), std::string::npos);

    Pyx::PluginCollection widgets(kWidgetType);
    ASSERT_EQ(widgets.Count(), 1u);
    EXPECT_EQ(Pyx::PluginCollection(Pyx::UId("00000000-0000-0000-0000-000000000001")).Count(), 0u);
    Pyx::PluginConfig* config = widgets.Get(0);
    EXPECT_EQ(Pyx::N(config->GetName()), "TestWidget");
    EXPECT_EQ(config->GetUId().ToString(), "6a1f0c3e-2b7d-4c55-9e0a-1d2c3b4a5f60");

    // Found but not opened until asked, as the start-up opens the object plug-ins.
    Pyx::PluginLibrary* lib = config->GetLibrary();
    EXPECT_FALSE(lib->IsOpen());
    EXPECT_EQ(config->CreateInstance(), nullptr);
    ASSERT_TRUE(lib->Open());
    EXPECT_TRUE(lib->IsOpen());

    Pyx::DynamicLibrary probe;  // the same library, to read its counters
    ASSERT_TRUE(probe.Open(lib->GetPath()));
    auto live = reinterpret_cast<int (*)()>(probe.Import("PyxTestLiveWidgets"));
    auto answer = reinterpret_cast<int (*)(Pyx::PluginInstance*)>(probe.Import("PyxTestWidgetAnswer"));
    ASSERT_TRUE(live && answer);

    Pyx::PluginInstance* w = config->CreateInstance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetFactory(), lib->GetFactory());
    EXPECT_EQ(answer(w), 42);
    EXPECT_EQ(live(), 1);
    // The library stays while an instance lives.
    EXPECT_FALSE(lib->Close());
    EXPECT_TRUE(lib->IsOpen());
    w->DeleteThis();
    EXPECT_EQ(live(), 0);
    EXPECT_TRUE(lib->Close());
    EXPECT_FALSE(lib->IsOpen());
}

// A library that links its own copy of the base library (its instances intern text
// there) leaves nothing of that copy behind once it is closed and unloaded.
TEST_F(PluginSystemTest, AClosedLibraryLeavesNothingOfItsOwnBehind) {
#if !VELMORA_ASAN
    GTEST_SKIP() << "needs the leak checker";
#else
    Pyx::PluginSystem::Get()->ScanIfChanged(&options);
    Pyx::PluginConfig* config = Pyx::PluginCollection(kWidgetType).Get(0);
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(config->GetLibrary()->Open());
    Pyx::PluginInstance* w = config->CreateInstance();
    ASSERT_NE(w, nullptr);
    w->DeleteThis();
    ASSERT_TRUE(config->GetLibrary()->Close());
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST_F(PluginSystemTest, RescansOnlyWhenFoldersChange) {
    auto* system = Pyx::PluginSystem::Get();
    system->ScanIfChanged(&options);
    ASSERT_EQ(system->GetConfigs().size(), 1u);
    system->ScanIfChanged(&options);  // same folders: nothing new, nothing doubled
    EXPECT_EQ(system->GetConfigs().size(), 1u);

    fs::create_directories(dir / "Plugins" / "More");
    fs::copy_file(PYX_TEST_PLUGIN, dir / "Plugins" / "More" / "more.so");
    options.ProcessRaw(u"+PluginDir=\"" + Pyx::W((dir / "Plugins" / "More").string()) + u"/\"");
    system->ScanIfChanged(&options);
    EXPECT_EQ(system->GetConfigs().size(), 2u);
}

}  // namespace
