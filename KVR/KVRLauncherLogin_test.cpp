// The launcher's signed-in user reaches the main program in its environment. The running
// program keeps no copy of the password there: /proc/<pid>/environ, which any program of
// the same user can read, shows the variable's name with its text overwritten.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "KVR/KVRProgramTree_testing.h"
#include "platform/Process.h"
#include "testing/TempDir.h"

namespace {

using velmora::platform::Process;

std::string EnvironmentOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LauncherLogin, TheRunningProgramOverwritesThePasswordInItsEnvironment) {
    kvr_program_testing::ProgramTree tree;
    const auto session = tree.folders.root() / "idle.session";
    velmora::testing::WriteFile(session, "wait 120\nquit\n");
    const std::string secret = "pw-" + std::to_string(::getpid()) + "-handed-over";

    auto started = Process::Start(VELMORA_PROGRAM, {"-run_internal", "-Session=" + session.string()},
                                  Process::Options{tree.App(),
                                                   {{"VELMORA_LOGIN_USERNAME", "1001"},
                                                    {"VELMORA_LOGIN_PASSWORD", secret}}});
    ASSERT_TRUE(started) << started.status().message;
    Process program = std::move(*started);

    // Once the program runs (its own environment holds the variable), the text goes.
    bool sawVariable = false, wiped = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!wiped && std::chrono::steady_clock::now() < until) {
        const std::string environment = EnvironmentOf(program.id());
        // An empty environment is a program that has ended, or one still being started
        // (while its program is loaded the process shows none).
        if (environment.empty() && program.Wait(std::chrono::milliseconds(0))) break;
        if (environment.find("VELMORA_LOGIN_PASSWORD=") != std::string::npos) {
            sawVariable = true;
            wiped = environment.find(secret) == std::string::npos;
        }
        if (!wiped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(program.id(), SIGKILL);  // the session only waits
    program.Wait();
    EXPECT_TRUE(sawVariable) << "the program's environment never held the variable";
    EXPECT_TRUE(wiped) << "the password stayed in the program's environment";
}

}  // namespace
