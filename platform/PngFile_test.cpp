#include "platform/PngFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

// A link left where an older writer put its fixed temporary name must not lead the
// picture into another file.
TEST(PngFile, WritesThroughNoLinkAndReadsBackTheSamePixels) {
    velmora::testing::TempDir dir;
    WriteFile(dir / "victim.txt", "keep me");
    fs::create_symlink(dir / "victim.txt", dir / "plan.png.part");
    const uint32_t pixels[] = {0xFF0000FFu, 0x80FF0000u, 0x00000000u, 0xFFFFFFFFu, 0xFF00FF00u, 0x11223344u};
    ASSERT_TRUE(WritePng(dir / "plan.png", 3, 2, pixels).ok());
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir / "plan.png"));
    auto picture = ReadPng(dir / "plan.png");
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(picture->pixels, std::vector<uint32_t>(std::begin(pixels), std::end(pixels)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// A picture written as new never replaces a file: the one there stays, the caller hears
// EEXIST and no temporary file is left.
TEST(PngFile, ANewPictureReplacesNoFile) {
    velmora::testing::TempDir dir;
    const uint32_t pixels[] = {0xFF0000FFu, 0x80FF0000u};
    ASSERT_TRUE(WritePng(dir / "Screenshot1.png", 2, 1, pixels, PngWrite::New).ok());
    const std::string first = ReadFile(dir / "Screenshot1.png");
    const uint32_t other[] = {0xFFFFFFFFu, 0xFF00FF00u};
    const Status again = WritePng(dir / "Screenshot1.png", 2, 1, other, PngWrite::New);
    EXPECT_EQ(again.code, EEXIST) << again.message;
    EXPECT_EQ(ReadFile(dir / "Screenshot1.png"), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velmora::platform
