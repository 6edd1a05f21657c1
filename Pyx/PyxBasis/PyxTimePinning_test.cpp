/*
 * Checks that clock reads with pinning on stay in order and leave the thread's processor set
 * unchanged.
 */
#include "Pyx/PyxBasis/PyxTime.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

TEST(TimePinning, PinnedReadsGiveTheThreadItsProcessorsBack) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    const bool was = Pyx::Time::GetTimerPinning();
    Pyx::Time::SetTimerPinning(true);
    const uint64_t a = Pyx::Time::Us();
    const double s = Pyx::Time::GetSeconds();
    const uint64_t b = Pyx::Time::Us();
    // The flag is process-wide, so it is restored before the checks.
    Pyx::Time::SetTimerPinning(was);
    EXPECT_LE(a, b);
    // One microsecond of slack absorbs rounding in the floating seconds.
    EXPECT_GE(s * 1e6, static_cast<double>(a) - 1);
    EXPECT_LE(s * 1e6, static_cast<double>(b) + 1);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
