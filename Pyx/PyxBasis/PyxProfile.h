// Profile categories and the statistics over profile samples.
//
// Categories: 32 names indexed by bit number. A category is registered by mask
// under the lowest set bit of the mask (mask 0 registers nothing). Start-up
// registers "Default" (0x80000000), "KernelProfile" (0x100),
// "RenderSystemProfile" (0x200), "RenderAppProfile" (0x400) and "RenderSwap"
// (0x800). Start-up also builds the per-thread profile storage (24 slots with
// an auto-reset event each, in two arrays) and the zeroed sample tables; they
// are freed at exit.
//
// Statistics: 12 functions over a Record, which holds up to 24 per-thread rings
// of 256 samples (null for a thread without samples) and the 64-bit result each
// function stores. "At the index" reads the sample at the index; "over the ring"
// reads the 254 samples from index + 3 to index + 256 (modulo 256), that is all
// but the two after the index.
//
//   0 sum of first at the index      6 sum of first over the ring
//   1 sum of count at the index      7 sum of count over the ring
//   2 sum of second at the index     8 sum of second over the ring
//   3, 4, 5 over the ring: sum of first / sum of count (0 when no count)
//   9, 10, 11 largest first, count, second over the ring
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxString.h"

namespace Pyx {

class Profile {
public:
    static constexpr int kCategoryCount = 32;
    static constexpr int kMaxThreads = 24;
    static constexpr int kRingSize = 256;
    static constexpr int kStatisticCount = 12;

    struct Sample {
        uint64_t first;
        uint64_t second;
        uint32_t count;
        uint32_t reserved;
    };
    struct Record {
        Sample* threads[kMaxThreads];
        uint64_t result;
    };
    using Statistic = void (*)(Record* record, uint32_t index, uint32_t threadCount);

    // The bit the name was stored under, or -1 for mask 0.
    static int RegisterCategory(uint32_t mask, const char16_t* name);
    // The category's name (a string without text when none is registered).
    static const String& GetCategoryName(int bit);

    static const Statistic statistics[kStatisticCount];
};

}  // namespace Pyx
