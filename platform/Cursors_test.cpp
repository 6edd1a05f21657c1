/*
 * Tests the animated cursor parser against files made by the builder, then the handle functions
 * through files in a temporary directory. The damaged cases are mostly one good file with a single
 * field overwritten or a part cut off, so each aims at one check of the parser. The cursor state
 * is shared by the whole process, so the second test measures changes against what it found.
 */
#include "platform/Cursors.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

using namespace velmora::platform;

namespace {

// Works on its own copy and writes the value low byte first, as the format stores it. Four bytes
// must exist at the offset.
std::string Patched(std::string bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

TEST(AnimatedCursorTest, ParsesWhatItBuildsAndRefusesDamage) {
    const std::string good = BuildAnimatedCursor(3, 10);
    ASSERT_EQ(ParseAnimatedCursor(good), (AnimatedCursor{3, 3, 10}));

    // Offsets: RIFF size at 4; "anih" chunk at 12 (size at 16, body at 20: frames at 24).
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"not a RIFF file", "RIFX" + good.substr(4)},
        {"not an animated cursor", good.substr(0, 8) + "WAVE" + good.substr(12)},
        {"cut short", good.substr(0, good.size() - 7)},
        {"RIFF size past the end", Patched(good, 4, 0x7FFFFFF0u)},
        {"chunk size past the end", Patched(good, 16, 0xFFFFFFF0u)},
        {"header of the wrong size", Patched(good, 20, 40)},
        {"more frames than icons", Patched(good, 24, 4)},
        {"no frames", Patched(Patched(good, 24, 0), 28, 0)},
    };
    // The case without frames clears the steps at offset 28 as well as the frames at 24.
    for (const auto& c : bad)
        EXPECT_FALSE(ParseAnimatedCursor(c.bytes)) << c.what;
}

TEST(CursorsTest, LoadsAnimatedFilesAndRecordsTheShowingCursor) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "ok.ani", BuildAnimatedCursor(2, 6));
    velmora::testing::WriteFile(dir / "bad.ani", "RIFF");

    const CursorHandle loaded = Cursors::LoadFromFile(dir / "ok.ani");
    ASSERT_NE(loaded, 0u);
    const auto info = Cursors::Describe(loaded);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, CursorInfo::Source::AnimatedFile);
    EXPECT_EQ(info->animation.frames, 2u);
    EXPECT_EQ(Cursors::LoadFromFile(dir / "bad.ani"), 0u);
    EXPECT_EQ(Cursors::LoadFromFile(dir / "missing.ani"), 0u);

    // Taking the starting values here keeps the test independent of cursor calls made earlier in
    // the process.
    const CursorHandle before = Cursors::GetCursor();
    const uint64_t sets = Cursors::GetSetCount();
    EXPECT_EQ(Cursors::SetCursor(loaded), before);
    EXPECT_EQ(Cursors::SetCursor(0), loaded);
    EXPECT_EQ(Cursors::GetCursor(), 0u);
    EXPECT_EQ(Cursors::GetSetCount(), sets + 2);
}

}  // namespace
