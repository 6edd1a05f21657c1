// The main job as the README runs it: scripts/run.sh checks its options as they are
// given, reuses the build's configuration and fixture catalogue, plays the tour and
// summarises it truthfully, and says so when a run has to be cut off.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "platform/Process.h"
#include "testing/TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kScript = fs::path(VELMORA_SOURCE_DIR) / "scripts" / "run.sh";

kvr_program_testing::CapturedRun RunScript(const fs::path& folder, const std::vector<std::string>& args,
                                           std::vector<std::pair<std::string, std::string>> environment = {}) {
    // The trees the script makes go into the test's folder.
    environment.emplace_back("TMPDIR", folder.string());
    return kvr_program_testing::RunCapturing(kScript, args, folder, folder / "run.out", std::move(environment));
}

// Options it cannot take end the script at once, before anything is built or started.
TEST(RunScript, OptionsAreCheckedAsTheyAreGiven) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir.path() / "a.session", "quit\n");
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--seconds", "ten"}, "run.sh: --seconds takes a whole number of seconds, not 'ten'"},
        {{"--seconds", "0"}, "run.sh: --seconds takes 1 to 86400 seconds, not 0"},
        {{"--seconds", "99999999999999999999"}, "run.sh: --seconds takes 1 to 86400 seconds"},
        {{"--seconds"}, "run.sh: --seconds needs a number of seconds"},
        {{"--session", "nowhere.session"}, "run.sh: there is no session file"},
        {{"--tour", "--session", "a.session"}, "run.sh: --tour plays the tour; it takes no --session"},
        {{"--colour"}, "run.sh: unknown option --colour"},
        {{"--display"}, "run.sh: --display needs a display (DISPLAY is not set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = {"--no-install"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto ran = RunScript(dir.path(), args, {{"DISPLAY", ""}});
        EXPECT_EQ(ran.code, 2) << ran.output;
        EXPECT_NE(ran.output.find(c.said), std::string::npos) << ran.output;
        EXPECT_EQ(ran.output.find("== Building"), std::string::npos) << "nothing is built for a refused option";
    }
}

// The script builds into build/relwithdebinfo of its own tree, or build/asan with --asan:
// only a test of one of those trees runs it, on that tree (--asan in the asan tree the test
// run builds), with the options the tree was configured with (so that it is not configured
// again).
struct ScriptTree {
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> flavour;  // the option that chooses this tree's build
    std::string name;                  // "build/asan" or "build/relwithdebinfo"
};
std::optional<ScriptTree> ThisTree() {
    for (const char* flavour : {"asan", "relwithdebinfo"}) {
        const fs::path build = fs::path(VELMORA_SOURCE_DIR) / "build" / flavour;
        std::error_code ec;
        if (!fs::equivalent(build, VELMORA_BUILD_DIR, ec)) continue;
        const std::string configured = velmora::testing::ReadFile(build / "velmora-configure-args");
        if (configured.empty()) return std::nullopt;
        const bool benchmarks = configured.find("-DVELMORA_BENCHMARKS=ON") != std::string::npos;
        ScriptTree tree{{{"VELMORA_BENCHMARKS", benchmarks ? "ON" : "OFF"}}, {}, std::string("build/") + flavour};
        if (std::string(flavour) == "asan") tree.flavour = {"--asan"};
        return tree;
    }
    return std::nullopt;
}
// The script's arguments for this tree's build.
std::vector<std::string> On(const ScriptTree& tree, std::vector<std::string> args) {
    args.insert(args.begin(), tree.flavour.begin(), tree.flavour.end());
    return args;
}
constexpr const char* kNotAScriptTree =
    "this build tree is not one scripts/run.sh builds (build/asan or build/relwithdebinfo made by scripts/build.sh)";

// A warm tour: the configuration and the catalogue are reused, every step is played,
// the summary counts the steps and lists the homes of either encoding with their
// objects, the unit-test log is where the program's current folder is, and no line
// shows the user an internal key.
TEST(RunScript, AWarmTourIsSummarisedTruthfully) {
    const auto script = ThisTree();
    if (!script) GTEST_SKIP() << kNotAScriptTree;
    velmora::testing::TempDir dir;
    const fs::path catalogue =
        fs::path(VELMORA_BUILD_DIR) / "KVR" / "online" / "webservice-catalogue" / "download_settings.xml";
    const auto made = fs::last_write_time(catalogue);
    const auto ran = RunScript(dir.path(), On(*script, {"--tour", "--no-install"}), script->environment);
    ASSERT_EQ(ran.code, 0) << ran.output;
    EXPECT_NE(ran.output.find(script->name + " is configured with these options"), std::string::npos) << ran.output;
    EXPECT_EQ(fs::last_write_time(catalogue), made) << "the catalogue was made again";

    const std::size_t tree = ran.output.find("The tree is kept: ");
    ASSERT_NE(tree, std::string::npos) << ran.output;
    const fs::path app = fs::path(ran.output.substr(tree + 18, ran.output.find('\n', tree) - tree - 18)) / "app";
    const fs::path homes = app / "Homes";
    // The steps of the tour: its lines less blank lines and comments.
    std::size_t steps = 0;
    std::ifstream tour(VELMORA_TOUR_SESSION);
    for (std::string line; std::getline(tour, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos && line[line.find_first_not_of(" \t")] != '#') ++steps;
    for (const std::string& said : {
             "tour.session: " + std::to_string(steps) + " steps; every step was played",
             "The home file " + (homes / "Start Home.home").string() + ": 2 objects",  // as written by hand
             "The home file " + (homes / "Tour.home").string() + ": 3 objects",       // as velmora writes it
             "The home file " + (homes / "Fetched.home").string() + ": 2 objects",
             std::string("  object Obj-2: component 7 at -1.5,0.5,0.75"),
             "Unit-test log (written in the program's current folder, the homes folder): " +
                 (homes / "KVRUnitTests.txt").string(),
         })
        EXPECT_NE(ran.output.find(said), std::string::npos) << said << "\n" << ran.output;
    EXPECT_TRUE(fs::exists(homes / "KVRUnitTests.txt"));
    EXPECT_EQ(ran.output.find("APP_"), std::string::npos) << ran.output;
}

// Runs that do not play to their end say why and end with their own code: cut off by
// --seconds (124, naming the step the end interrupted, never as a failure of that step: a
// session in its first step, the tour early, a session started from the launcher), a session failing at an early step or
// one velmora cannot read (1). Each lists the outputs it did not make as none and shows the
// log's last lines.
TEST(RunScript, RunsThatDoNotPlayToTheEndSayWhyAndHowTheyEnded) {
    const auto tree = ThisTree();
    if (!tree) GTEST_SKIP() << kNotAScriptTree;
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir.path() / "long.session", "# waits\nwait 600\nquit\n");
    velmora::testing::WriteFile(dir.path() / "failing.session", "load \"Nowhere.home\"\nshare-upload\nquit\n");
    velmora::testing::WriteFile(dir.path() / "wrong.session", "new\nfly away\nquit\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> said;
    };
    // What a run that stopped early has not made, and the log it shows.
    const std::vector<std::string> early = {"The last lines of the program's log ", "Printed pages:\n  none",
                                            "Shared homes on the web service:\n  none"};
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {{"--session", "long.session", "--seconds", "30"},
         124,
         with({"velmora did not end within 30 s; ending it",
               "2 steps; it did not finish: the run was cut off at line 2, which was interrupted",
               "run.sh: the run was cut off after 30 s (--seconds)"},
              early)},
        // How far the tour gets in 6 s depends on the machine.
        {{"--tour", "--seconds", "6"},
         124,
         {"velmora did not end within 6 s; ending it", "it did not finish: the run was cut off",
          "run.sh: the run was cut off after 6 s (--seconds)"}},
        // Whether the launcher has started velmora by then depends on the machine too.
        {{"--launcher", "--session", "long.session", "--seconds", "20"},
         124,
         {"long.session: 2 steps; it did not finish: the run was cut off",
          "run.sh: the run was cut off after 20 s (--seconds)"}},
        {{"--session", "failing.session"},
         1,
         with({"failing.session: 3 steps; it failed (line 1: ", "velmora ended with exit code 1"}, early)},
        {{"--session", "wrong.session"},
         1,
         with({"wrong.session: 3 steps; velmora could not read it, so nothing was played (",
               "wrong.session:2: unknown step 'fly'", "velmora ended with exit code 1"},
              early)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = On(*tree, {"--no-install"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const std::string& arg : args) trace += arg + " ";
        SCOPED_TRACE(trace);
        const auto ran = RunScript(dir.path(), args, tree->environment);
        EXPECT_EQ(ran.code, c.code) << ran.output;
        for (const std::string& line : c.said) EXPECT_NE(ran.output.find(line), std::string::npos) << line << "\n" << ran.output;
        EXPECT_EQ(ran.output.find("no reason was given"), std::string::npos) << ran.output;
    }
}

// A user who comes back: --keep ends by printing the command that starts velmora again on
// the kept tree with its home, and that command does (off-screen here, so it is ended once
// the home is in).
TEST(RunScript, AKeptTreeStartsAgainWithItsHome) {
    auto script = ThisTree();
    if (!script) GTEST_SKIP() << kNotAScriptTree;
    velmora::testing::TempDir dir;
    script->environment.emplace_back("DISPLAY", "");
    const auto ran = RunScript(dir.path(), On(*script, {"--no-install", "--keep"}), script->environment);
    ASSERT_EQ(ran.code, 0) << ran.output;
    const std::string intro = "Start velmora again on this tree with its home Demo.home:\n  ";
    const std::size_t at = ran.output.find(intro);
    ASSERT_NE(at, std::string::npos) << ran.output;
    const std::string command = ran.output.substr(at + intro.size(), ran.output.find('\n', at + intro.size()) - at - intro.size());
    const std::size_t tree = ran.output.find("The tree is kept: ");
    ASSERT_NE(tree, std::string::npos) << ran.output;
    const fs::path home = fs::path(ran.output.substr(tree + 18, ran.output.find('\n', tree) - tree - 18)) / "app" / "Homes" /
                          "Demo.home";
    for (const std::string& said : {"The home file " + home.string() + ": 1 object\n", std::string("Core assets: 42 assets")})
        EXPECT_NE(ran.output.find(said), std::string::npos) << said << "\n" << ran.output;

    // The command as a user pastes it into a shell, from another folder.
    const fs::path out = dir.path() / "again.out";
    auto started = velmora::platform::Process::Start(
        "/bin/sh", {"-c", "exec " + command + " > '" + out.string() + "' 2>&1"},
        velmora::platform::Process::Options{dir.path(), {{"DISPLAY", ""}}});
    ASSERT_TRUE(started) << started.status().message;
    const std::string loaded = "loaded the home " + home.string() + " named on the command line (1 object)";
    // The home's line is waited for while the program makes progress, or its end.
    bool seen = false;
    std::optional<int> code;
    const auto deadline = velmora::testing::Deadline::OfThisTest();
    velmora::testing::WaitForProgramEnd(
        deadline, "\"" + loaded + "\"", started->id(),
        [&] {
            seen = velmora::testing::ReadFile(out).find(loaded) != std::string::npos;
            return seen || (code = started->Wait(std::chrono::milliseconds(0))).has_value();
        },
        out);
    std::string why;
    if (!code) {
        kill(started->id(), SIGTERM);  // as the desktop ends it
        code = kvr_program_testing::WaitForTheEnd(*started, out, why, deadline);
    }
    EXPECT_TRUE(seen) << command << "\n" << velmora::testing::ReadFile(out);
    EXPECT_EQ(code, std::optional<int>(0)) << velmora::testing::ReadFile(out) << why;
}

}  // namespace
