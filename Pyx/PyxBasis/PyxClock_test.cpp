/*
 * Checks the clock's scale and order by bracketing a read in seconds between two raw ones, and
 * that pinned reads leave the thread's affinity unchanged.
 */
#include "Pyx/PyxBasis/PyxClock.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

TEST(Time, CounterIsMonotonicAndScaledBySeconds) {
    EXPECT_EQ(Pyx::Time::GetFrequency(), 1000000000);
    const uint64_t a = Pyx::Time::TimeStamp();
    const double s = Pyx::Time::GetSeconds();
    const uint64_t b = Pyx::Time::TimeStamp();
    EXPECT_LE(a, b);
    // The same division as in GetSeconds(), so rounding cannot reverse the order.
    EXPECT_GE(s, static_cast<double>(a) / 1e9);
    EXPECT_LE(s, static_cast<double>(b) / 1e9);
}

TEST(Time, PinnedReadsGiveTheThreadItsProcessorsBack) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    const bool was = Pyx::Time::GetTimerPinning();
    Pyx::Time::SetTimerPinning(true);
    const uint64_t a = Pyx::Time::TimeStamp();
    const uint64_t b = Pyx::Time::TimeStamp();
    // The setting is process-wide, so it goes back before an ASSERT can leave the test.
    Pyx::Time::SetTimerPinning(was);
    EXPECT_LE(a, b);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
