// The built program run as a child process in a temporary installed tree.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "KVR/KVRProgramTree_testing.h"
#include "KVR/database/Sqlite.h"
#include "platform/Process.h"
#include "platform/WindowBus.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;
using velmora::platform::Process;

namespace {

struct Program : ::testing::Test {
    kvr_program_testing::ProgramTree tree;

    Process Start(const std::vector<std::string>& args, const fs::path& cwd) {
        auto process = Process::Start(VELMORA_PROGRAM, args, Process::Options{cwd, {}});
        EXPECT_TRUE(process) << process.status().message;
        return std::move(*process);
    }
    // Runs to the end (bounded) and gives the exit code.
    int Run(const std::vector<std::string>& args, const fs::path& cwd) {
        Process process = Start(args, cwd);
        auto code = process.Wait(std::chrono::seconds(120));
        if (!code) {
            kill(process.id(), SIGKILL);
            process.Wait();
            ADD_FAILURE() << "the program did not end";
            return -999;
        }
        return *code;
    }
    std::string Log() const { return fs::exists(tree.Log()) ? velmora::testing::ReadFile(tree.Log()) : ""; }
    // Asset files the downloads left on disk (in the download databases' folders).
    std::vector<fs::path> DownloadedFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(tree.folders.root(), ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            const std::string folder = it->path().parent_path().filename().string();
            if (it->is_regular_file() && folder.size() > 11 && folder.ends_with("Download.ja")) files.push_back(it->path());
        }
        return files;
    }
    int64_t Count(const char* table) const {
        SqliteConnection db;
        db.open(tree.Database().string());
        SqliteReader reader = db.executereader(std::string("select count(*) from ") + table);
        const int64_t count = reader.read() ? reader.getint32(0) : -1;
        reader.close();
        db.close();
        return count;
    }
    // Waits (bounded) until `ready` holds.
    template <class F>
    bool WaitFor(F ready) {
        for (int i = 0; i < 1500; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(Program, VersionModeWritesTheVersionAfterVettingThePlugins) {
    velmora::testing::WriteFile(tree.App() / "KVRPatch.txt", "");  // ignored in this mode
    const fs::path plugins = tree.App() / "Plugins";
    for (const auto& [folder, library] : {std::pair{"Good", "dist2"}, {"Old", "dist3"}, {"Skipped", "dist3"}}) {
        fs::create_directories(plugins / folder);
        fs::copy_file(fs::path(VELMORA_FIXTURE_PLUGINS) / (std::string(library) + ".so"),
                      plugins / folder / (std::string(library) + ".so"));
    }
    velmora::testing::WriteFile(plugins / "PluginsConfig.txt",
                                "version 1.00\nPlugins\n{\n  Skipped\n  {\n    Ignore = True;\n  }\n}\n");
    EXPECT_EQ(Run({"-run_internal", "-Version"}, tree.App()), 255);  // -1
    EXPECT_EQ(velmora::testing::ReadFile(tree.App() / "version.txt"), "5.0.5038");
    EXPECT_EQ(tree.RecordText(), "");
    const std::string log = Log();
    EXPECT_NE(log.find("Adding plugin folder to Pyx's PluginSystem Good"), std::string::npos) << log;
    EXPECT_NE(log.find("Plugin version not valid in"), std::string::npos);
    EXPECT_EQ(log.find("PluginSystem Old"), std::string::npos);
    EXPECT_NE(log.find("Ignoring plugin Skipped"), std::string::npos);
}

TEST_F(Program, EarlyEndsStartTheirHelperAndEndWithMinusOne) {
    // An interrupted update is retried through KVRPatch.
    velmora::testing::WriteFile(tree.App() / "KVRPatch.txt", "");
    EXPECT_EQ(Run({"-run_internal"}, tree.App()), 255);
    EXPECT_TRUE(WaitFor([&] { return tree.RecordText().find("program=KVRPatch\n") != std::string::npos; }));
    fs::remove(tree.App() / "KVRPatch.txt");
    fs::remove(tree.Record());

    // A distribution install started without the launcher's switch starts the launcher,
    // after the link file named on the command line has been handed over.
    const fs::path elsewhere = tree.folders.root() / "elsewhere";
    fs::create_directories(elsewhere);
    velmora::testing::WriteFile(elsewhere / "a b.kvrlink", "version 1.00\nHomeShareCode = \"X\";\n");
    EXPECT_EQ(Run({"-KVRLinkFile=" + (elsewhere / "a b.kvrlink").string()}, elsewhere), 255);
    EXPECT_TRUE(WaitFor([&] { return tree.RecordText().find("program=velmoraLauncher\n") != std::string::npos; }));
    EXPECT_EQ(tree.RecordText().find("arg="), std::string::npos);
    EXPECT_TRUE(fs::exists(tree.folders.appData() / "Velmora" / "TempKVRLink.kvrlink"));
}

TEST_F(Program, EveryEarlyEndAnswersMinusOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool removeSettings;
    } cases[] = {
        {"merge refused", {"-run_internal", "-InstallationMerge"}, false},
        // A home named to set options of its own through the engine's option text.
        {"home file name with a double quote", {"-run_internal", "villa\" -lmDllPath=/tmp -y=\".home"}, false},
        {"start-up pings fail without settings", {"-run_internal"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removeSettings) fs::remove(tree.ConfigFile());
        EXPECT_EQ(Run(c.args, tree.App()), 255);
    }
    EXPECT_NE(Log().find("Error checking startup pings."), std::string::npos);
}

TEST_F(Program, ScriptModeRunsAgainstTheRealDatabase) {
    velmora::testing::WriteFile(tree.folders.root() / "job.gm",
                                "ExecuteSQL(\"create table marker (x integer)\");\n"
                                "ExecuteSQL(\"insert into marker values (7)\");\n");
    EXPECT_EQ(Run({"-run_internal", "-Script=" + (tree.folders.root() / "job.gm").string(), "-NoScriptAlert"},
                  tree.App()),
              0);
    SqliteConnection db;
    db.open(tree.Database().string());
    {
        SqliteReader reader = db.executereader("select x from marker");
        ASSERT_TRUE(reader.read());
        EXPECT_EQ(reader.getint32(0), 7);
        reader.close();
    }
    db.close();
    // A failing script ends the same way.
    velmora::testing::WriteFile(tree.folders.root() / "bad.gm", "ExecuteSQL(\"no such statement\");\n");
    EXPECT_EQ(Run({"-run_internal", "-Script=" + (tree.folders.root() / "bad.gm").string(), "-NoScriptAlert"},
                  tree.App()),
              0);
}

TEST_F(Program, ASecondCopyHandsItsLinkFileOverAndTerminationEndsCleanly) {
    Process first = Start({"-run_internal"}, tree.App());
    velmora::platform::WindowBus bus;
    ASSERT_TRUE(WaitFor([&] { return bus.FindWindow(u"PYX", nullptr) != 0; }));
    const fs::path link = tree.folders.root() / "share.kvrlink";
    velmora::testing::WriteFile(link, "version 1.00\nKVRLink\n{\n  HomeShareCode = \"X\";\n}\n");
    EXPECT_EQ(Run({"-run_internal", "-KVRLinkFile", link.string()}, tree.App()), 255);
    EXPECT_EQ(bus.GetForegroundWindow(), bus.FindWindow(u"PYX", nullptr));
    // The running copy picks the hand-over file up on one of its next ticks.
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& entry : fs::directory_iterator(tree.App()))
            if (entry.path().filename().string().rfind("TempKVRLink", 0) == 0) return false;
        return true;
    }));
    EXPECT_TRUE(fs::exists(link));
    kill(first.id(), SIGTERM);
    auto code = first.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_NE(tree.ConfigText().find("ShutDownProperly = 1"), std::string::npos);
    EXPECT_NE(Log().find("KVRTask - Init complete"), std::string::npos);
}

// A termination signal while the program starts (its asset-record request hangs) and
// while it fetches the core assets' files (every texture hangs) ends it as a quit does:
// the download is cancelled and its thread joined, the settings saved, and no asset is
// left half there (its records without its files or files without records).
TEST_F(Program, TerminationDuringTheStartUpOrTheCoreAssetDownloadEndsCleanly) {
    struct Case {
        const char* name;
        const char* stall;  // what the web service never finishes answering
    } cases[] = {
        {"during the start-up", "assets_xml.jsp"},
        {"during the core-asset download", "texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::WebServiceProgram service(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE, {"--stall", c.stall});
        ASSERT_GT(service.port, 0);
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + service.Url("") +
                         "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
        fs::remove(tree.Log());
        Process program = Start({"-run_internal"}, tree.App());
        // The task has begun once it saved the settings with this start's flags cleared;
        // the files arrive once the first is on disk.
        const bool files = std::string(c.stall) == "texture";
        ASSERT_TRUE(WaitFor([&] {
            return files ? !DownloadedFiles().empty()
                         : tree.ConfigText().find("RunningFirstTime = 0") != std::string::npos;
        }));
        kill(program.id(), SIGTERM);
        auto code = program.Wait(std::chrono::seconds(60));
        if (!code) {
            kill(program.id(), SIGKILL);
            program.Wait();
        }
        ASSERT_TRUE(code) << "the program did not end";
        EXPECT_EQ(*code, 0);
        const std::string log = Log();
        EXPECT_EQ(log.find("Init complete"), std::string::npos) << log;
        EXPECT_NE(log.find("KVRTask - Shutting down"), std::string::npos) << log;
        EXPECT_NE(log.find("KVRTask - Shutdown complete"), std::string::npos) << log;
        EXPECT_NE(tree.ConfigText().find("ShutDownProperly = 1"), std::string::npos);
        EXPECT_EQ(Count("components"), 0);
        EXPECT_EQ(Count("files"), 0);
        EXPECT_EQ(DownloadedFiles(), std::vector<fs::path>{});
    }
}

}  // namespace
