// Test support (tests only): an installed internal run of the main program in a
// temporary tree. Every known folder is redirected (ScopedFolders); the application
// folder holds "Data\Database\velmora.db" (the real schema), "Data\Config\config.txt",
// "Homes" and, beside the program, the recording stand-ins of the programs it starts
// ("KVRPatch", "Kickstand", and the nameless recorder as "velmoraLauncher"). Their record
// goes to Record(). Programs started meanwhile check their leaks with the project's
// suppressions of the system libraries' own (scripts/lsan-suppressions.txt).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KVR/database/KVRDatabaseTesting.h"
#include "testing/Deadline.h"
#include "testing/ScopedFolders.h"
#include "platform/Process.h"
#include "testing/TempDir.h"

namespace kvr_program_testing {

namespace fs = std::filesystem;

// A file the program writes as UTF-16LE after FF FE (settings, homes) as UTF-8, for ASCII
// content; other files as they are.
inline std::string Narrow(const std::string& bytes) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF) return bytes;
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text += bytes[i];
    return text;
}
// The program takes no keys or clicks in its first second. A session step that presses a key
// which acts on nothing (shift alone) plays only once the program takes input, and then says
// so: a test that sends keys from outside puts it after the steps it needs played and waits
// for its line after theirs, instead of for a line the program prints once at a moment of its
// own (that it idles), which may come before the test looks.
inline constexpr const char* kTakesInputStep = "key shift\n";
inline constexpr const char* kTakesInputLine = "pressed shift";

struct ProgramTree {
    velmora::testing::ScopedFolders folders;
    velmora::testing::ScopedEnv record{"VELMORA_STANDIN_RECORD", (folders.root() / "record.txt").string()};
    velmora::testing::ScopedEnv leaks{"LSAN_OPTIONS", "suppressions=" VELMORA_LSAN_SUPPRESSIONS};

    ProgramTree() {
        fs::create_directories(Database().parent_path());
        kvrdb_testing::CreateDatabase(Database());
        fs::create_directories(ConfigFile().parent_path());
        fs::create_directories(folders.app() / "Homes");
        WriteConfig("ApplicationConfig\n{\n}\n");
        const fs::path standins = VELMORA_STANDIN_PROGRAMS;
        fs::create_symlink(standins / "KVRPatch", folders.app() / "KVRPatch");
        fs::create_symlink(standins / "Kickstand", folders.app() / "Kickstand");
        fs::create_symlink(standins / "recorder", folders.app() / "velmoraLauncher");
    }

    fs::path App() const { return folders.app(); }
    fs::path Database() const { return folders.app() / "Data" / "Database" / "velmora.db"; }
    fs::path ConfigFile() const { return folders.app() / "Data" / "Config" / "config.txt"; }
    fs::path Record() const { return folders.root() / "record.txt"; }
    fs::path Log() const { return folders.app() / "KVRLog.txt"; }
    void WriteConfig(const std::string& text) const { velmora::testing::WriteFile(ConfigFile(), "version 1.00\n" + text); }

    // "config.txt" as UTF-8 text (it is saved as UTF-16LE after FF FE).
    std::string ConfigText() const { return Narrow(velmora::testing::ReadFile(ConfigFile())); }
    std::string RecordText() const { return fs::exists(Record()) ? velmora::testing::ReadFile(Record()) : ""; }
    // The record once it holds every one of `parts`: the programs the program starts as it ends
    // (the patch program, the restart helper) write theirs after it has ended. Waits until the
    // running test's deadline at most; then the record as it is.
    std::string RecordWith(std::initializer_list<std::string> parts) const {
        std::string text;
        velmora::testing::PollUntil(velmora::testing::Deadline::OfThisTest().End(), [&] {
            text = RecordText();
            return std::all_of(parts.begin(), parts.end(),
                               [&](const std::string& part) { return text.find(part) != std::string::npos; });
        });
        return text;
    }
};

inline std::string NarrowFile(const fs::path& file) {
    return fs::exists(file) ? Narrow(velmora::testing::ReadFile(file)) : std::string();
}

// The processor time (user and system) a process has used so far, in seconds (-1 once it
// is gone).
inline double CpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = stat.rfind(')');  // the command's name may hold blanks
    if (end == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15: utime, stime
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Waits for `program`'s end while it makes progress (it uses the processor or `output`
// grows), within the running test's deadline; its exit code. A program that made no
// progress for a while, or still runs at the deadline, is killed (nullopt) and `why` says
// which and what it waited for.
inline std::optional<int> WaitForTheEnd(velmora::platform::Process& program, const fs::path& output, std::string& why,
                                        const velmora::testing::Deadline& deadline =
                                            velmora::testing::Deadline::OfThisTest()) {
    std::optional<int> code;
    const auto ended = velmora::testing::WaitForProgramEnd(
        deadline, "the end of the program (process " + std::to_string(program.id()) + ")", program.id(),
        [&] { return (code = program.Wait(std::chrono::milliseconds(0))).has_value(); }, output);
    if (code) return code;
    why = ended.message();
    kill(program.id(), SIGKILL);
    program.Wait();
    return std::nullopt;
}

// Runs the program in `tree` with `args` while it makes progress (WaitForTheEnd) and
// answers its exit code and log. With `setUp`, the program runs in a mount namespace of its
// own after that shell text (mounts that only it sees); `environment` is set for it alone.
inline std::pair<int, std::string> RunProgram(const ProgramTree& tree, const std::vector<std::string>& args,
                                              const std::string& setUp = "",
                                              std::vector<std::pair<std::string, std::string>> environment = {}) {
    using velmora::platform::Process;
    std::vector<std::string> all = args;
    fs::path binary = VELMORA_PROGRAM;
    if (!setUp.empty()) {
        all = {"-m", "/bin/sh", "-c", setUp + " && exec \"$0\" \"$@\"", VELMORA_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        binary = "/usr/bin/unshare";
    }
    auto started = Process::Start(binary, all, Process::Options{tree.App(), std::move(environment)});
    if (!started) return {-100, started.status().message};
    Process program = std::move(*started);
    std::string why;
    const auto code = WaitForTheEnd(program, tree.Log(), why);
    const std::string log = fs::exists(tree.Log()) ? velmora::testing::ReadFile(tree.Log()) : "";
    if (!code) return {-101, "the program did not end: " + why + "\n" + log};
    return {*code, log};
}

// Whether this machine lets a test mount in a namespace of its own (root, or a user
// namespace allowed).
inline bool CanMountPrivately() {
    using velmora::platform::Process;
    if (!fs::exists("/usr/bin/unshare")) return false;
    auto probe = Process::Start("/usr/bin/unshare", {"-m", "/bin/sh", "-c", "mount -t tmpfs tmpfs /mnt"});
    if (!probe) return false;
    std::string why;
    const auto code = WaitForTheEnd(*probe, {}, why);
    return code && *code == 0;
}

// Runs the shell `command` in `folder` with the X display `display`, within the test's limit
// (ended when it passes): its exit code (-1 when it did not start or end) and what it wrote.
inline std::pair<int, std::string> ShOnDisplay(const fs::path& folder, const std::string& display,
                                               const velmora::testing::Deadline& deadline, const std::string& command) {
    using velmora::platform::Process;
    const fs::path out = folder / "shell.out";
    auto started = Process::Start("/bin/sh", {"-c", command + " > '" + out.string() + "' 2>&1"},
                                  Process::Options{folder, {{"DISPLAY", display}}});
    if (!started) return {-1, started.status().message};
    auto code = started->Wait(deadline.Left());
    if (!code) started->Kill();
    return {code.value_or(-1), velmora::testing::ReadFile(out)};
}

// Starts the program in `tree` on the X display `display` playing the session `steps`
// (written beside the tree), everything it writes going to `output`; the running program.
inline velmora::platform::Result<velmora::platform::Process> StartSession(const ProgramTree& tree,
                                                                          const std::string& display,
                                                                          const std::string& steps,
                                                                          const fs::path& output) {
    using velmora::platform::Process;
    const fs::path session = tree.folders.root() / "steps.session";
    velmora::testing::WriteFile(session, steps);
    return Process::Start("/bin/sh",
                          {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", VELMORA_PROGRAM, "-run_internal",
                           "-Session=" + session.string()},
                          Process::Options{tree.App(), {{"DISPLAY", display}}});
}

}  // namespace kvr_program_testing
