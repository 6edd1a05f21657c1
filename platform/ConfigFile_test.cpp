/*
 * Tests configuration updates with real child processes as well as in this process. One test kills
 * a child that saves in a loop, then checks that both of its files are complete and that new saves
 * leave no stray files. Another lets two children add keys to one file at the same time and counts
 * the result. The last one checks that a failed parse or a refused change leaves the file's bytes
 * alone. Each test works in its own temporary directory.
 */
#include "platform/ConfigFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/Process.h"
#include "platform/testchild/SaveLoop.h"
#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
const fs::path kChild = VELMORA_PLATFORM_CHILD;

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The generation of a complete configuration file of the save loop, or -1.
int ConfigGeneration(const fs::path& file) {
    // The generation is read from the file first and then used to work out what the lines must
    // say, so a file mixing two saves is refused.
    Pyx::ConfigParser parser;
    std::u16string path = Pyx::W(file.string());
    if (parser.Parse(path.c_str()) != 0) return -1;
    const Pyx::ConfigData& root = *parser.GetConfig();
    if (root(u"Other").ToText() != Pyx::PString(u"kept")) return -1;  // another program's key
    const Pyx::ConfigData& save = root(u"Save");
    // The file as the test first wrote it has no Save entry; that counts as generation 0, not as
    // damage.
    if (!save) return 0;
    int generation = static_cast<int>(save(u"Generation"));
    const Pyx::ConfigData& lines = save(u"Lines");
    if (lines.GetArrayCount() != testchild::kConfigLines) return -1;
    for (int i = 0; i < testchild::kConfigLines; ++i)
        if (lines.GetPStringArray()[i].View() != testchild::LineText(static_cast<uint32_t>(generation), i)) return -1;
    return generation;
}

// The generation of a complete block file of the save loop, or -1.
int BlockGeneration(const fs::path& file) {
    Pyx::File in;
    std::u16string path = Pyx::W(file.string());
    if (in.Open(path.c_str(), Pyx::File::kReadCompressed) != 0) return -1;
    std::string bytes(static_cast<std::size_t>(in.Size()), '\0');
    // Trims the buffer to the bytes really read, so a short read fails the comparison below.
    bytes.resize(in.Read(bytes.data(), bytes.size()));
    // Takes the number at the start of the content; text without one gives 0. The comparison with
    // the whole expected content then decides, so a wrong number cannot pass.
    int generation = std::atoi(bytes.c_str());
    return bytes == testchild::BlockContent(static_cast<uint32_t>(generation)) ? generation : -1;
}

TEST(ConfigFileKill, AKilledSaverLeavesTheOldOrTheNewFileAndTheNextSaveCleansUp) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "config.txt", "version 1.00\nOther = kept;\n");
    ASSERT_TRUE(testchild::SaveBlockFile(dir / "data.bin", 0));
    // The lock file belongs to the expected set because it stays in the directory after a save.
    const std::set<std::string> expected = {"config.txt", "data.bin", ".config.txt.lock"};
    std::mt19937 rng(20261214);
    for (int round = 1; round <= 20; ++round) {
        struct stat before {};
        ASSERT_EQ(::stat((dir / "config.txt").c_str(), &before), 0);
        auto child = Process::Start(kChild, {"save-loop", dir.path().string()});
        ASSERT_TRUE(child.ok());
        // Once the child's first save has replaced the file, the kill lands anywhere in its
        // later saves.
        struct stat now = before;
        // A save puts a new file in place of the old one, so a changed inode number shows that the
        // child has saved. The loop gives up after 6000 waits of 10 ms, about a minute.
        for (int i = 0; i < 6000 && now.st_ino == before.st_ino; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(::stat((dir / "config.txt").c_str(), &now), 0);
        }
        EXPECT_NE(now.st_ino, before.st_ino) << "round " << round << ": the child never saved";
        // Waits between 0 and just under 60 ms, so the rounds hit the child at different points of
        // its work.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
        child->Kill();
        // 128 + SIGKILL is 137: the child ended by the kill and did not exit by itself beforehand.
        ASSERT_EQ(child->Wait(std::chrono::seconds(60)), 128 + SIGKILL) << "round " << round;

        int config = ConfigGeneration(dir / "config.txt");
        int block = BlockGeneration(dir / "data.bin");
        EXPECT_GE(config, 0) << "round " << round;
        EXPECT_GE(block, 0) << "round " << round;

        // The next saves succeed and leave nothing else behind.
        uint32_t mine = 1000000 + static_cast<uint32_t>(round);
        EXPECT_TRUE(testchild::SaveConfig(dir / "config.txt", mine));
        EXPECT_TRUE(testchild::SaveBlockFile(dir / "data.bin", mine));
        // Comparing the whole set of names also catches a temporary file that the killed child
        // left behind.
        EXPECT_EQ(Names(dir.path()), expected) << "round " << round;
        // The number is new in each round (1000001 in the first), so reading it back proves that
        // this round's save arrived.
        EXPECT_EQ(ConfigGeneration(dir / "config.txt"), static_cast<int>(mine));
        EXPECT_EQ(BlockGeneration(dir / "data.bin"), static_cast<int>(mine));
    }
}

TEST(ConfigFileLock, TwoProcessesAddingKeysLoseNone) {
    velmora::testing::TempDir dir;
    auto file = dir / "config.txt";
    velmora::testing::WriteFile(file, "version 1.00\nOther = kept;\n");
    constexpr int kCount = 60;
    auto a = Process::Start(kChild, {"config-add", file.string(), "A", std::to_string(kCount)});
    auto b = Process::Start(kChild, {"config-add", file.string(), "B", std::to_string(kCount)});
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->Wait(std::chrono::seconds(300)), 0);
    EXPECT_EQ(b->Wait(std::chrono::seconds(300)), 0);

    Pyx::ConfigParser parser;
    ASSERT_EQ(parser.Parse(Pyx::W(file.string()).c_str()), 0);
    const Pyx::ConfigData& keys = (*parser.GetConfig())(u"Keys");
    // Both children together must leave 120 keys. A save based on an outdated read would drop some
    // of the other child's, and the loop below names the ones that are missing.
    EXPECT_EQ(keys.GetChildCount(), 2 * kCount);
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < kCount; ++i) {
            std::u16string name = Pyx::W(prefix + std::to_string(i));
            EXPECT_EQ(static_cast<int>(keys(Pyx::PString(name.c_str()))), i) << prefix << i;
        }
    EXPECT_EQ((*parser.GetConfig())(u"Other").ToText(), Pyx::PString(u"kept"));
}

TEST(ConfigFileLock, NothingIsSavedWithoutAParseOrAChange) {
    velmora::testing::TempDir dir;
    auto file = dir / "config.txt";
    velmora::testing::WriteFile(file, "version 1.00\nA = ;;");
    EXPECT_EQ(UpdateConfigFile(file, [](Pyx::ConfigData&) { return true; }), ConfigUpdate::NotParsed);
    EXPECT_EQ(velmora::testing::ReadFile(file), "version 1.00\nA = ;;");
    velmora::testing::WriteFile(file, "version 1.00\nA = 1;");
    // The callback alters the tree and still answers false, which shows that its answer, not the
    // state of the tree, decides whether the file is written.
    EXPECT_EQ(UpdateConfigFile(file, [](Pyx::ConfigData& root) {
                  root(u"A") << 2;
                  return false;
              }),
              ConfigUpdate::Unchanged);
    EXPECT_EQ(velmora::testing::ReadFile(file), "version 1.00\nA = 1;");
}

}  // namespace
}  // namespace velmora::platform
