#include "Pyx/PyxBasis/PyxCheck.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxArray.h"

namespace {

#ifdef NDEBUG

TEST(PyxCheck, ReleaseBuildsNeitherEvaluateNorStop) {
    int evaluated = 0;
    PYX_CHECK(++evaluated < 0, "never evaluated");
    EXPECT_EQ(evaluated, 0);
}

#else

TEST(PyxCheck, AHeldContractEvaluatesItsConditionOnceAndGoesOn) {
    int evaluated = 0;
    PYX_CHECK(++evaluated == 1, "held");
    EXPECT_EQ(evaluated, 1);
}

// A broken contract stops the process, naming the place, what was expected and the condition.
TEST(PyxCheckDeathTest, ABrokenContractAbortsWithItsPlaceAndText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int* missing = nullptr;
    EXPECT_DEATH(PYX_CHECK(missing != nullptr, "a record to read"),
                 "PyxCheck_test\\.cpp:[0-9]+: check failed: a record to read \\(missing != nullptr\\)");
}

// The engine's array states its index contract; an index at or past the count stops there
// instead of reading past the elements.
TEST(PyxCheckDeathTest, AnArrayIndexPastTheCountStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Pyx::Array<int> numbers;
    numbers.Add(7);
    EXPECT_EQ(numbers[0], 7);
    EXPECT_DEATH(static_cast<void>(numbers[1]), "check failed: Pyx::Array index within the count");
    const Pyx::Array<int>& view = numbers;
    EXPECT_DEATH(static_cast<void>(view[5]), "check failed: Pyx::Array index within the count");
}

#endif

}  // namespace
