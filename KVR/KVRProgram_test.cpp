// The built program run as a child process in a temporary installed tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "KVR/KVRCapturedRun_testing.h"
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
    // Runs to the end (while it makes progress, kvr_program_testing::WaitForTheEnd) and
    // gives the exit code.
    int Run(const std::vector<std::string>& args, const fs::path& cwd) {
        Process process = Start(args, cwd);
        return Finish(process);
    }
    // Waits for a started program's end (WaitForTheEnd); its exit code, or -999 (a failure
    // saying why) when it was given up.
    int Finish(Process& process) {
        std::string why;
        const auto code = kvr_program_testing::WaitForTheEnd(process, tree.Log(), why);
        if (!code) ADD_FAILURE() << "the program did not end: " << why;
        return code.value_or(-999);
    }
    // Runs to the end (while it makes progress) with its standard error in `errors` and these
    // variables set in its environment; gives the exit code.
    int RunWithErrorsTo(const fs::path& errors, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
        std::vector<std::string> words{VELMORA_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) {
            const std::string variable = *e;
            bool replaced = false;
            for (const auto& entry : environment) replaced |= variable.rfind(entry.first + "=", 0) == 0;
            if (!replaced) variables.push_back(variable);
        }
        for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) return -998;
        const std::string folder = tree.App().string();
        const pid_t pid = fork();
        if (pid == 0) {
            // Only calls that are safe after a fork.
            dup2(out, STDERR_FILENO);
            if (chdir(folder.c_str()) != 0) _exit(127);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        ::close(out);
        if (pid < 0) return -997;
        int status = 0;
        bool reaped = false;
        const auto ended = velmora::testing::WaitForProgramEnd(
            velmora::testing::Deadline::OfThisTest(), "the end of the program", pid,
            [&] { return reaped || (reaped = waitpid(pid, &status, WNOHANG) == pid); }, tree.Log());
        if (reaped) return WIFEXITED(status) ? WEXITSTATUS(status) : -996;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "the program did not end: " << ended.message();
        return -999;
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
    // Waits until `ready` holds, at most until the test's deadline.
    template <class F>
    bool WaitFor(F ready) {
        return velmora::testing::PollUntil(velmora::testing::Deadline::OfThisTest().End(), ready);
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

// Settings holding a number beyond a float, started twice as a user would: a value beyond
// it is kept as an infinity, saved as 1.#INF and read again by the next start (the largest
// float's text stays that float); a version beyond it has no form a version line holds, so
// each start is refused naming the settings, the log names the line and the cause, and the
// file stays as it was written.
TEST_F(Program, SettingsWithANumberBeyondAFloatReadAgainOrAreRefusedWithTheirLine) {
    const struct {
        const char* name;
        const char* version;
        const char* autoSavePeriod;
        int code;
        const char* saved;  // a line of the settings after each start that is not refused
    } cases[] = {
        {"a value beyond a float", "1.00", "3.5e38", 0, "AutoSavePeriod = 1.#INF;"},
        {"a value at the largest float", "1.00", "3.4028235e38", 0, "AutoSavePeriod = 3.4028235e+038;"},
        {"a version beyond a float", "3.5e38", "600.0", 255, ""},
    };
    const fs::path session = tree.folders.root() / "quit.session";
    velmora::testing::WriteFile(session, "quit\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = std::string("version ") + c.version +
                                    "\nApplicationConfig\n{\n  GeneralConfig\n  {\n    AutoSavePeriod = " +
                                    c.autoSavePeriod +
                                    ";\n  }\n  OnlineConfig\n  {\n    DataURL = \"http://127.0.0.1:1/\";\n  }\n"
                                    "  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n";
        velmora::testing::WriteFile(tree.ConfigFile(), written);
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            fs::remove(tree.Log());
            const auto run = kvr_program_testing::RunCapturing(
                VELMORA_PROGRAM, {"-run_internal", "-Session=" + session.string()}, tree.App(),
                tree.folders.root() / "output.txt", {{"DISPLAY", ""}});
            EXPECT_EQ(run.code, c.code) << run.output;
            if (c.code == 0) {
                EXPECT_NE(tree.ConfigText().find(c.saved), std::string::npos) << tree.ConfigText();
                continue;
            }
            EXPECT_NE(run.output.find("The settings file config.txt cannot be read, so Velmora cannot start."),
                      std::string::npos)
                << run.output;
            EXPECT_NE(Log().find("ERROR: " + tree.ConfigFile().string() +
                                 "(1): The version number is beyond the range of a float."),
                      std::string::npos)
                << Log();
            EXPECT_EQ(velmora::testing::ReadFile(tree.ConfigFile()), written);
        }
    }
}

// Home and link-file names as a downloaded file may carry them, each spelling the option
// "-Version" (which, once set, writes version.txt): the start is refused with the reason
// before anything else happens, and no option is set. An absolute name may hold "=" and "+".
TEST_F(Program, FileNamesThatWouldSetEngineOptionsAreRefused) {
    const std::string dir = tree.folders.root().string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"line feed in a home name", {"-run_internal", dir + "/x\n-Version\n.home"}},
        {"carriage return in a home name", {"-run_internal", dir + "/x\r-Version\r.home"}},
        {"\"=\" in a relative home name", {"-run_internal", "Version=1.home"}},
        {"\"+\" leading a relative home name", {"-run_internal", "+Version=1.home"}},
        {"line feed in a link-file name", {"-run_internal", "-KVRLinkFile", dir + "/l\n-Version"}},
        {"\"=\" in a relative link-file name", {"-run_internal", "-KVRLinkFile", "Version=1.kvrlink"}},
        {"\"+\" leading a relative link-file name", {"-run_internal", "-KVRLinkFile", "+Version"}},
    };
    const fs::path errors = tree.folders.root() / "errors.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunWithErrorsTo(errors, c.args, {}), 255);
        EXPECT_FALSE(fs::exists(tree.App() / "version.txt"));
        EXPECT_NE(velmora::testing::ReadFile(errors).find("Velmora cannot open"), std::string::npos)
            << velmora::testing::ReadFile(errors);
    }
    // Nothing was handed over either.
    for (const auto& entry : fs::recursive_directory_iterator(tree.folders.root()))
        EXPECT_NE(entry.path().filename(), "TempKVRLink.kvrlink");
    EXPECT_EQ(RunWithErrorsTo(errors, {"-run_internal", "-Version", dir + "/a=b/+c d.home"}, {}), 255);
    EXPECT_EQ(velmora::testing::ReadFile(tree.App() / "version.txt"), "5.0.5038");
}

// "velmora --help" tells what velmora takes; a command line it cannot take is answered with
// the reason and exit code 2. Nothing starts: no log, the settings as they were.
TEST_F(Program, HelpAndACommandLineItCannotTakeAreAnswered) {
    const fs::path notes = tree.folders.root() / "notes.txt";
    velmora::testing::WriteFile(notes, "not a home");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {"--help", {"--help"}, 0, "Usage: velmora [FILE.home] [-Name[=value] ...]", ""},
        {"-h with switches", {"-run_internal", "-h"}, 0, "  -Session=FILE ", ""},
        {"two dashes", {"-run_internal", "--session=a.session"}, 2, "",
         "velmora does not know the option --session=a.session: its switches are written with one dash"},
        {"a file that is no home", {"-run_internal", notes.string()}, 2, "",
         "velmora cannot open " + notes.string() + ": it opens home files, whose names end in .home"},
    };
    const std::string settings = tree.ConfigText();
    const fs::path out = tree.folders.root() / "out.txt", err = tree.folders.root() / "err.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > '" + out.string() + "' 2> '" + err.string() + "'",
                                      VELMORA_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto started = Process::Start("/bin/sh", args, Process::Options{tree.App(), {}});
        ASSERT_TRUE(started) << started.status().message;
        std::string why;
        const auto code = kvr_program_testing::WaitForTheEnd(*started, out, why);
        EXPECT_EQ(code, std::optional<int>(c.code)) << why;
        const std::string said = velmora::testing::ReadFile(out), errors = velmora::testing::ReadFile(err);
        if (!c.out.empty()) EXPECT_NE(said.find(c.out), std::string::npos) << said;
        if (!c.err.empty()) EXPECT_NE(errors.find(c.err), std::string::npos) << errors;
        if (c.code == 0) EXPECT_EQ(errors, "");
        EXPECT_FALSE(fs::exists(tree.Log())) << "nothing started";
        EXPECT_EQ(tree.ConfigText(), settings);
    }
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

// The program's behaviour coordinator makes the manager of a plug-in found in the plug-in
// folders; every start-up, frame and shutdown reaches the core; the first run is counted
// once: the file says so no more after it, and not again after the next run.
TEST_F(Program, ASecondCopyHandsItsLinkFileOverAndTerminationEndsCleanly) {
    fs::create_directories(tree.App() / "Plugins" / "Behaviors");
    fs::copy_file(fs::path(VELMORA_FIXTURE_PLUGINS) / "behaviors.so", tree.App() / "Plugins" / "Behaviors" / "behaviors.so");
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
    EXPECT_EQ(Finish(first), 0);
    EXPECT_NE(tree.ConfigText().find("ShutDownProperly = 1"), std::string::npos);
    const std::string log = Log();
    EXPECT_NE(log.find("KVRTask - Init complete"), std::string::npos);
    EXPECT_NE(log.find("Behaviour manager created: KVRDraggingInterface"), std::string::npos) << log;
    EXPECT_NE(log.find("Behaviour manager created: FixtureBehaviorManager"), std::string::npos) << log;
    // The program's own plug-in, offered by its PyxGetPlugins export.
    EXPECT_NE(log.find("Behaviour manager created: KVRDatabaseManager"), std::string::npos) << log;
    EXPECT_EQ(log.find("PluginsConfig"), std::string::npos) << "a missing ignore list is no news";
    unsigned updates = 0, garbage = 0;
    const std::size_t core = log.find("KVRTask - Core: ");
    ASSERT_NE(core, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + core, "KVRTask - Core: %u updates, %u garbage runs", &updates, &garbage), 2);
    EXPECT_GT(updates, 0u);
    EXPECT_GT(garbage, updates);  // one run every frame (also the last, which updates nothing) and the forced one
    EXPECT_LT(core, log.find("KVRTask - Shutdown complete"));
    EXPECT_NE(tree.ConfigText().find("RunningFirstTime = 0"), std::string::npos) << tree.ConfigText();

    // The next run is no first run, and leaves the file saying so.
    Process second = Start({"-run_internal"}, tree.App());
    ASSERT_TRUE(WaitFor([&] { return tree.ConfigText().find("ShutDownProperly = 0") != std::string::npos; }));
    kill(second.id(), SIGTERM);
    EXPECT_EQ(Finish(second), 0);
    EXPECT_NE(tree.ConfigText().find("RunningFirstTime = 0"), std::string::npos) << tree.ConfigText();
    EXPECT_NE(tree.ConfigText().find("ShutDownProperly = 1"), std::string::npos);
}

// A runtime folder that cannot hold the instance lock is no second copy: the user is told
// what is wrong with it.
TEST_F(Program, AnInstanceLockThatCannotBeMadeIsReportedWithItsCause) {
    struct Case {
        const char* name;
        std::function<fs::path()> folder;
        const char* cause;
    } cases[] = {
        {"a runtime folder open to other users",
         [&] {
             const fs::path folder = tree.folders.root() / "open-runtime";
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
             return folder;
         },
         "open to other"},
        {"a runtime folder below a file",
         [&] {
             velmora::testing::WriteFile(tree.folders.root() / "plain-file", "");
             return tree.folders.root() / "plain-file" / "runtime";
         },
         "cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path errors = tree.folders.root() / "errors.txt";
        const int code = RunWithErrorsTo(errors, {"-run_internal"}, {{"VELMORA_RUNTIME_DIR", c.folder().string()}});
        EXPECT_EQ(code, 255);
        const std::string said = velmora::testing::ReadFile(errors);
        EXPECT_NE(said.find("the lock that keeps a second copy from running cannot be made"), std::string::npos) << said;
        EXPECT_NE(said.find(c.cause), std::string::npos) << said;
        EXPECT_EQ(said.find("Can't run two copies"), std::string::npos) << said;
    }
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
        ASSERT_EQ(Finish(program), 0);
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
