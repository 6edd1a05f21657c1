// The real program and the real wizard window under a virtual X server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxText.h"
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
// the exit code, or nullopt when it did not end in time.
std::optional<int> UnderXvfb(const std::string& program, std::vector<std::string> arguments) {
    // Servers are searched from a number of this process's own, so runs side by
    // side rarely race for the same one.
    std::vector<std::string> all = {"-a", "-n", std::to_string(100 + getpid() % 800), "-s",
                                    "-screen 0 " + std::to_string(kScreenWidth) + "x" +
                                        std::to_string(kScreenHeight) + "x24",
                                    program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto process = platform::Process::Start("/usr/bin/xvfb-run", all);
    if (!process) return std::nullopt;
    std::optional<int> code = process->Wait(180s);
    if (!code) process->Kill();
    return code;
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

// The installer's runs: nothing blocking here (this build has no tests that
// could find anything), so each ends by itself with 1 and writes its record.
TEST_F(UnderXServer, InstallerRunsEndWithTheirExitCodeAndWriteTheRecord) {
    for (const char* mode : {"-configure", "-setup"}) {
        fs::path record = folders_.root() / mode / "KVRHardwareDiag.txt";
        fs::create_directories(record.parent_path());
        std::optional<int> code = UnderXvfb(KVRDIAG_PROGRAM, {mode, "-file", record.string()});
        ASSERT_TRUE(code) << mode;
        EXPECT_EQ(*code, 1) << mode;
        ASSERT_TRUE(fs::exists(record)) << mode;
        Pyx::ConfigParser parser;
        ASSERT_EQ(parser.Parse(Pyx::W(record.string()).c_str()), 0) << mode;
        EXPECT_EQ(parser.GetConfig()->GetChildCount(), 24) << mode;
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
