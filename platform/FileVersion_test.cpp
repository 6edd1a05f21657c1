#include "platform/FileVersion.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

// This test program states a version of its own.
VELMORA_FILE_VERSION(5, 0, 0, 5038);

namespace velmora::platform {
namespace {

TEST(FileVersion, ReadsTheVersionBlockOfAProgram) {
    auto version = ReadFileVersion("/proc/self/exe");
    ASSERT_TRUE(version) << version.status().message;
    EXPECT_EQ(*version, (FileVersion{5, 0, 0, 5038}));
    EXPECT_EQ(FileVersionText("/proc/self/exe"), u"5.0.0.5038");
}

TEST(FileVersion, FilesWithoutAGoodBlockGiveNoVersion) {
    velmora::testing::TempDir dir;
    std::string self = velmora::testing::ReadFile("/proc/self/exe");
    // Every copy of the block (the section and any copy in the debugging data) loses its signature.
    const std::string block("\xBD\x04\xEF\xFE\x00\x00\x01\x00\x00\x00\x05\x00\xAE\x13\x00\x00", 16);
    std::string badSignature = self;
    int copies = 0;
    for (size_t at = 0; (at = badSignature.find(block, at)) != std::string::npos; ++copies) badSignature[at] = 0;
    ASSERT_GT(copies, 0);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "version 5.0.0.5038"},
        {"cut short", self.substr(0, 4096)},
        {"bad signature", badSignature},
    };
    for (const auto& c : cases) {
        velmora::testing::WriteFile(dir / c.name, c.bytes);
        EXPECT_FALSE(ReadFileVersion(dir / c.name)) << c.name;
        EXPECT_EQ(FileVersionText(dir / c.name), u"") << c.name;
    }
    EXPECT_EQ(FileVersionText(dir / "missing"), u"");
    EXPECT_EQ(FileVersionText(dir.path()), u"");  // a folder
}

}  // namespace
}  // namespace velmora::platform
