#include "Pyx/PyxBasis/PyxProfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Pyx::Profile;

std::u16string Name(int bit) {
    const Pyx::String& s = Profile::GetCategoryName(bit);
    return s.Text() ? std::u16string(s.Text()) : std::u16string(u"<none>");
}

TEST(Profile, CategoriesByLowestBit) {
    EXPECT_EQ(Name(31), u"Default");
    EXPECT_EQ(Name(8), u"KernelProfile");
    EXPECT_EQ(Name(9), u"RenderSystemProfile");
    EXPECT_EQ(Name(10), u"RenderAppProfile");
    EXPECT_EQ(Name(11), u"RenderSwap");
    EXPECT_EQ(Name(3), u"<none>");

    EXPECT_EQ(Profile::RegisterCategory(0, u"Nothing"), -1);
    for (int bit = 0; bit < Profile::kCategoryCount; ++bit) EXPECT_NE(Name(bit), u"Nothing") << bit;
    EXPECT_EQ(Profile::RegisterCategory(0x30, u"Mine"), 4);
    EXPECT_EQ(Name(4), u"Mine");
    EXPECT_EQ(Name(5), u"<none>");
    EXPECT_EQ(Name(-1), u"<none>");
    EXPECT_EQ(Name(32), u"<none>");
}

TEST(Profile, StatisticsOverThreadsAndTheRing) {
    // Two threads with samples and one without. Sample k of a ring holds
    // first = k, second = 1000 + k, count = 1 (thread 0) or 2 (thread 2).
    Profile::Sample ringA[Profile::kRingSize] = {}, ringB[Profile::kRingSize] = {};
    for (int k = 0; k < Profile::kRingSize; ++k) {
        ringA[k] = {uint64_t(k), uint64_t(1000 + k), 1, 0};
        ringB[k] = {uint64_t(k), uint64_t(1000 + k), 2, 0};
    }
    Profile::Record record = {};
    record.threads[0] = ringA;
    record.threads[2] = ringB;

    const uint32_t index = 10;
    // Over the ring: every sample but index + 1 and index + 2 (11 and 12).
    const uint64_t ringFirst = 2 * (255 * 256 / 2 - 11 - 12);
    const uint64_t ringSecond = 2 * (254 * 1000) + ringFirst;
    const uint64_t ringCount = 254 * 3;
    struct Case {
        int position;  // 1-based, as the table of functions reads
        uint64_t want;
    } cases[] = {
        {1, 2 * index},         {2, 3},
        {3, 2 * (1000 + index)}, {4, ringFirst / ringCount},
        {5, ringFirst / ringCount}, {6, ringFirst / ringCount},
        {7, ringFirst},         {8, ringCount},
        {9, ringSecond},        {10, 255},
        {11, 2},                {12, 1255},
    };
    for (const auto& c : cases) {
        record.result = 12345;
        Profile::statistics[c.position - 1](&record, index, 3);
        EXPECT_EQ(record.result, c.want) << "function " << c.position;
    }

    // The largest value sits at index + 1: excluded from the ring.
    ringA[11].first = 1u << 30;
    Profile::statistics[9](&record, index, 3);
    EXPECT_EQ(record.result, 255u);
    // Threads past the count given are not read.
    Profile::statistics[1](&record, index, 1);
    EXPECT_EQ(record.result, 1u);
    // No counts: the average is 0.
    Profile::Record empty = {};
    Profile::statistics[3](&empty, 0, Profile::kMaxThreads);
    EXPECT_EQ(empty.result, 0u);
}

}  // namespace
