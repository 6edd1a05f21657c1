// The real program and the real wizard window under a virtual X server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <signal.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/MachineFixture_testing.h"
#include "compattest/OpenGLProbe.h"
#include "platform/Process.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::compat {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Large enough for the desktop test to pass, so installer runs find nothing blocking.
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// Runs `program arguments...` under xvfb-run with a screen of the size above;
// the exit code, or nullopt when it did not end in time. xvfb-run, its X
// server and the program run in a session of their own, so a run that does
// not end in time is ended as a whole and leaves no process behind.
std::optional<int> UnderXvfb(const std::string& program, std::vector<std::string> arguments,
                             std::vector<std::pair<std::string, std::string>> environment = {}) {
    // Servers are searched from a number of this process's own, so runs side by
    // side rarely race for the same one.
    std::vector<std::string> all = {"/usr/bin/xvfb-run", "-a", "-n", std::to_string(100 + getpid() % 800), "-s",
                                    "-screen 0 " + std::to_string(kScreenWidth) + "x" +
                                        std::to_string(kScreenHeight) + "x24",
                                    program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    platform::Process::Options options;
    options.environment = std::move(environment);
    auto process = platform::Process::Start("/usr/bin/setsid", all, options);
    if (!process) return std::nullopt;
    std::optional<int> code = process->Wait(180s);
    if (!code) {
        ::kill(-process->id(), SIGKILL);  // the whole session: xvfb-run, Xvfb and the program
        process->Kill();
        process->Wait(30s);
    }
    return code;
}

// A fixture machine with DirectX 9.0c and a capable card, its driver dated
// now, in `folder`; the file to name in $VELMORA_DIRECTX_MACHINE.
std::string PassingMachine(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "machine.txt") << testing::ReadFixture("geforce_dx9c.txt");
    testing::PlaceDriver(folder, std::time(nullptr));
    return (folder / "machine.txt").string();
}

class UnderXServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/xvfb-run") || !fs::exists("/usr/bin/import") || !fs::exists("/usr/bin/convert"))
            GTEST_SKIP() << "xvfb-run or ImageMagick missing";
    }
    // The toolkit's own allocations are not ours to report.
    velmora::testing::ScopedEnv asan_{"ASAN_OPTIONS", "detect_leaks=0"};
    velmora::testing::ScopedFolders folders_;
};

// The installer's runs on a machine where every test passes (Mesa under the
// virtual server for OpenGL, a capable fixture machine for Direct3D, the
// support host looked up on loopback): each ends by itself with 1 and writes
// its record.
TEST_F(UnderXServer, InstallerRunsEndWithTheirExitCodeAndWriteTheRecord) {
    std::string machine = PassingMachine(folders_.root() / "machine");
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
    }
    // Never the interactive place.
    EXPECT_FALSE(fs::exists(folders_.temp() / "KVRHardwareDiag.txt"));
}

TEST(KVRDiagProgram, WithoutADisplaySaysSoAndEnds) {
    velmora::testing::ScopedEnv display("DISPLAY", "");
    velmora::testing::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    velmora::testing::ScopedEnv asan("ASAN_OPTIONS", "detect_leaks=0");
    velmora::testing::ScopedFolders folders;
    auto process = platform::Process::Start(KVRDIAG_PROGRAM, {"-configure", "-file", (folders.root() / "r.txt").string()});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->Wait(60s), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(folders.root() / "r.txt"));
}

// The OpenGL probe itself against Mesa: this test program runs again under
// the virtual server, where OpenGLProbeUnderX below does the work.
TEST_F(UnderXServer, OpenGLProbeReadsTheDriver) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::optional<int> code =
        UnderXvfb(self, {"--gtest_filter=OpenGLProbeUnderX.*"}, {{"VELMORA_UNDER_XVFB", "1"}});
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST(OpenGLProbeUnderX, ReadsMesaAndReleases) {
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
