// The real program and the real wizard window under a virtual X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/MachineFixture_testing.h"
#include "compattest/BuiltTests.h"
#include "compattest/DiagnosticReport.h"
#include "compattest/OpenGLProbe.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"
#include "testing/XvfbServer.h"

namespace velmora::compat {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Large enough for the desktop test to pass, so installer runs find nothing blocking.
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// Runs `program arguments...` on a private X server with a screen of the size above; the exit
// code, or nullopt when it did not end before the test's deadline (the test runner's limit
// less a margin). The server does not reset when its last client
// leaves: a program with no toolkit window (the probe tests) closes its only connection after
// each probe, and a server resetting meanwhile would refuse the next probe's connection.
std::optional<int> UnderXvfb(const std::string& program, std::vector<std::string> arguments,
                             std::vector<std::pair<std::string, std::string>> environment = {}) {
    return velmora::testing::RunUnderXvfb(program, arguments, std::move(environment),
                                          velmora::testing::Deadline::OfThisTest().Left(),
                                          std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
}

// A fixture machine with DirectX 9.0c and a capable card, its driver dated
// now, in `folder`; the file to name in $VELMORA_DIRECTX_MACHINE.
std::string PassingMachine(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "machine.txt") << testing::ReadFixture("geforce_dx9c.txt");
    testing::PlaceDriver(folder, std::time(nullptr));
    return (folder / "machine.txt").string();
}

// The sections of a report as its layout says (rule, title, rule, entries
// aligned on their " : ", continuation lines under the value, an empty line),
// each with its entry count; `error` tells the first line out of place.
std::vector<std::pair<std::string, int>> ReportSections(const std::string& text, std::string& error) {
    std::vector<std::string> lines;
    for (std::size_t from = 0, end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    std::vector<std::pair<std::string, int>> sections;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (i + 2 >= lines.size() || lines[i] != std::string(lines[i + 1].size(), '-') || lines[i + 2] != lines[i]) {
            error = "no section header at line " + std::to_string(i + 1);
            return sections;
        }
        sections.push_back({lines[i + 1], 0});
        i += 3;
        std::size_t first = i;
        while (i < lines.size() && !lines[i].empty()) ++i;
        if (first == i) {
            ++i;
            continue;
        }
        // Names may hold " : " themselves: the column is the one at which every
        // entry line has it, with the longest name starting the line.
        auto consistent = [&](std::size_t column, int& entries) {
            entries = 0;
            bool flush = false;
            for (std::size_t k = first; k < i; ++k) {
                std::size_t blanks = lines[k].find_first_not_of(' ');
                if (blanks == std::string::npos || blanks >= column + 3) continue;  // a continuation line
                if (blanks >= column || lines[k].compare(column, 3, " : ") != 0) return false;
                flush = flush || blanks == 0;
                ++entries;
            }
            return flush;
        };
        bool found = false;
        for (std::size_t at = lines[first].find(" : "); at != std::string::npos && !found;
             at = lines[first].find(" : ", at + 1))
            found = consistent(at, sections.back().second);
        if (!found) {
            error = "entries out of line in section " + sections.back().first;
            return sections;
        }
        ++i;  // the section's empty line
    }
    return sections;
}

class UnderXServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/import") || !fs::exists("/usr/bin/convert"))
            GTEST_SKIP() << "Xvfb or ImageMagick missing";
    }
    // Leaks are checked; what the system's libraries keep until the end is not ours to report.
    velmora::testing::ScopedEnv lsan_{"LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0"};
    velmora::testing::ScopedFolders folders_;
};

// The installer's runs on a machine where every test passes (Mesa under the
// virtual server for OpenGL, a capable fixture machine for Direct3D, the
// support host looked up on loopback): each ends by itself with 1 and writes
// its record.
TEST_F(UnderXServer, InstallerRunsEndWithTheirExitCodeAndWriteTheRecord) {
    std::string machine = PassingMachine(folders_.root() / "machine");
    // A link planted where the report used to go, in the shared temporary folder.
    fs::path victim = folders_.root() / "victim.txt";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, folders_.temp() / "KVRDiag.txt");
    for (const char* mode : {"-configure", "-setup"}) {
        fs::path record = folders_.root() / mode / "KVRHardwareDiag.txt";
        fs::create_directories(record.parent_path());
        std::optional<int> code = UnderXvfb(KVRDIAG_PROGRAM, {mode, "-file", record.string()},
                                            {{"VELMORA_DIRECTX_MACHINE", machine}, {"VELMORA_SUPPORT_HOST", "localhost"}});
        ASSERT_TRUE(code) << mode;
        EXPECT_EQ(*code, 1) << mode;
        ASSERT_TRUE(fs::exists(record)) << mode;
        Pyx::ConfigParser parser;
        ASSERT_EQ(parser.Parse(Pyx::W(record.string()).c_str()), 0) << mode;
        EXPECT_EQ(parser.GetConfig()->GetChildCount(), 24) << mode;
        std::ifstream in(record, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* line : {"InitOGL = 1;", "InitD3D = 1;", "VideoMemRun = 1;", "VideoMem = 256;", "AGPMem = 256;",
                                 "OGLTexCompress = 1;", "D3DTexCompress = 1;", "DriverAgeRun = 1;", "DriverAge = 0;",
                                 "DeskTopData = 1024,768,24;"})
            EXPECT_NE(text.find(line), std::string::npos) << mode << ": " << line;
        EXPECT_NE(text.find("OGLString = \"OpenGL : Version "), std::string::npos) << text;

        // The report belongs to the run: gone with the program, never left in the shared folder.
        EXPECT_FALSE(fs::exists(folders_.appData() / "Velmora" / "KVRDiag" / "KVRDiag.txt")) << mode;
    }
    std::ifstream victimFile(victim);
    std::string kept((std::istreambuf_iterator<char>(victimFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "precious");
    // Never the interactive place.
    EXPECT_FALSE(fs::exists(folders_.temp() / "KVRHardwareDiag.txt"));
}

// Installer runs whose record cannot be written: each ends by itself (no box
// waits for a click that never comes), says why on its standard error and
// ends with 2; a named pipe at the record's path stays a pipe. The runs go side
// by side under one virtual server (this test program again, below).
TEST_F(UnderXServer, ConfigureRunsThatCannotWriteTheRecordSayWhyAndEnd) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::optional<int> code =
        UnderXvfb(self, {"--gtest_filter=UnderXvfbConfigureChild.*"}, {{"VELMORA_UNDER_XVFB", "1"}});
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

// Starts `program` with its standard error going to the file `errors`.
std::optional<platform::Process> StartWithErrorsTo(const fs::path& errors, const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   const platform::Process::Options& options) {
    std::fflush(stderr);
    int saved = ::dup(2);
    int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || file < 0) return std::nullopt;
    ::dup2(file, 2);
    auto process = platform::Process::Start(program, arguments, options);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    if (!process) return std::nullopt;
    return std::move(*process);
}

TEST(UnderXvfbConfigureChild, RecordsThatCannotBeWritten) {
    if (!std::getenv("VELMORA_UNDER_XVFB")) GTEST_SKIP() << "runs under the virtual server only";
    velmora::testing::ScopedFolders folders;
    const std::string machine = PassingMachine(folders.root() / "machine");
    const fs::path base = folders.root() / "records";
    fs::create_directories(base);
    const fs::path fifo = base / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        // The other targets that cannot be written (a folder, a missing folder, a name too
        // long) take the same way; the wizard's tests go through them without a display.
        {"empty path", ""},
        {"a named pipe", fifo.string()},
    };
    std::vector<std::optional<platform::Process>> runs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> arguments = {"-configure", "-file"};
        if (!cases[i].path.empty()) arguments.push_back(cases[i].path);
        platform::Process::Options options;
        // Each run has a user folder of its own for its report.
        options.environment = {{"VELMORA_DIRECTX_MACHINE", machine},
                               {"VELMORA_SUPPORT_HOST", "localhost"},
                               {"VELMORA_APPDATA_DIR", (folders.root() / ("user" + std::to_string(i))).string()}};
        runs.push_back(StartWithErrorsTo(folders.root() / ("errors" + std::to_string(i)), KVRDIAG_PROGRAM, arguments,
                                         options));
        EXPECT_TRUE(runs.back()) << cases[i].what;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (!runs[i]) continue;
        std::optional<int> code = runs[i]->Wait(90s);
        if (!code) {
            runs[i]->Kill();
            runs[i]->Wait(10s);
        }
        const std::string errors = velmora::testing::ReadFile(folders.root() / ("errors" + std::to_string(i)));
        EXPECT_EQ(code, std::optional<int>(2)) << errors;
        EXPECT_NE(errors.find("KVRDiag: Unable to save diagnostics file " + cases[i].path + " ("), std::string::npos)
            << errors;
    }
    struct stat st {};
    EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST(KVRDiagProgram, WithoutADisplaySaysSoAndEnds) {
    velmora::testing::ScopedEnv display("DISPLAY", "");
    velmora::testing::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    velmora::testing::ScopedEnv lsan("LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0");
    velmora::testing::ScopedFolders folders;
    auto process = platform::Process::Start(KVRDIAG_PROGRAM, {"-configure", "-file", (folders.root() / "r.txt").string()});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->Wait(60s), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(folders.root() / "r.txt"));
}

// scripts/diag.sh refuses what it cannot take before it builds or runs anything, with a
// line saying why and an exit code of its own (1 would say "nothing blocking was found").
TEST(DiagScript, RefusesAnArgumentItCannotTake) {
    velmora::testing::TempDir dir;
    const fs::path out = dir.path() / "out.txt";
    struct Case {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{"-file"}, "diag.sh: -file needs a file name for the hardware record (see --help)"},
        {{"-setup", "-file", ""}, "diag.sh: -file needs a file name for the hardware record (see --help)"},
        {{"-colour"}, "diag.sh: unknown option -colour (see --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" > '" + out.string() + "' 2>&1", DIAG_SCRIPT,
                                              "--no-install"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto process = platform::Process::Start("/bin/bash", arguments);
        ASSERT_TRUE(process);
        EXPECT_EQ(process->Wait(60s), std::optional<int>(64));
        const std::string said = velmora::testing::ReadFile(out);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("== Building"), std::string::npos) << said;
    }
    // --help says what the code means.
    auto help = platform::Process::Start("/bin/bash", {"-c", "exec \"$0\" --help > '" + out.string() + "'", DIAG_SCRIPT});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->Wait(60s), std::optional<int>(0));
    EXPECT_NE(velmora::testing::ReadFile(out).find("exits with 64"), std::string::npos);
}

// The OpenGL probe itself against Mesa, and a whole run's report on this
// machine: this test program runs again under the virtual server, where the
// UnderXvfbChild tests below do the work.
TEST_F(UnderXServer, OpenGLProbeAndReportOfThisMachine) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::optional<int> code =
        UnderXvfb(self, {"--gtest_filter=UnderXvfbChild.*"}, {{"VELMORA_UNDER_XVFB", "1"}});
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST(UnderXvfbChild, OpenGLProbeReadsMesaAndReleases) {
    if (!std::getenv("VELMORA_UNDER_XVFB")) GTEST_SKIP() << "runs under the virtual server only";
    HardwareRecord record;
    OpenGLProbe probe;
    TestText summary, detail;
    ASSERT_EQ(probe.Test(record, summary, detail), kPassed) << detail.c_str();
    std::cout << "summary: " << summary.c_str() << "\ndetail: " << detail.c_str() << "\n";
    EXPECT_FALSE(probe.Vendor().empty());
    EXPECT_FALSE(probe.Renderer().empty());
    GLVersion v = probe.Version();
    EXPECT_TRUE(v.major > 1 || (v.major == 1 && v.minor >= 1));
    EXPECT_EQ(std::string(summary.view()), "OpenGL : Version " + std::to_string(v.major) + "." + std::to_string(v.minor));
    EXPECT_EQ(record.InitOGL, 1);
    EXPECT_EQ(record.OGLString, std::string(summary.view()) + " " + std::string(detail.view()));

    std::string extensions = probe.ExtensionText();
    EXPECT_NE(extensions.find("GL_ARB_multitexture\r\n"), std::string::npos);
    EXPECT_NE(extensions.find("\r\nWindows (wgl) extensions \r\n\r\nGLX_"), std::string::npos);
    int stencil = probe.StencilBits(), units = probe.TextureUnits();
    std::cout << "stencil bits: " << stencil << ", texture units: " << units << "\n";
    EXPECT_GE(stencil, 1);
    EXPECT_GE(units, 2);
    EXPECT_TRUE(probe.HasDXT());
    EXPECT_TRUE(probe.HasCombiners());
    EXPECT_TRUE(probe.HasCubeMap());
    EXPECT_TRUE(probe.HasVertexBuffers());
    int major = 0, minor = 0;
    EXPECT_TRUE(probe.VertexShaderVersion(major, minor));
    uint32_t agp = 0;
    EXPECT_FALSE(probe.AGPMemory(agp));  // Mesa has no vertex array range

    probe.Release();
    EXPECT_FALSE(probe.Initialised());
    EXPECT_EQ(probe.ExtensionText(), "OpenGL is not init");
    // A second run in the same process sets everything up again.
    TestText again, againDetail;
    EXPECT_EQ(probe.Test(record, again, againDetail), kPassed);
}

// All 22 tests on this machine (Direct3D from the capable fixture machine, the
// support host looked up on loopback, no one-second sleeps), then the report.
TEST(UnderXvfbChild, ReportOfThisMachine) {
    if (!std::getenv("VELMORA_UNDER_XVFB")) GTEST_SKIP() << "runs under the virtual server only";
    velmora::testing::TempDir dir;
    std::string machineFile = PassingMachine(dir.path() / "machine");
    SystemSources system = SystemSources::Machine();
    system.supportHost = "localhost";
    system.sleep = [](std::chrono::milliseconds) {};
    GraphicsSources graphics{std::make_shared<const dx::DxMachine>(dx::DxMachine::Load(machineFile)),
                             [] { return std::time(nullptr); }};
    TestTable table;
    InstallBuiltTests(table, std::make_shared<const SystemSources>(system), std::make_shared<const GraphicsSources>(graphics));
    HardwareRecord record;
    std::atomic<bool> cancel{false};
    auto suite = std::make_unique<PyxExtensionCheck>(record, cancel, RunMode::Setup);
    for (int i = 0; i < TestTable::kTestCount; ++i) table.RunTest(i, *suite);

    ReportSources sources = ReportSources::Machine();
    sources.system.sleep = [](std::chrono::milliseconds) {};
    fs::path folder = dir.path() / "private";
    ReportWriter::Outcome outcome = DiagnosticReportWriter(folder, sources).Write(table, *suite);
    suite.reset();
    ASSERT_EQ(outcome.failureMessage, "");
    std::ifstream reportFile(folder / "KVRDiag.txt", std::ios::binary);
    std::string report((std::istreambuf_iterator<char>(reportFile)), std::istreambuf_iterator<char>());
    std::string error;
    auto sections = ReportSections(report, error);
    EXPECT_EQ(error, "");
    const char* titles[] = {"Velmora Diagnostic Tool", "System Information", "Test Results",
                            "Extra Details Return from Tests", "Running Processes", "System Devices",
                            "OpenGL extensions", "DirectX capabilities"};
    ASSERT_EQ(sections.size(), std::size(titles)) << report;
    for (std::size_t i = 0; i < sections.size(); ++i) EXPECT_EQ(sections[i].first, titles[i]);
    EXPECT_EQ(sections[0].second, 2);
    EXPECT_GE(sections[1].second, 20);
    EXPECT_EQ(sections[2].second, 22);
    EXPECT_GE(sections[3].second, 10);  // every test with a detail
    EXPECT_GE(sections[4].second, 2);  // at least this program and the total
    EXPECT_EQ(sections[6].second, 1);
    EXPECT_EQ(sections[7].second, 1);
    EXPECT_EQ(report.find(" : Failed\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("OpenGL extensions : GL_"), std::string::npos);
    EXPECT_NE(report.find("Caps : General Caps:\r\n"), std::string::npos);
    EXPECT_NE(report.find("Screen Size : 1024 x 768\r\n"), std::string::npos);
    EXPECT_NE(report.find("KVRDiag_tests : Memory Used = "), std::string::npos);
}

TEST_F(UnderXServer, ResultsPageDrawsTheProblemLinks) {
    fs::path shot = folders_.root() / "results.png";
    std::optional<int> code = UnderXvfb(KVRDIAG_WIZARD_SHOT, {shot.string(), folders_.temp().string()});
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);  // Finish with a blocking problem listed
    ASSERT_TRUE(fs::exists(shot));

    // The screen's pixels as raw RGB: the size tells the screenshot's size.
    fs::path raw = folders_.root() / "results.rgb";
    auto convert = platform::Process::Start("/usr/bin/convert", {shot.string(), "-depth", "8", "rgb:" + raw.string()});
    ASSERT_TRUE(convert);
    ASSERT_EQ(convert->Wait(60s), std::optional<int>(0));
    std::ifstream in(raw, std::ios::binary);
    std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);

    // Link blue (text and underline); the three problem links make three
    // separate bands of rows that hold it.
    std::vector<int> bluePerRow(kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(&pixels[(y * kScreenWidth + x) * 3]);
            if (p[0] <= 40 && p[1] <= 40 && p[2] >= 200) ++bluePerRow[y];
        }
    std::vector<int> bands;
    for (int y = 0; y < kScreenHeight; ++y) {
        if (bluePerRow[y] == 0) continue;
        if (y == 0 || bluePerRow[y - 1] == 0) bands.push_back(0);
        bands.back() += bluePerRow[y];
    }
    ASSERT_EQ(bands.size(), 3u);
    for (int blue : bands) EXPECT_GT(blue, 300);  // a drawn, underlined title, not a stray pixel
}

}  // namespace
}  // namespace velmora::compat
