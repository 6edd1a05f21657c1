/*
 * Runs a small helper program as the child and checks what Process reports about it. The helper's
 * first argument picks its behaviour: write its arguments to a file, exit with a given code, or
 * pause until killed. Other tests cover refused starts, the mapping of program names to files, and
 * start times read from /proc. Files the child writes are read only after Wait has returned, when
 * they are complete.
 */
#include "platform/Process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Programs.h"
#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;

const fs::path kChild = VELMORA_PLATFORM_CHILD;

// Splits at NUL bytes, each of which ends one piece, so empty arguments survive: "a", NUL, NUL
// gives {"a", ""}. Bytes after the last NUL are dropped.
std::vector<std::string> Nul(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

TEST(Process, ArgumentsArriveExactlyWithoutAShell) {
    TempDir dir;
    // Most of these would be changed, split or executed by a shell; the empty one would vanish if
    // the arguments were joined and split again.
    std::vector<std::string> args = {"plain", "with space", "", "quote\"inside", "back\\slash\\", "\xc3\xbcnicode",
                                     "-StartKVR", "*", "$HOME", "; rm -rf /", "a\nb", "`id`"};
    // The action and the output file come first, and the child writes only what follows them, so
    // the file must equal args.
    std::vector<std::string> argv = {"write-args", (dir / "out").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto p = Process::Start(kChild, argv);
    ASSERT_TRUE(p.ok()) << p.status().message;
    EXPECT_EQ(p->Wait(), 0);
    EXPECT_EQ(Nul(ReadFile(dir / "out")), args);
}

TEST(Process, ExitCodesSignalsAndTimeOut) {
    // 0 and 255 are the ends of the range an exit status can carry.
    for (int code : {0, 7, 255}) {
        auto p = Process::Start(kChild, {"exit", std::to_string(code)});
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p->Wait(std::chrono::seconds(30)), code);
        EXPECT_EQ(p->Wait(std::chrono::milliseconds(0)), code);  // asked again: the same answer
        // The child is already collected, so there is nothing left to signal.
        EXPECT_FALSE(p->Kill());
    }
    auto p = Process::Start(kChild, {"pause"});
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->Wait(std::chrono::milliseconds(0)), std::nullopt);  // still running
    EXPECT_TRUE(p->Kill());
    EXPECT_EQ(p->Wait(), 128 + SIGKILL);
}

// A child whose Process goes while it still runs is collected once it ends:
// no zombie is left behind.
TEST(Process, ADroppedRunningChildIsCollectedWhenItEnds) {
    pid_t pid = -1;
    {
        auto p = Process::Start(kChild, {"pause"});
        ASSERT_TRUE(p.ok());
        pid = p->id();
    }
    // That the signal can be sent shows that dropping the Process did not stop the child.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const fs::path entry = "/proc/" + std::to_string(pid);
    // An ended child keeps its /proc entry until it is collected, so the entry's disappearance
    // proves the collection. The loop allows at most 500 * 10 ms = 5 seconds.
    for (int i = 0; i < 500 && fs::exists(entry); ++i) ::usleep(10000);
    EXPECT_FALSE(fs::exists(entry)) << ReadFile(entry / "stat");
}

TEST(Process, StartErrors) {
    struct Case {
        fs::path program;
        int code;
    } cases[] = {
        {"velmora_platform_child", EINVAL},  // relative: refused before anything runs
        {"/no/such/program", ENOENT},
        {"/", EACCES},
    };
    for (const auto& c : cases) {
        auto p = Process::Start(c.program, {});
        ASSERT_FALSE(p.ok()) << c.program;
        EXPECT_EQ(p.status().code, c.code) << c.program << ": " << p.status().message;
    }
    EXPECT_EQ(Process::StartCommandLine(u"", "/").status().code, EINVAL);
}

TEST(Process, WorkingFolderAndCommandLineThroughTheProgramTable) {
    TempDir dir;
    // The link gives the helper a name from the program table, so KVRPatch.exe resolves to it
    // inside this folder.
    fs::create_symlink(kChild, dir / "KVRPatch");
    // The words after the program are write-args, out file, a b, c"d and an empty one. The
    // relative name "out file" lands in the temporary folder only because that is also the child's
    // working folder.
    auto p = Process::StartCommandLine(u"KVRPatch.exe write-args \"out file\" \"a b\" c\\\"d \"\"", dir.path(),
                                       Process::Options{dir.path(), {}});
    ASSERT_TRUE(p.ok()) << p.status().message;
    EXPECT_EQ(p->Wait(), 0);
    EXPECT_EQ(Nul(ReadFile(dir / "out file")), (std::vector<std::string>{"a b", "c\"d", ""}));
}

TEST(Programs, NamesMapToFilesWithoutSuffix) {
    struct Case {
        std::u16string name;
        std::optional<std::string> file;
    } cases[] = {
        {u"velmora.exe", "velmora"},        {u"velmoraLauncher.exe", "velmoraLauncher"},
        {u"Fixwright.exe", "Fixwright"},    {u"KVRPatch.exe", "KVRPatch"},
        {u"Kickstand.exe", "Kickstand"},    {u"KVRSend.exe", "KVRSend"},
        {u"Lumenhost.exe", "Lumenhost"},    {u"KVRDiag.exe", "KVRDiag"},
        {u"webhelper.exe", "webhelper"},    {u"VELMORA.EXE", "velmora"},
        {u"velmora", "velmora"},            {u"setup.exe", std::nullopt},
        {u"velmora.exe.exe", std::nullopt}, {u".exe", std::nullopt},
    };
    // One suffix at most is removed, so velmora.exe.exe becomes velmora.exe, which is not in the
    // table. A bare .exe has no stem and is left whole.
    for (const auto& c : cases) EXPECT_EQ(ProgramFile(c.name), c.file) << Pyx::N(c.name);

    EXPECT_EQ(ResolveProgram(u"velmoraLauncher.exe", "/opt/app"), fs::path("/opt/app/velmoraLauncher"));
    EXPECT_EQ(ResolveProgram(u".\\Tools\\Fixwright.exe", "/opt/app"), fs::path("/opt/app/Tools/Fixwright"));
    EXPECT_EQ(ResolveProgram(u"/usr/bin/KVRSend.exe", "/opt/app"), fs::path("/usr/bin/KVRSend"));
    // An unknown program keeps its name, suffix included, and is still placed under the base
    // folder.
    EXPECT_EQ(ResolveProgram(u"patch_5038.exe", "/opt/app"), fs::path("/opt/app/patch_5038.exe"));
}

TEST(Process, StartTimeNamesOneLiveProcess) {
    EXPECT_TRUE(ProcessStartTime(::getpid()).has_value());
    auto p = Process::Start(kChild, {"exit", "0"});
    ASSERT_TRUE(p.ok());
    siginfo_t info{};
    // WNOWAIT waits for the end but leaves the child uncollected, which holds it in the zombie
    // state the next check needs and lets Wait collect it afterwards.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p->id()), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(ProcessStartTime(p->id()), std::nullopt);  // ended, not yet collected
    EXPECT_EQ(p->Wait(), 0);
    EXPECT_EQ(ProcessStartTime(p->id()), std::nullopt);
    EXPECT_EQ(ProcessStartTime(0), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
