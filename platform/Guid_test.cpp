/*
 * Checks GUID creation and text with fixed values, 1000 generated identifiers and replaceable
 * random sources. Sources that fail, are null or deliver only ones make CreateGuid predictable,
 * and GuidText turns its results into strings to compare.
 */
#include "platform/Guid.h"

#include <set>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

bool LowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(Guid, TextLayout) {
    EXPECT_EQ(GuidText(Guid{}), "00000000-0000-0000-0000-000000000000");
    Guid g{0x0123ABCDu, 0x4567u, 0x89EFu, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    EXPECT_EQ(GuidText(g), "0123abcd-4567-89ef-fedc-ba9876543210");
    EXPECT_EQ(GuidWideText(g), u"0123abcd-4567-89ef-fedc-ba9876543210");
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string text = GuidText(NewGuid());
        ASSERT_EQ(text.size(), 36u);
        for (size_t j = 0; j < text.size(); ++j) {
            if (j == 8 || j == 13 || j == 18 || j == 23) ASSERT_EQ(text[j], '-') << text;
            else ASSERT_TRUE(LowerHex(text[j])) << text;
        }
        // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), which holds the version;
        // index 19 opens the fourth, where the variant bits 10xx allow only 8, 9, a or b.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

TEST(Guid, CreateGuidNeedsItsRandomBytes) {
    EXPECT_FALSE(CreateGuid([](uint8_t*, std::size_t) { return false; }).ok());
    EXPECT_FALSE(CreateGuid(nullptr).ok());
    // With all bits set, only the fixed bits can differ: the version turns f into 4, and the
    // variant turns 1111 into 1011, which is b.
    auto ones = CreateGuid([](uint8_t* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) bytes[i] = 0xFF;
        return true;
    });
    ASSERT_TRUE(ones.ok());
    EXPECT_EQ(GuidText(*ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    auto system = CreateGuid();
    ASSERT_TRUE(system.ok());
    EXPECT_NE(GuidText(*system), GuidText(*CreateGuid()));
}

}  // namespace
}  // namespace velmora::platform
