#include "Pyx/PyxBasis/PyxLargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>
#include <vector>

namespace {

using Pyx::LargePages;
constexpr std::size_t kLarge = LargePages::kLargePage;
constexpr std::size_t kMiB = std::size_t{1} << 20;

bool OnLargePage(const void* block) { return reinterpret_cast<std::uintptr_t>(block) % kLarge == 0; }

// A block of a large page or more comes in whole large pages, kept for reuse when freed; a
// smaller one is the heap's. GoodSize answers the whole large pages from half a large page
// on, which a list reserved at that size then fills.
TEST(LargePagesTest, BlocksComeFromTheHeapOrLargePagesBySize) {
    struct Case {
        std::size_t bytes;
        bool large;  // large pages, kept when freed
        std::size_t goodSize;
    } cases[] = {
        {0, false, 0},
        {100, false, 100},
        {kLarge / 2 - 1, false, kLarge / 2 - 1},
        {kLarge / 2, false, kLarge},
        {kLarge - 1, false, kLarge},
        {kLarge, true, kLarge},
        {kLarge + 1, true, 2 * kLarge},
        {5 * kMiB, true, 6 * kMiB},
    };
    for (const Case& c : cases) {
        LargePages::GiveBackKept();
        EXPECT_EQ(LargePages::GoodSize(c.bytes), c.goodSize) << c.bytes;
        void* block = LargePages::Allocate(c.bytes);
        ASSERT_NE(block, nullptr) << c.bytes;
        std::memset(block, 0x5A, c.bytes);
        if (c.large) EXPECT_TRUE(OnLargePage(block)) << c.bytes;
        LargePages::Free(block);
        EXPECT_EQ(LargePages::KeptBytes(), c.large ? c.goodSize : 0) << c.bytes;

        // A list reserved at its good count takes the whole block it is given.
        using Allocator = Pyx::LargePagesAllocator<std::u16string_view>;
        std::vector<std::u16string_view, Allocator> list;
        const std::size_t count = c.bytes / sizeof(std::u16string_view);
        list.reserve(Allocator::GoodCount(count));
        EXPECT_GE(list.capacity(), count) << c.bytes;
        if (count * sizeof(std::u16string_view) >= kLarge / 2) {
            EXPECT_TRUE(OnLargePage(list.data())) << c.bytes;
            EXPECT_EQ(list.capacity() * sizeof(std::u16string_view) % kLarge, 0u) << c.bytes;
        }
    }
    LargePages::Free(nullptr);
}

// A freed large block serves the next request it is large enough for, the smallest such
// first; beyond kKeptBytes the oldest go back to the system, and a block larger than that
// is never kept.
TEST(LargePagesTest, FreedLargeBlocksServeTheNextRequestsTheyFit) {
    LargePages::GiveBackKept();
    void* five = LargePages::Allocate(5 * kMiB);  // 6 MiB
    void* three = LargePages::Allocate(3 * kMiB);  // 4 MiB
    ASSERT_NE(five, nullptr);
    ASSERT_NE(three, nullptr);
    std::memset(five, 1, 5 * kMiB);
    LargePages::Free(five);
    LargePages::Free(three);
    EXPECT_EQ(LargePages::KeptBytes(), 10 * kMiB);
    void* again = LargePages::Allocate(3 * kMiB);
    EXPECT_EQ(again, three) << "the smallest kept block that fits";
    void* larger = LargePages::Allocate(4 * kMiB + 1);
    EXPECT_EQ(larger, five);
    EXPECT_EQ(LargePages::KeptBytes(), 0u);
    LargePages::Free(again);
    LargePages::Free(larger);

    LargePages::GiveBackKept();
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(LargePages::Allocate(8 * kMiB));
    for (void* block : blocks) LargePages::Free(block);
    EXPECT_EQ(LargePages::KeptBytes(), LargePages::kKeptBytes);
    EXPECT_EQ(LargePages::Allocate(8 * kMiB), blocks[1]) << "the oldest went first";
    LargePages::Free(blocks[1]);

    void* huge = LargePages::Allocate(LargePages::kKeptBytes + 1);
    ASSERT_NE(huge, nullptr);
    LargePages::Free(huge);
    EXPECT_EQ(LargePages::KeptBytes(), LargePages::kKeptBytes);
    LargePages::GiveBackKept();
    EXPECT_EQ(LargePages::KeptBytes(), 0u);
}

// Memory the system will not grant is refused when it is asked for: null from Allocate,
// std::bad_alloc from the container allocator.
TEST(LargePagesTest, MemoryTheSystemWillNotGrantIsRefusedAtOnce) {
    EXPECT_EQ(LargePages::Allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(LargePages::Allocate(SIZE_MAX - kLarge), nullptr);
    EXPECT_THROW(Pyx::LargePagesAllocator<uint64_t>().allocate(SIZE_MAX / 4), std::bad_alloc);
    int overcommit = 1;
    std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
    if (overcommit != 1) {  // 1: the system grants any mapping, whatever its size
        // Far more than this machine has: the system refuses the mapping itself.
        EXPECT_EQ(LargePages::Allocate(std::size_t{1} << 46), nullptr);
    }
}

}  // namespace
