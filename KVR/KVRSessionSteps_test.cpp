// Steps that go wrong as the user meets them in the running program: a save whose target
// is no home file (a named pipe, a device, a socket, a folder, or one reached through
// links), a setting that cannot be written, a link to a shared home the program fetched,
// and a second copy started beside a running one. Each says what happened and why, and
// leaves what it could not write as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KVR/KVRProgramTree_testing.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Process.h"
#include "platform/WindowBus.h"
#include "standins/KVRCore/KVRShareCode.h"
#include "testing/Deadline.h"
#include "testing/WebServiceProgram.h"

namespace {

namespace fs = std::filesystem;
using velmora::platform::Process;
using velmora::testing::Deadline;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

const bool kOutputLineByLine = velmora::testing::WriteOutputLineByLine();

constexpr std::chrono::seconds kQuiet(120);

struct Played {
    std::optional<int> code;  // none: it stopped making progress, or the test's limit passed
    std::string output;       // standard output and error
};

std::uintmax_t SizeOf(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

// Starts the program in `tree` off-screen with `args` and its output in `output`; `shell`
// runs first in the program's own shell (a limit of its own).
velmora::platform::Result<Process> Launch(const kvr_program_testing::ProgramTree& tree, std::vector<std::string> args,
                                          const fs::path& output, const std::string& shell = "") {
    std::vector<std::string> all = {"-c", (shell.empty() ? "" : shell + "; ") + "exec \"$0\" \"$@\" > '" +
                                              output.string() + "' 2>&1",
                                    VELMORA_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return Process::Start("/bin/sh", all, Process::Options{tree.App(), {{"DISPLAY", ""}}});
}

// Waits for `program` to end while it makes progress (its output in `output`); what it said.
Played Finish(const Deadline& deadline, const kvr_program_testing::ProgramTree& tree, Process& program,
              const fs::path& output) {
    std::optional<int> code;
    const auto ended = velmora::testing::WaitWhileProgressing(
        deadline, "the program's end",
        [&] {
            if (!code) code = program.Wait(std::chrono::milliseconds(0));
            return code.has_value();
        },
        [&] { return SizeOf(output) + SizeOf(tree.Log()); }, kQuiet);
    if (!ended) {
        std::printf("%s\n", ended.message());
        program.Kill();
        program.Wait();
    }
    return Played{code, ReadFile(output)};
}

// Plays a session of `steps` in `tree`.
Played Play(const Deadline& deadline, const kvr_program_testing::ProgramTree& tree, const std::string& steps,
            const std::string& shell = "") {
    const fs::path session = tree.folders.root() / "steps.session";
    WriteFile(session, steps);
    const fs::path output = tree.folders.root() / "output.txt";
    auto started = Launch(tree, {"-run_internal", "-Session=" + session.string()}, output, shell);
    if (!started) return Played{std::nullopt, started.status().message};
    return Finish(deadline, tree, *started, output);
}

bool Said(const Played& run, const std::string& line) {
    return run.output.find("[Interface] " + line + "\n") != std::string::npos;
}

// The files a save could have left in `folder`: its temporary files.
std::vector<std::string> LeftIn(const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("tmp") != std::string::npos) left.push_back(entry.path().string());
    return left;
}

// What a special file is, to see that it stayed as it was.
struct Node {
    mode_t type = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Node&) const = default;
};
Node NodeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return Node{static_cast<mode_t>(st.st_mode & S_IFMT), st.st_rdev, st.st_ino};
}

// A Unix-domain socket bound at `path` (it stays in the file system once the descriptor
// closes).
bool MakeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) return false;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A save goes only to a regular file, or to a new one in a folder that exists: a named
// pipe, a device, a socket or a folder, named or reached through a symbolic link, is
// refused before anything is written, with the cause on the line; the special file stays
// as it was and nothing is left beside it. So are a loop of links and a link that leads
// into a folder that does not exist.
TEST(SessionSteps, ASaveToWhatIsNoHomeFileIsRefusedWithItsCause) {
    const Deadline deadline = Deadline::OfThisTest();
    kvr_program_testing::ProgramTree tree;
    const fs::path homes = tree.App() / "Homes";
    // The special files the links lead to lie outside the homes folder (short paths: a
    // socket's path has a small limit).
    const fs::path elsewhere = tree.folders.root() / "e";
    fs::create_directories(elsewhere);
    // As root a device node can be made: a copy of /dev/null's numbers, in the test's own
    // folder only.
    struct stat null {};
    const bool devices = ::geteuid() == 0 && ::stat("/dev/null", &null) == 0;
    const auto makeDevice = [&](const fs::path& path) {
        return ::mknod(path.c_str(), S_IFCHR | 0666, null.st_rdev) == 0;
    };
    const auto makeFifo = [](const fs::path& path) { return ::mkfifo(path.c_str(), 0666) == 0; };
    const auto makeFolder = [](const fs::path& path) { return fs::create_directory(path); };
    struct Case {
        const char* name;
        bool device;        // only the superuser makes one
        std::string file;   // what the session saves to, in the homes folder
        fs::path special;   // the special file (empty: none)
        std::function<bool(const fs::path&)> make;
        std::string cause;  // after "Cause: "
    } cases[] = {
        {"a named pipe", false, "Pipe.home", homes / "Pipe.home", makeFifo,
         (homes / "Pipe.home").string() + " is a named pipe (FIFO), not a regular file"},
        {"a link to a socket", false, "Socket.home", elsewhere / "s.home", MakeSocket,
         (homes / "Socket.home").string() + " is a symbolic link to " + (elsewhere / "s.home").string() +
             ", which is a socket, not a regular file"},
        {"a folder", false, "Dir.home", homes / "Dir.home", makeFolder,
         (homes / "Dir.home").string() + " is a folder, not a regular file"},
        {"a link to a named pipe", false, "LinkPipe.home", elsewhere / "pipe", makeFifo,
         (homes / "LinkPipe.home").string() + " is a symbolic link to " + (elsewhere / "pipe").string() +
             ", which is a named pipe (FIFO), not a regular file"},
        {"a link to a folder", false, "LinkDir.home", elsewhere / "Dir", makeFolder,
         (homes / "LinkDir.home").string() + " is a symbolic link to " + (elsewhere / "Dir").string() +
             ", which is a folder, not a regular file"},
        {"a device", true, "Device.home", homes / "Device.home", makeDevice,
         (homes / "Device.home").string() + " is a character device, not a regular file"},
        {"a link to a device", true, "LinkDevice.home", elsewhere / "null", makeDevice,
         (homes / "LinkDevice.home").string() + " is a symbolic link to " + (elsewhere / "null").string() +
             ", which is a character device, not a regular file"},
        {"a named pipe where the save's temporary file goes", false, "Temp.home", homes / "Temp.~tmp", makeFifo,
         "the save's temporary file " + (homes / "Temp.~tmp").string() + " is a named pipe (FIFO), not a regular file"},
        {"a loop of links", false, "Loop.home", {}, nullptr,
         (homes / "Loop.home").string() +
             ": its symbolic links run in a loop (or in a chain longer than the system follows)"},
        {"a link into a folder that does not exist", false, "Lost.home", {}, nullptr,
         (homes / "Lost.home").string() + " is a symbolic link to " + (elsewhere / "gone" / "Lost.home").string() +
             ", which lies in a folder that does not exist (" + (elsewhere / "gone").string() + ")"},
    };
    fs::create_symlink(homes / "Loop2.home", homes / "Loop.home");
    fs::create_symlink(homes / "Loop.home", homes / "Loop2.home");
    fs::create_symlink(elsewhere / "gone" / "Lost.home", homes / "Lost.home");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.device && !devices) {
            std::printf("%s: not run: only the superuser makes a device node\n", c.name);
            continue;
        }
        if (c.make) {
            ASSERT_TRUE(c.make(c.special)) << c.special << ": " << std::strerror(errno);
            if (c.special.parent_path() != homes) fs::create_symlink(c.special, homes / c.file);
        }
        const Node before = c.make ? NodeOf(c.special) : Node{};
        const Played run = Play(deadline, tree, "add-objects 2 12\nsave " + c.file + "\nquit\n");
        EXPECT_EQ(run.code, std::optional<int>(1)) << run.output;
        EXPECT_NE(run.output.find("[Interface] session failed: line 2: save to " + (homes / c.file).string() +
                                  " failed: The home could not be saved where it was asked to go. Cause: " + c.cause +
                                  "."),
                  std::string::npos)
            << run.output;
        if (c.make) EXPECT_EQ(NodeOf(c.special), before) << "the special file stays as it was";
        for (const fs::path& folder : {homes, elsewhere}) {
            std::vector<std::string> left = LeftIn(folder);
            std::erase(left, c.special.string());
            EXPECT_EQ(left, std::vector<std::string>{}) << "nothing is left beside it";
        }
        if (c.make) fs::remove(c.special);  // out of the next case's way
    }
    // The links stay as they were.
    EXPECT_EQ(fs::read_symlink(homes / "Loop.home"), homes / "Loop2.home");
    EXPECT_EQ(fs::read_symlink(homes / "Lost.home"), elsewhere / "gone" / "Lost.home");
    EXPECT_FALSE(fs::exists(elsewhere / "gone"));
}

// A setting whose file cannot be written (a file-size limit the settings file passes) is
// said to hold for this run only, with the cause; the file keeps the earlier value, which
// the next start shows.
TEST(SessionSteps, ASettingThatCannotBeWrittenIsSaidToHoldForThisRunOnly) {
    const Deadline deadline = Deadline::OfThisTest();
    kvr_program_testing::ProgramTree tree;
    // A run without a limit writes the whole settings file, which the limit then keeps from
    // being written again (a shell counts blocks of 512 or 1024 bytes).
    const Played first = Play(deadline, tree, "get-option APP_SRV_PROP_PREFS_UNITS\nquit\n");
    ASSERT_EQ(first.code, std::optional<int>(0)) << first.output;
    const std::string settings = ReadFile(tree.ConfigFile());
    const std::uintmax_t blocks = settings.size() / 2048;
    ASSERT_GE(blocks, 1u) << settings.size() << " bytes of settings";
    const Played limited = Play(deadline, tree,
                                "set-option APP_SRV_PROP_PREFS_UNITS APP_PROP_OPT_MEASUREMENT_IMPERIAL\n"
                                "get-option APP_SRV_PROP_PREFS_UNITS\nquit\n",
                                "ulimit -f " + std::to_string(blocks));
    EXPECT_EQ(limited.code, std::optional<int>(0)) << limited.output;
    EXPECT_TRUE(Said(limited, "Units of measurement set to imperial for this run only: the settings could not be "
                              "saved (the file would pass the file-size limit this system sets for the program), so "
                              "the next start has the earlier value"))
        << limited.output;
    EXPECT_TRUE(Said(limited, "Units of measurement: imperial")) << limited.output;
    EXPECT_EQ(limited.output.find("(saved in the settings)"), std::string::npos) << limited.output;
    EXPECT_EQ(ReadFile(tree.ConfigFile()), settings) << "the settings file stays as it was";
    const Played next = Play(deadline, tree, "get-option APP_SRV_PROP_PREFS_UNITS\nquit\n");
    EXPECT_TRUE(Said(next, "Units of measurement: metric")) << next.output;
    // Written, the change is saved.
    const Played saved =
        Play(deadline, tree, "set-option APP_SRV_PROP_PREFS_UNITS APP_PROP_OPT_MEASUREMENT_IMPERIAL\nquit\n");
    EXPECT_TRUE(Said(saved, "Units of measurement set to imperial (saved in the settings)")) << saved.output;
}

// A program tree whose settings name the web service stand-in, which serves a copy of the
// fixture catalogue.
struct OnlineTree {
    kvr_program_testing::ProgramTree tree;
    fs::path catalogue = Copy(tree);
    velmora::testing::WebServiceProgram web{WEBSERVICE_PROGRAM, catalogue};
    OnlineTree() {
        tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") +
                         "\";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n");
    }
    static fs::path Copy(const kvr_program_testing::ProgramTree& tree) {
        const fs::path copy = tree.folders.root() / "catalogue";
        fs::copy(WEBSERVICE_CATALOGUE, copy, fs::copy_options::recursive);
        return copy;
    }
};

// A link to a shared home opens the home share-fetch fetched, fetched by its number or by
// its code as a user types it; a home kept under the name an earlier version gave it opens
// too.
TEST(SessionSteps, ALinkOpensTheSharedHomeThatWasFetched) {
    const Deadline deadline = Deadline::OfThisTest();
    OnlineTree online;
    ASSERT_GT(online.web.port, 0) << "the web service did not start";
    const kvr_program_testing::ProgramTree& tree = online.tree;
    const fs::path shares = tree.App() / "Data" / "Homeshares";
    const std::string code = Pyx::Utf16ToUtf8(KVRShareCode::MakeHomeCode(7));
    std::string typed = code.substr(0, 4) + "-" + code.substr(4);
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WriteFile(tree.App() / "Homes" / "Shared.kvrlink",
              "version 1.00\nKVRLink { LinkType = \"HomeShare\"; HomeShareData { HomeCode = \"" + code + "\"; } }\n");
    const std::string login = "login 1001 demo demo-password\n";
    struct Case {
        const char* name;
        std::string steps;
        std::string keptAs;  // a file put in the home-share folder first ("": none)
    } cases[] = {
        {"fetched by its number", login + "share-fetch 7\nwait-download 3000\n", ""},
        {"fetched by its code", login + "share-fetch " + typed + "\nwait-download 3000\n", ""},
        {"kept by an earlier version", "", "Shared" + code + ".home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(shares);
        if (!c.keptAs.empty()) {
            fs::create_directories(shares);
            fs::copy_file(online.catalogue / "homes" / "7.home", shares / c.keptAs);
        }
        const Played run = Play(deadline, tree, c.steps + "open-link Shared.kvrlink\nquit\n");
        EXPECT_EQ(run.code, std::optional<int>(0)) << run.output;
        EXPECT_TRUE(Said(run, "link opened: loaded the shared home " + code)) << run.output;
        if (c.keptAs.empty()) {
            EXPECT_TRUE(fs::is_regular_file(shares / (code + ".home"))) << "one name for a kept shared home";
            EXPECT_NE(run.output.find("fetched shared home "), std::string::npos) << run.output;
        }
    }
}

// A second copy started while one runs brings the running copy's window to the front and
// says so on its output, with what became of the home or the link it was given.
TEST(SessionSteps, ASecondCopySaysThatAnotherRunsAndWhatItWasGiven) {
    const Deadline deadline = Deadline::OfThisTest();
    kvr_program_testing::ProgramTree tree;
    const fs::path session = tree.folders.root() / "first.session";
    WriteFile(session, "wait 86400\n");
    auto first = Launch(tree, {"-run_internal", "-Session=" + session.string()}, tree.folders.root() / "first.txt");
    ASSERT_TRUE(first) << first.status().message;
    velmora::platform::WindowBus bus;
    ASSERT_TRUE(velmora::testing::WaitUntil(deadline, "the running copy's window",
                                            [&] { return bus.FindWindow(u"PYX", nullptr) != 0; }));
    const fs::path home = tree.App() / "Homes" / "Garden.home";
    const fs::path link = tree.folders.root() / "share.kvrlink";
    WriteFile(link, "version 1.00\nKVRLink\n{\n  HomeShareCode = \"X\";\n}\n");
    const std::string running = "Velmora is already running: its window was brought to the front";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"with nothing", {}, running + "\n"},
        {"with a home", {home.string()},
         running + "; the home " + home.string() + " was not opened (open it in the running copy)\n"},
        {"with a link file", {"-KVRLinkFile", link.string()},
         running + "; the link file was handed to the running copy, which opens it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-run_internal"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const fs::path output = tree.folders.root() / "second.txt";
        auto second = Launch(tree, args, output);
        ASSERT_TRUE(second) << second.status().message;
        const Played run = Finish(deadline, tree, *second, output);
        EXPECT_EQ(run.code, std::optional<int>(255)) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(bus.GetForegroundWindow(), bus.FindWindow(u"PYX", nullptr));
    }
    kill(first->id(), SIGTERM);
    EXPECT_EQ(first->Wait(deadline.Left()), std::optional<int>(0));
}

}  // namespace
