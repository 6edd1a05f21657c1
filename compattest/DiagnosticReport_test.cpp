// The diagnostic report and its sections: golden bytes on a fixed machine,
// the entry layout, the capabilities dump's lines, the system information's
// wording, and where and how the file is written.
#include "compattest/DiagnosticReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compattest/CapsDump.h"
#include "compattest/GraphicsTests.h"
#include "compattest/MachineFixture_testing.h"
#include "compattest/Report_testing.h"
#include "compattest/TestTable.h"
#include "testing/TempDir.h"

namespace velmora::compat {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the "\r\n" line ends reach the comparison unchanged. A file that
// cannot be opened gives an empty string, which then shows up as a difference in the caller's
// check.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares with testdata/<name>; KVRDIAG_UPDATE_GOLDEN=1 writes it instead.
void ExpectGolden(const std::string& text, const std::string& name) {
    fs::path golden = fs::path(KVRDIAG_TESTDATA) / name;
    // The temporary stream is closed at the end of this statement, so the new bytes are on disk
    // before ReadAll opens the same file below. In update mode the text is therefore compared with
    // what was just written.
    if (std::getenv("KVRDIAG_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
    EXPECT_EQ(text, ReadAll(golden)) << "differs from " << golden;
}

// A run on the fixed machine: the capable Direct3D fixture (driver dated in
// the report's month), OpenGL not initialised, and a table whose tests give
// fixed outcomes.
struct FixedRun {
    // Order matters here: the driver file is placed before the probe looks for it, and the real
    // DirectX probe then runs straight against the suite, outside the table. The table's own tests
    // are stubs, so the report's results stay fixed while the capabilities come from the probe.
    FixedRun() {
        testing::PlaceDriver(dir.path(), 1765000000);
        graphics = GraphicsSources{testing::Machine("", dir.path()), [] { return std::time_t{1765720800}; }};
        // The stubs cover four different results: 3 passes with both texts, 5 fails, 11 cannot
        // run, 13 warns, and the other indexes pass without text. The index is captured by value
        // because the stub runs later, in the second loop.
        for (int i = 0; i < TestTable::kTestCount; ++i)
            table.SetTest(i, [i](PyxExtensionCheck&, TestText& summary, TestText& detail) {
                if (i == 3) {
                    summary.Set("System Memory : 2048 MB");
                    detail.Set("System Memory : 2048MB (1029MB free)");
                    return kPassed;
                }
                if (i == 11) {
                    // The line end inside this detail makes the golden report include a
                    // continuation line, the layout that EntryLayout checks on its own.
                    detail.Set("Total Video Mem : 63MB \r\nVelmora requires at least 64MB - suggest upgrading");
                    return kCannotRun;
                }
                if (i == 5) {
                    summary.Set("OpenGL -Unable to test");
                    detail.Set("OpenGL -Window creation failed");
                    return kFailed;
                }
                return i == 13 ? kWarning : kPassed;
            });
        // These texts take the probe's own summary and detail and are dropped; what matters is the
        // state TestDirectX leaves in the suite.
        TestText summary, detail;
        TestDirectX(graphics, suite, summary, detail);
        // SetTest only installs a stub. Without this loop the report would show the tests as "Not
        // Run", as the run without probes below does.
        for (int i = 0; i < TestTable::kTestCount; ++i) table.RunTest(i, suite);
    }
    // Members are built in declaration order and destroyed in reverse, so the time zone is set
    // before anything else in the fixture exists and outlives the rest of it.
    velmora::testing::ScopedEnv tz{"TZ", "UTC"};
    velmora::testing::TempDir dir;
    GraphicsSources graphics;
    TestTable table;
    HardwareRecord record;
    std::atomic<bool> cancel{false};
    // Built from record and cancel, so it has to stay declared after both.
    PyxExtensionCheck suite{record, cancel, RunMode::Interactive};
};

TEST(DiagnosticReport, GoldenReportAndCapabilitiesOnAFixedMachine) {
    FixedRun run;
    // The fixture changed TZ in the environment; this makes the C library read it again before the
    // report formats local times, which localtime_r is not required to do by itself.
    tzset();
    ExpectGolden(DumpD3DCaps(run.suite.D3D()), "DxCaps.golden.txt");
    ExpectGolden(FormatReport(run.table, run.suite, testing::FixedReportSources()), "KVRDiag.golden.txt");
}

// Names are right-aligned to the longest one: "Compiled on" has 11 characters, so "Version" with 7
// gets 4 blanks. Later lines of a value are indented by that width plus 3 for " : ", which gives 8
// blanks after "Name5". A value ending in a line end therefore still produces a line holding just
// the indent, 7 blanks for "Caps". The rules around the title are as long as the title.
TEST(DiagnosticReport, EntryLayout) {
    struct Case {
        const char* name;
        std::vector<ReportEntry> entries;
        const char* text;
    } cases[] = {
        {"right-aligned names", {{"Version", "1.0"}, {"Compiled on", "x"}},
         "-\r\nT\r\n-\r\n    Version : 1.0\r\nCompiled on : x\r\n\r\n"},
        {"continuation lines under the value", {{"Name5", "one\r\ntwo"}},
         "-\r\nT\r\n-\r\nName5 : one\r\n        two\r\n\r\n"},
        {"a value ending in a line end", {{"Caps", "a\r\n"}}, "-\r\nT\r\n-\r\nCaps : a\r\n       \r\n\r\n"},
        {"no entries", {}, "-\r\nT\r\n-\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // A fresh text for each case, since Section appends to what the object already holds.
        ReportText text;
        text.Section("T", c.entries);
        EXPECT_EQ(text.text(), c.text) << c.name;
    }
}

TEST(DiagnosticReport, SectionsOfARunWithoutProbes) {
    // Neither a test nor a probe has run on this suite and table, so the sections must fall back
    // to their fixed wording instead of reading probe data.
    HardwareRecord record;
    std::atomic<bool> cancel{false};
    PyxExtensionCheck suite(record, cancel, RunMode::Interactive);
    TestTable table;
    std::string report = FormatReport(table, suite, testing::FixedReportSources());
    EXPECT_NE(report.find("OpenGL extensions : OpenGL is not init\r\n"), std::string::npos);
    EXPECT_NE(report.find("Caps : DirectX not init\r\n"), std::string::npos);
    // The first " : " is part of the test's name; the second separates it from the result.
    EXPECT_NE(report.find("                 OS : Version : Not Run\r\n"), std::string::npos);
    // A test without a detail is not among the extra details.
    EXPECT_NE(report.find("Extra Details Return from Tests\r\n-------------------------------\r\n\r\n"),
              std::string::npos);
    // Processes by file name; 1536 bytes count 1 K; no program, no line.
    EXPECT_NE(report.find("           Xvfb : Memory Used = 1 K\r\n"), std::string::npos);
    EXPECT_NE(report.find("    velmora.exe : Memory Used = 4 K\r\n"), std::string::npos);
    // An empty value still gets the separator and its trailing blank before the line end.
    EXPECT_NE(report.find("        KVRDiag : \r\n"), std::string::npos);
    // The total also covers entries not asserted here: the two amounts above come to only 5 K.
    EXPECT_NE(report.find("TOTAL MEMORY USED : 12293 K\r\n"), std::string::npos);
    // Devices by class, then description; an entry without a class is left out.
    std::size_t a = report.find("  Display : PCI\\VEN_1002&DEV_0001"), b = report.find("  Display : PCI\\VEN_10DE&DEV_0045"),
                c = report.find("DiskDrive : Samsung SSD 860"), d = report.find("      Net : PCI\\VEN_8086&DEV_15B8");
    // A missing text gives npos, the largest value, so the rising chain together with the check on
    // d proves that all four lines were found as well as their order.
    EXPECT_TRUE(c < a && a < b && b < d && d != std::string::npos);
    EXPECT_EQ(report.find("no class"), std::string::npos);
}

// Each case changes the fixture machine's settings, runs the real probe on it and searches the
// dump. Names are padded to 46 characters plus one blank, so a value starts at the same column
// even after the longest name. The float case pins the switch of format: 10000 itself stays in
// fixed form, and the exponent has three digits.
TEST(CapsDump, LinesAndFormatsOfTheDevice) {
    velmora::testing::TempDir dir;
    // Placed once, because the cases share the folder and differ only in their settings.
    testing::PlaceDriver(dir.path(), 1765000000);
    struct Case {
        const char* name;
        std::string changes;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"a 46-character name, one blank",
         "caps.DevCaps2 = 0x40\n",
         {"      D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET Yes\r\n",
          "      D3DDEVCAPS2_STREAMOFFSET                       No\r\n"},
         {}},
        {"floats above 10000 in exponent form", "caps.MaxVertexW = 1e20\ncaps.MaxPointSize = 10000\n",
         {"      MaxVertexW                                     1.000E+020\r\n",
          "      MaxPointSize                                   10000.000\r\n"},
         {}},
        {"texture coordinate count", "caps.FVFCaps = 8\n", {"      D3DFVFCAPS_TEXCOORDCOUNTMASK                   Yes\r\n"}, {}},
        {"only the immediate interval", "caps.PresentationIntervals = 0x80000000\n",
         {"      D3DPRESENT_INTERVAL_IMMEDIATE                  Yes\r\n",
          "      D3DPRESENT_INTERVAL_ONE                        No\r\n"},
         {}},
        {"shader versions", "", {"      VertexShaderVersion                            3.0\r\n"}, {}},
        {"no full-screen X8R8G8B8 back buffer", "backbuffer.X8R8G8B8 = A8R8G8B8\n",
         {"D3DFMT_X8R8G8B8 (Fullscreen)\r\n\r\nD3DFMT_X8R8G8B8 is unable to be used\r\n"},
         {"Back buffer formats", "Texture Formats"}},
        {"format lists", "",
         {"Back buffer formats\r\n   D3DFMT_A8R8G8B8\r\n      MultiSample Types\r\n"
          "               D3DMULTISAMPLE_NONE\r\n               D3DMULTISAMPLE_2_SAMPLES\r\n",
          "      Depth/Stencil Formats\r\n               D3DFMT_D24S8\r\n",
          "Texture Formats\r\n   D3DFMT_A8R8G8B8\r\n", "Volume Texture Formats\r\n   D3DFMT_A8R8G8B8\r\n"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New objects for each case keep one case's capabilities out of the next one's dump.
        HardwareRecord record;
        std::atomic<bool> cancel{false};
        PyxExtensionCheck suite(record, cancel, RunMode::Interactive);
        TestText summary, detail;
        TestDirectX(GraphicsSources{testing::Machine(c.changes, dir.path()), [] { return std::time_t{0}; }}, suite,
                    summary, detail);
        std::string dump = DumpD3DCaps(suite.D3D());
        // The texts include the indent and mostly the line end too, so a shifted column or a
        // changed ending fails as well as a wrong value.
        for (const std::string& p : c.present) EXPECT_NE(dump.find(p), std::string::npos) << p;
        for (const std::string& a : c.absent) EXPECT_EQ(dump.find(a), std::string::npos) << a;
    }
}

TEST(SystemInformation, Wording) {
    // Megabytes are cut off, not rounded: 1048575 bytes is one short of 1048576 and gives 0. For
    // the clock, 1000 is still written in MHZ, so the change to GHZ lies above it.
    EXPECT_EQ(MegabytesText(2147483648ull), "2048 MB");
    EXPECT_EQ(MegabytesText(1048575), "0 MB");
    EXPECT_EQ(ClockSpeedText(2400.0), "~2.40 GHZ");
    EXPECT_EQ(ClockSpeedText(998.0), "~998 MHZ");
    EXPECT_EQ(ClockSpeedText(1000.0), "~1000 MHZ");
    // The numbers are, in order, line status, charge status, percent, seconds left and seconds
    // when full. Seconds are cut to whole minutes: 90 gives "1 minute", 150 gives "2 minutes".
    // Some values yield no entry, such as the charge status 9 or the line status 7, and an unknown
    // remaining time also changes the entry's name.
    struct Case {
        PowerStatus power;
        std::vector<ReportEntry> entries;
    } cases[] = {
        {{1, 9, 80, 90, 150},
         {{"AC Power Status", "Online"}, {"Battery remaining", "80%"}, {"Battery time remaining", "1 minute"},
          {"Battery time when full", "2 minutes"}}},
        {{0, 2, 20, 0xFFFFFFFF, 0xFFFFFFFF},
         {{"AC Power Status", "Offline"}, {"Battery charge status", "Low"}, {"Battery remaining", "20%"},
          {"Battery minutes remaining", "Unknown"}, {"Battery time when full", "Unknown"}}},
        {{7, 128, 255, 0xFFFFFFFF, 0xFFFFFFFF},
         {{"Battery charge status", "No System Battery"}, {"Battery percent remaining", "Unknown Status"},
          {"Battery minutes remaining", "Unknown"}, {"Battery time when full", "Unknown"}}},
    };
    for (const Case& c : cases) {
        std::vector<ReportEntry> entries;
        AddPowerStatus(c.power, entries);
        // Stops the test on a count mismatch, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(entries.size(), c.entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, c.entries[i].name);
            EXPECT_EQ(entries[i].value, c.entries[i].value);
        }
    }
}

TEST(SystemInformation, ThisMachine) {
    SystemInfoSources s = SystemInfoSources::Machine();
    // Replaces the real wait, so the test does not spend time sleeping.
    s.sleep = [](std::chrono::milliseconds) {};
    std::vector<ReportEntry> entries = SystemInformationEntries(s);
    auto find = [&](const char* name) -> std::string {
        for (const ReportEntry& e : entries)
            if (e.name == name) return e.value;
        // A marker instead of an empty string, so an absent entry can be told from one whose value
        // is empty.
        return "<missing>";
    };
    EXPECT_NE(find("Operating System").find("Linux"), std::string::npos);
    EXPECT_NE(find("Ram Found"), "0 MB");
    EXPECT_NE(find("Number of processors"), "0");
    EXPECT_EQ(find("SSE instruction"), "Available");
    EXPECT_NE(find("Processor 1 Identifier"), "<missing>");
}

// Where the report goes and how it is opened.
TEST(DiagnosticReportWriter, PrivateFolderLinksAndFolderErrors) {
    velmora::testing::TempDir dir;
    HardwareRecord record;
    std::atomic<bool> cancel{false};
    PyxExtensionCheck suite(record, cancel, RunMode::Interactive);
    TestTable table;
    fs::path target = dir.path() / "victim.txt";
    // The temporary stream closes at once, so the content is on disk before any link to the file
    // is used.
    std::ofstream(target) << "precious";

    // A link planted at the old fixed place in the shared temporary folder is
    // never written through: the report lies in the private folder.
    fs::path shared = dir.path() / "tmp";
    fs::create_directories(shared);
    fs::create_symlink(target, shared / "KVRDiag.txt");
    // Neither this folder nor its parents exist yet, so a successful Write shows that it creates
    // the whole chain.
    fs::path own = dir.path() / "data" / "Velmora" / "KVRDiag";
    ReportWriter::Outcome outcome = DiagnosticReportWriter(own, testing::FixedReportSources()).Write(table, suite);
    EXPECT_EQ(outcome.failureMessage, "");
    EXPECT_EQ(outcome.path, (own / "KVRDiag.txt").string());
    // The mask drops the set-id and sticky bits, so only the read, write and execute bits are
    // compared.
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(own / "KVRDiag.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // rfind with position 0 tests for a prefix: 0 means the file begins with this text.
    EXPECT_EQ(ReadAll(own / "KVRDiag.txt").rfind("-----------------------\r\nVelmora Diagnostic Tool\r\n", 0), 0u);
    EXPECT_EQ(ReadAll(target), "precious");

    struct Case {
        const char* name;
        std::function<fs::path()> prepare;
        const char* message;
    } cases[] = {
        {"a link in place of the report", [&] {
             fs::path f = dir.path() / "linked";
             fs::create_directories(f);
             // Gives the folder the same owner-only mode that Write gives its own, leaving the
             // link as the one unusual thing in this case.
             fs::permissions(f, fs::perms::owner_all, fs::perm_options::replace);
             fs::create_symlink(target, f / "KVRDiag.txt");
             return f;
         },
         "Couldn't open file: Too many levels of symbolic links"},
        {"the folder a link", [&] {
             // The shared folder still holds the link to the victim made above, so following both
             // links would end in that file.
             fs::create_symlink(shared, dir.path() / "folderlink");
             return dir.path() / "folderlink";
         },
         "Couldn't open file: Too many levels of symbolic links"},
        {"a file where the folder should be", [&] {
             // A path below an ordinary file cannot be created, which brings out the system's "Not
             // a directory".
             std::ofstream(dir.path() / "plain") << "x";
             return dir.path() / "plain" / "KVRDiag";
         },
         "Couldn't open file: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preparation runs here, once per case, because creating the same link a second time
        // would throw.
        fs::path folder = c.prepare();
        ReportWriter::Outcome failed = DiagnosticReportWriter(folder, testing::FixedReportSources()).Write(table, suite);
        EXPECT_EQ(failed.failureMessage, c.message);
        EXPECT_EQ(failed.path, (folder / "KVRDiag.txt").string());
        EXPECT_EQ(ReadAll(target), "precious");
    }
}

}  // namespace
}  // namespace velmora::compat
