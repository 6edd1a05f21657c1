// The slideshow's pseudo-random picks: a linear congruential generator whose
// values run from 0 to 32767, the range the play-list arithmetic divides by
// (value / 32768), so every pick is in range on every platform. Seeding with the
// same number gives the same picks. Process-wide, like the C runtime's generator
// it stands for; one thread.
#pragma once

#include <cstdint>

class KVRSlideRandom {
public:
    static constexpr int32_t kMax = 32767;
    static void Seed(uint32_t seed);
    // The next value, 0 to kMax.
    static int32_t Next();
};
