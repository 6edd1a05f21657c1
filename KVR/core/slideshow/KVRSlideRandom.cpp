/*
 * Advances a 32-bit state modulo 2^32 and returns its bits 16 to 30.
 */
#include "KVRSlideRandom.h"

namespace {
uint32_t state = 1;
}

void KVRSlideRandom::Seed(uint32_t seed) { state = seed; }

int32_t KVRSlideRandom::Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}
