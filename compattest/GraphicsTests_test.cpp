// The DirectX test's failure ladder and the graphics tests on fixture machines
// (the OpenGL probe is not initialised here: no display), the Direct3D
// capability checks, the driver's age and the OpenGL test without a display.
#include "compattest/GraphicsTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "compattest/BuiltTests.h"
#include "compattest/MachineFixture_testing.h"
#include "compattest/TestTable.h"

namespace velmora::compat {
namespace {

using testing::Machine;
using testing::PlaceDriver;

// The suite is built from references to the record and the cancel flag, so both are declared
// before it: members are initialised in declaration order. Each run needs its own SuiteRun,
// otherwise findings and probe state from one fixture machine would carry over into the next.
struct SuiteRun {
    HardwareRecord record;
    std::atomic<bool> cancel{false};
    PyxExtensionCheck suite{record, cancel, RunMode::Setup};
};

// Runs test 6, then tests 8 to 21, like the runner; the results as letters
// (P passed, F failed, W warning, C cannot run, N not run) and each summary
// and detail (test n at index n - 7, test 6 at 0).
struct Outcome {
    // The blank that RunGraphics puts after test 6 shifts the letters by one against the texts:
    // test n is at index n - 6 here and at n - 7 in the vectors. Test 15, for instance, is
    // results[9] but summaries[8].
    std::string results;
    std::vector<std::string> summaries, details;
};

// Listed in test number order from 8 to 21. The expected result strings and the text indices both
// depend on this order, so an entry that is added or moved changes them all.
constexpr GraphicsTest kAfterDirectX[] = {TestCardType,     TestDriverAge,     TestAGPMemory,    TestVideoMemory,
                                          TestStencil,      TestMultiTexture,  TestDXT,          TestCombiners,
                                          TestVertexShaders, TestPixelShaders, TestBumpMapping,  TestSphereMap,
                                          TestCubeMap,      TestVertexBuffers};

// The string is indexed by the numeric value of the result, so it must follow the order of the
// enum. A value outside 0 to 4 reads as N instead of indexing past the string.
char Letter(TestResult r) { return "NFPWC"[r >= 0 && r <= 4 ? r : 0]; }

// Test 6 has to come first because it initialises the Direct3D probe inside the suite, and the
// later tests query that same probe. Without it they would have no device to ask.
Outcome RunGraphics(SuiteRun& run, const GraphicsSources& sources) {
    Outcome out;
    // Each test gets fresh text buffers. Their contents are copied into strings before the buffers
    // go out of scope, so the outcome holds no view into them.
    auto one = [&](GraphicsTest test) {
        TestText summary, detail;
        out.results += Letter(test(sources, run.suite, summary, detail));
        out.summaries.emplace_back(summary.view());
        out.details.emplace_back(detail.view());
    };
    one(TestDirectX);
    out.results += ' ';
    for (GraphicsTest test : kAfterDirectX) one(test);
    return out;
}

class GraphicsFixture : public ::testing::Test {
protected:
    GraphicsSources Sources(const std::string& changes) {
        // The clock captures the fixture and reads now_ when it is called, so a test may change
        // now_ after building the sources. The sources must not outlive the fixture.
        return GraphicsSources{Machine(changes, dir_.path()), [this] { return now_; }};
    }
    velmora::testing::TempDir dir_;
    std::time_t now_ = std::time(nullptr);
    // A driver file one hour old counts as less than a month old. Even if that hour crosses into
    // the previous month, the age is only 1 and test 9 still passes, so the expected letters do
    // not depend on the day of the run.
    void SetUp() override { PlaceDriver(dir_.path(), now_ - 3600); }
};

// One table of fixture machines: the base machine is capable; each row changes it.
TEST_F(GraphicsFixture, FailureLadderAndThresholds) {
    // OpenGL is never initialised here, so tests 12 to 21 reach W at best: one interface of two
    // has the feature. When Direct3D lacks it too, as with no texture units, the letter is C. The
    // memory rows sit next to a limit: 66060288 bytes are 63 MB and give C, while 64 MB passes;
    // 133169152 bytes are 127 MB of free AGP memory and also give C.
    struct Case {
        const char* name;
        std::string changes;
        const char* results;  // test 6, blank, tests 8..21
        const char* directX;  // summary of test 6
        // This flag does not say whether the later tests can run. In the two D3DX rows test 6 only
        // warns and the flag stays 0, yet tests 8 to 21 still get their answers from Direct3D.
        uint8_t initD3D;
    } cases[] = {
        {"capable machine", "", "P PPPPWWWWWWWWWW", "DirectX : Version 9.0c or later", 1},
        {"no DirectX at all", "dxdiag.available = 0\nfile.d3d9.dll.version = none\nfile.ddraw.dll.version = none\n",
         "F CCCCCCCCCCCCCC", "DirectX : No DirectX detected", 0},
        {"DirectX 7.0", "dxdiag.DxDiag_SystemInfo.dwDirectXVersionMajor = ui4:7\n", "F CCCCCCCCCCCCCC",
         "DirectX : Version 7.0c", 0},
        {"DirectX 8.1 without d3d9",
         "dxdiag.DxDiag_SystemInfo.dwDirectXVersionMajor = ui4:8\ndxdiag.DxDiag_SystemInfo.dwDirectXVersionMinor = ui4:1\n"
         "dxdiag.DxDiag_SystemInfo.szDirectXVersionLetter = bstr: \nlibrary.d3d9 = none\n",
         "F CCCCCCCCCCCCCC", "DirectX : Unable to load library", 0},
        {"no Direct3DCreate9", "library.d3d9 = Other\n", "F CCCCCCCCCCCCCC", "DirectX :  Unable to create DX9 interface", 0},
        {"runtime gives no interface", "d3d9.interface = 0\n", "F CCCCCCCCCCCCCC", "DirectX :  Unable to create DX9 device", 0},
        {"no d3dx9_31", "library.d3dx9_31 = none\n", "W PPPPWWWWWWWWWW", "DirectX : version is too old", 0},
        {"D3DX check fails", "d3dx.check = 0\n", "W PPPPWWWWWWWWWW", "DirectX : version is too old", 0},
        {"127 MB of free AGP memory", "ddraw.agp = 268435456 133169152\n", "P PPCPWWWWWWWWWW",
         "DirectX : Version 9.0c or later", 1},
        {"no AGP figure", "ddraw.agp = x\nddraw.create = 0\n", "P PPCPWWWWWWWWWW", "DirectX : Version 9.0c or later", 1},
        {"63 MB of video memory", "wmi.controller.0 = PCI\\VEN_10DE&DEV_0045&SUBSYS_00000000&REV_A1 | 66060288\n",
         "P PPPCWWWWWWWWWW", "DirectX : Version 9.0c or later", 1},
        {"management service down, diagnostic service has 64 MB",
         "wmi.connect = 0\ndxdiag.DxDiag_DisplayDevices.0.szDisplayMemoryEnglish = bstr:64 MB\n", "P PPPPWWWWWWWWWW",
         "DirectX : Version 9.0c or later", 1},
        {"no video memory figure anywhere",
         "wmi.available = 0\ndxdiag.DxDiag_DisplayDevices.0.szDisplayMemoryEnglish = bstr:unknown\n",
         "P PPPCWWWWWWWWWW", "DirectX : Version 9.0c or later", 1},
        {"one texture unit", "caps.MaxSimultaneousTextures = 1\n", "P PPPPWWWWWWWWWW", "DirectX : Version 9.0c or later", 1},
        {"no texture units at all", "caps.MaxSimultaneousTextures = 0\n", "P PPPPWCWWWWWWWW",
         "DirectX : Version 9.0c or later", 1},
        {"driver file missing", "adapter.driver = missing.dll\n", "P PCPPWWWWWWWWWW", "DirectX : Version 9.0c or later", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuiteRun run;
        Outcome out = RunGraphics(run, Sources(c.changes));
        EXPECT_EQ(out.results, c.results);
        EXPECT_EQ(out.summaries[0], c.directX);
        EXPECT_EQ(run.record.InitD3D, c.initD3D);
        // The Direct3D text is stored only together with the flag, so a warning from test 6 leaves
        // it empty just as a failure does.
        EXPECT_EQ(run.record.D3DString.empty(), c.initD3D == 0);
        // Every feature Direct3D has still warns that OpenGL lacks it.
        if (c.results[9] == 'W') {
            EXPECT_EQ(out.summaries[8], "Texture Combiners  (OpenGL failure)");
        }
    }
}

TEST_F(GraphicsFixture, TextsAndRecordOfACapableMachine) {
    SuiteRun run;
    Outcome out = RunGraphics(run, Sources("adapter.version = 6.14.10.100\n"));
    EXPECT_EQ(out.details[0],
              "Driver : nv4_disp.dll\r\nDescription : NVIDIA GeForce 6800 GT \r\nProduct : 6 Version : 14 SubVersion : 10 "
              "Build : 100 \r\nDriver is WHQL signed");
    // The record holds the summary and the detail joined by a blank, with the line breaks still in
    // it. They become blanks only when FormatHardwareRecord sanitises the text.
    EXPECT_EQ(run.record.D3DString, out.summaries[0] + " " + out.details[0]);
    EXPECT_EQ(out.summaries[1], "Card Type : NVIDIA GeForce 6800 GT");
    EXPECT_EQ(run.record.CardType, "NVIDIA GeForce 6800 GT");
    EXPECT_EQ(out.summaries[3], "AGP Memory : 192MB Free");
    EXPECT_EQ(out.details[3], "Free AGP Mem : 192MB");
    // The record keeps the total of 256 MB, whereas the summary and the detail above give the 192
    // MB that are free.
    EXPECT_EQ(run.record.AGPMem, 256u);
    // The DirectX test measured the video memory: test 11 writes no summary.
    EXPECT_EQ(run.record.VideoMem, 256u);
    EXPECT_EQ(out.summaries[4], "");
    EXPECT_EQ(out.details[4], "Total Video Mem : 256MB");
    // The summary shows the Direct3D figure, since OpenGL reports 0 bits, and the detail lists
    // both.
    EXPECT_EQ(out.summaries[5], "Stencil Buffer : 8 Bits  (OpenGL failure)");
    EXPECT_EQ(out.details[5], "OpenGL stencil bits : 0 \r\nDirectX stencil bits : 8");
    EXPECT_EQ(out.summaries[9], "Vertex Shaders  : Version 3.0  (OpenGL failure)");
    EXPECT_EQ(run.record.D3DTexCompress, 1);
    EXPECT_EQ(run.record.OGLTexCompress, 0);
    // The driver's date follows the clock of the run, so only the fixed text on either side of it
    // is searched for. The host comes from the Direct3D description, as there is no OpenGL
    // renderer to name the card.
    EXPECT_NE(run.record.DriverAgeString.find("Contact your card manufacturer at www.nvidia.com for the latest drivers."
                                              "\r\nCard's driver date is "),
              std::string::npos);
    EXPECT_NE(run.record.DriverAgeString.find("\r\nFile Version :6.14.10.9371\r\nFile Description :NVIDIA Windows Display "
                                              "driver\r\nProduct Version :6.14.10.9371"),
              std::string::npos);
}

// Driver and device texts are bounded and cleaned before they reach the record.
TEST_F(GraphicsFixture, DriverTextsAreCleaned) {
    SuiteRun run;
    // The two control bytes each become one blank, which keeps the 12 characters compared below in
    // place. The whole description is 12 + 700 = 712 characters long and is cut to 511.
    Outcome out = RunGraphics(run, Sources(std::string("adapter.description = Bad\x01\x1b[2JCard") + std::string(700, 'x') + "\n"));
    EXPECT_EQ(run.record.CardType.substr(0, 12), "Bad  [2JCard");
    EXPECT_EQ(run.record.CardType.size(), 511u);
}

TEST_F(GraphicsFixture, CapabilityChecks) {
    // The check is a pointer to a member function, so one loop can put a different question to the
    // probe for each row. 0xF8CE has ten bits set and 0x78CE lacks only 0x8000, which shows that a
    // single missing operation is enough to fail. The masks 0xFF, 0x7FF and 0xFFFF set every bit
    // below the wanted one, so a check that merely looked for a non-zero value would be caught.
    struct Case {
        const char* name;
        std::string changes;
        bool (Direct3DProbe::*check)() const;
        bool expected;
    } cases[] = {
        {"all ten combiner operations", "caps.TextureOpCaps = 0xF8CE\n", &Direct3DProbe::HasCombiners, true},
        {"all but blend-current-alpha", "caps.TextureOpCaps = 0x78CE\n", &Direct3DProbe::HasCombiners, false},
        {"DXT1 and DXT5 without DXT3", "format.texture = DXT1 DXT5\n", &Direct3DProbe::HasDXT, false},
        {"DXT1, DXT3 and DXT5", "format.texture = DXT1 DXT3 DXT5\n", &Direct3DProbe::HasDXT, true},
        {"dot product 3", "caps.TextureOpCaps = 0x800000\n", &Direct3DProbe::HasDot3, true},
        {"no sphere map", "caps.VertexProcessingCaps = 0xFF\n", &Direct3DProbe::HasSphereMap, false},
        {"no cube map", "caps.TextureCaps = 0x7FF\n", &Direct3DProbe::HasCubeMap, false},
        {"no hardware transform", "caps.DevCaps = 0xFFFF\n", &Direct3DProbe::HasHardwareTnL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuiteRun run;
        RunGraphics(run, Sources(c.changes));
        EXPECT_EQ((run.suite.D3D().*c.check)(), c.expected);
    }

    // The expected count is the number after the S in the format name, so D24X4S4 gives 4 and
    // D15S1 gives 1. The last two rows leave the depth formats alone and still expect 0, because
    // without a usable mode and back buffer no stencil format counts.
    struct Stencil {
        const char* name;
        std::string changes;
        int bits;
    } stencils[] = {
        {"D24S8 with X8R8G8B8 modes only", "", 8},
        {"D24X4S4 only", "format.depthstencil = D16 D24X4S4\n", 4},
        {"D15S1 only", "format.depthstencil = D15S1\n", 1},
        {"no listed format", "format.depthstencil = D16 D24X8\n", 0},
        {"no full-screen back buffer", "backbuffer.X8R8G8B8 = R5G6B5\nbackbuffer.A8R8G8B8 = R5G6B5\n", 0},
        {"every mode unreadable", "modes.X8R8G8B8 = bad bad\n", 0},
    };
    for (const Stencil& s : stencils) {
        SCOPED_TRACE(s.name);
        SuiteRun run;
        RunGraphics(run, Sources(s.changes));
        EXPECT_EQ(run.suite.D3D().StencilBits(), s.bits);
    }

    // In 0xFFFE0200 the major version is the second lowest byte, 2, and the minor version the
    // lowest, 0; the upper half must be ignored. The variables start at -1 so that a probe which
    // returns true without filling them is noticed. A version of 0 means no shader support, hence
    // false.
    SuiteRun run;
    RunGraphics(run, Sources("caps.VertexShaderVersion = 0xFFFE0200\ncaps.PixelShaderVersion = 0\n"));
    int major = -1, minor = -1;
    EXPECT_TRUE(run.suite.D3D().VertexShaderVersion(major, minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    EXPECT_FALSE(run.suite.D3D().PixelShaderVersion(major, minor));
}

TEST_F(GraphicsFixture, DriverAgeInCalendarMonths) {
    // The tm structure counts years from 1900 and months from 0. Noon keeps the date well away
    // from midnight, and -1 lets mktime work out daylight saving for that date itself.
    auto at = [](int year, int month, int day) {
        std::tm t{};
        t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = 12, t.tm_isdst = -1;
        return std::mktime(&t);
    };
    // With the clock on the first of a month, only the month numbers can explain the ages. 30
    // November is one day back and already counts 1; 31 October is 32 days back and counts 2. From
    // 1 November 2025 it is 12 + 1 = 13 months, the first age in the table that warns, and a
    // future date stops at 0 instead of going negative.
    now_ = at(2026, 12, 1);
    struct Case {
        const char* name;
        std::time_t driver;
        TestResult result;
        const char* summary;
        uint32_t age;
    } cases[] = {
        {"previous calendar month", at(2026, 11, 30), kPassed, "Video Driver's Age : Less than 1 month", 1},
        {"two months", at(2026, 10, 31), kPassed, "Video Driver's Age : 2 months old", 2},
        {"12 months", at(2025, 12, 31), kPassed, "Video Driver's Age : 12 months old", 12},
        {"13 months", at(2025, 11, 1), kWarning, "Video Driver's Age : 13 months old -Update", 13},
        {"dated in the future", at(2027, 6, 1), kPassed, "Video Driver's Age : Less than 1 month", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceDriver(dir_.path(), c.driver);
        SuiteRun run;
        GraphicsSources sources = Sources("");
        TestText summary, detail;
        // The age test takes the driver file from the initialised Direct3D probe, so a failure
        // here would make the checks below meaningless. The assertion leaves the whole test, not
        // just this row.
        ASSERT_EQ(TestDirectX(sources, run.suite, summary, detail), kPassed);
        // Both buffers are used again, so they are emptied to make the comparison see only the
        // text of the age test.
        summary.Clear(), detail.Clear();
        EXPECT_EQ(TestDriverAge(sources, run.suite, summary, detail), c.result);
        EXPECT_EQ(summary.view(), c.summary);
        EXPECT_EQ(run.record.DriverAge, c.age);
        EXPECT_EQ(run.record.DriverAgeRun, 1);
    }
    // Without Direct3D no date is known.
    SuiteRun run;
    TestText summary, detail;
    // The machine itself is a capable one, but test 6 has not run on this new suite, so its probe
    // knows no driver. The age therefore stays at the record's default of 1000.
    EXPECT_EQ(TestDriverAge(Sources(""), run.suite, summary, detail), kCannotRun);
    EXPECT_EQ(summary.view(), "Video Driver's Age : Unknown");
    EXPECT_EQ(run.record.DriverAge, 1000u);
}

TEST(DriverAdvice, VendorHints) {
    // The hint is the only part of the sentence that varies, and an empty one leaves no gap before
    // "for". The name alone can select a host, as the GeForce row with no vendor shows.
    struct Case {
        const char* name;
        const char* vendor;
        const char* hint;
    } cases[] = {
        {"RADEON 9800", "ATI Technologies Inc.", " at www.ati.com"},
        {"GeForce FX 5200", "", " at www.nvidia.com"},
        {"Millennium", "Matrox Graphics", " at www.matrox.com"},
        {"Wildcat", "3Dlabs", " at www.3dlabs.com"},
        {"radeon", "", ""},  // no blank after the name
        {"llvmpipe", "Mesa/X.org", ""},
        {"GeForce 4 on a 3Dlabs board", "3Dlabs", " at www.3dlabs.com"},  // a later match wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriverAdvice(c.name, c.vendor),
                  std::string("Contact your card manufacturer") + c.hint + " for the latest drivers.")
            << c.name;
}

TEST(OpenGLTest, WithoutADisplayFailsCleanly) {
    // An empty DISPLAY makes window creation fail on a desktop machine too, so the result does not
    // depend on where the test runs.
    velmora::testing::ScopedEnv display("DISPLAY", "");
    HardwareRecord record;
    std::atomic<bool> cancel{false};
    PyxExtensionCheck suite(record, cancel, RunMode::Setup);
    TestText summary, detail;
    // These sources have a null machine and an empty clock, and calling an empty std::function
    // throws. The OpenGL test must therefore get through this path without using either.
    EXPECT_EQ(TestOpenGL(GraphicsSources{}, suite, summary, detail), kFailed);
    EXPECT_EQ(summary.view(), "OpenGL -Unable to test");
    EXPECT_EQ(detail.view(), "OpenGL -Window creation failed");
    EXPECT_FALSE(suite.GL().Initialised());
    EXPECT_EQ(record.InitOGL, 0);
    // After the failed start the probe must still answer queries, with a fixed text and a plain
    // false, since the feature tests ask it regardless.
    EXPECT_EQ(suite.GL().ExtensionText(), "OpenGL is not init");
    EXPECT_FALSE(suite.GL().HasExtension("GL_ARB_multitexture"));
}

// A fixture machine of nonsense: every one of the 22 tests still runs and ends.
TEST(AllTests, MalformedFixtureMachineNeverBreaksATest) {
    velmora::testing::ScopedEnv display("DISPLAY", "");
    velmora::testing::TempDir dir;
    // The keys and the library exports are real ones, so the probes get past loading and meet the
    // bad values further in. Among these are numbers beyond 32 bits such as 99999999999, 1e400,
    // which no double can hold, a negative count, overlong names, a path that climbs out of its
    // folder and bytes that are not valid UTF-8.
    std::string junk =
        "library.d3d9 = Direct3DCreate9\nlibrary.d3dx9_31 = D3DXCheckVersion\nlibrary.ddraw = DirectDrawCreateEx "
        "DirectDrawEnumerateExA\ndxdiag.available = 1\n"
        "dxdiag.DxDiag_SystemInfo.dwDirectXVersionMajor = ui4:99999999999\n"
        "dxdiag.DxDiag_SystemInfo.dwDirectXVersionMinor = ui4:4294967295\n"
        "dxdiag.DxDiag_SystemInfo.szDirectXVersionLetter = bstr:\n"
        "dxdiag.DxDiag_DisplayDevices.0.szDisplayMemoryEnglish = bstr:99999999999999999999 MB\n"
        "adapter.driver = ../../../../" + std::string(600, 'd') + "\nadapter.description = \xff\xfe\n"
        "adapter.version = x\ncaps.MaxSimultaneousTextures = -5\ncaps.MaxVertexW = 1e400\n"
        "modes.X8R8G8B8 = 0x0 4294967295x4294967295 bad\nddraw.agp = 4294967295 4294967295\n"
        "ddraw.device.4095 = 0 | \nsystem.folder = " + std::string(300, 's') + "\nwmi.available = 1\n"
        "wmi.controller.3 = | 4294967295\nfile.d3d9.dll.version = 65535.65535.65535.65535\n";
    std::filesystem::path file = dir.path() / "junk.txt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the file.
    std::ofstream(file) << junk;
    velmora::testing::ScopedEnv machine("VELMORA_DIRECTX_MACHINE", file.string());

    SystemSources system = SystemSources::Machine();
    // Both replacements return at once, so the run depends neither on lookups by the host nor on
    // real waiting time. They must be set before InstallBuiltTests below, which is given a copy of
    // these sources.
    system.resolve = [](const std::string&, std::string&) { return false; };
    system.sleep = [](std::chrono::milliseconds) {};
    TestTable table;
    InstallBuiltTests(table, std::make_shared<const SystemSources>(system),
                      std::make_shared<const GraphicsSources>(GraphicsSources::Machine()));
    HardwareRecord record;
    std::atomic<bool> cancel{false};
    PyxExtensionCheck suite(record, cancel, RunMode::Setup);
    // Running in index order puts tests 5 and 6 ahead of the graphics tests that rely on their
    // probes.
    for (int i = 0; i < TestTable::kTestCount; ++i) {
        ASSERT_TRUE(table.HasTest(i)) << i;
        table.RunTest(i, suite);
        int32_t result = table.GetTestEntry(i).result;
        // The range leaves out the value for "not run", so a test that returned without setting a
        // result is caught too.
        EXPECT_TRUE(result >= kFailed && result <= kCannotRun) << i;
    }
    // Test 6 has to pass here, otherwise the later graphics tests could all stop at "cannot run"
    // and never touch the junk.
    EXPECT_EQ(table.GetTestEntry(6).result, kPassed);
    // The fixture claims sizes up to 4294967295 and a figure of twenty digits; what is stored must
    // still fit a signed 32-bit number.
    EXPECT_LE(record.VideoMem, 0x7FFFFFFFu);
}

}  // namespace
}  // namespace velmora::compat
