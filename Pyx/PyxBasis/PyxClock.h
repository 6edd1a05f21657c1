// The engine's high-resolution clock: a monotonic counter with a fixed
// frequency, read once at start-up. TimeStamp() is the raw counter,
// GetSeconds() the counter in seconds.
//
// With timer pinning on (library start-up turns it on for processors whose
// per-core counters drift apart), each read runs on processor 0 and the calling
// thread's affinity is restored afterwards. Pinning is off until start-up
// copies the detected decision in.
#pragma once

#include <cstdint>

namespace Pyx {

class Time {
public:
    static uint64_t TimeStamp();
    static double GetSeconds();
    // Counter ticks per second.
    static int64_t GetFrequency();
    static void SetTimerPinning(bool pin);
    static bool GetTimerPinning();
};

}  // namespace Pyx
