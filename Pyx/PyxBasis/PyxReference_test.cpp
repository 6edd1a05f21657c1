/*
 * Checks on one thread how reference counts move and when objects are deleted. Each Tracked object
 * reports its deletion through a shared counter, so a test can tell a missing release from a
 * doubled one. The first test calls the count methods directly; the second drives them through
 * holders and checks the count and the deletions after each step.
 */
#include "Pyx/PyxBasis/PyxReference.h"

#include "Pyx/PyxBasis/PyxTrackedObject_testing.h"

#include <gtest/gtest.h>

namespace {

using pyx_testing::Tracked;
using Ref = Pyx::AutoReference<Tracked>;

TEST(ReferenceCount, NewObjectsAndCopiesStartAtOne) {
    std::atomic<int> deletions{0};
    Tracked* a = new Tracked(&deletions, 1);
    EXPECT_EQ(a->GetReferenceCount(), 1);
    EXPECT_EQ(a->AddReference(), 2);
    EXPECT_EQ(a->AddReference(), 3);
    // The source stands at 3 here, so a copied count would show up as 3 instead of 1.
    Tracked* copy = new Tracked(*a);
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    EXPECT_EQ(copy->value, 1);
    *copy = *a;  // contents only: the holders of `copy` stay as they are
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    EXPECT_EQ(copy->ReleaseReference(), 0);
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(a->ReleaseReference(), 2);
    EXPECT_EQ(a->ReleaseReference(), 1);
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(a->ReleaseReference(), 0);
    EXPECT_EQ(deletions.load(), 2);
}

TEST(AutoReference, HoldsAndReleasesExactlyOnce) {
    std::atomic<int> deletions{0};
    struct Step {
        const char* what;
        int wantCountOfA;  // -1: deleted
        int wantDeletions;
    };
    Tracked* a = new Tracked(&deletions);  // the creator's reference, handed to r1 below
    Tracked* b = new Tracked(&deletions);
    Ref r1, r2;
    auto check = [&](const Step& s) {
        // Once the object is deleted its count can't be read, so -1 leaves only the deletions to
        // check.
        if (s.wantCountOfA >= 0) {
            EXPECT_EQ(a->GetReferenceCount(), s.wantCountOfA) << s.what;
        }
        EXPECT_EQ(deletions.load(), s.wantDeletions) << s.what;
    };
    r1.Attach(a);
    check({"attach takes the reference over", 1, 0});
    const auto& same = r1;
    // The count goes 1, 2, 1: the add comes before the release, so it never touches 0.
    r1 = same;
    check({"self assignment", 1, 0});
    r1 = a;
    check({"assigning the held pointer", 1, 0});
    { Ref r3(a); check({"constructor adds", 2, 0}); }
    check({"destructor releases", 1, 0});
    r2 = r1;
    check({"copy assignment adds", 2, 0});
    Ref moved(std::move(r2));
    EXPECT_FALSE(r2);
    check({"a move keeps the count", 2, 0});
    moved.Attach(b);
    check({"attach releases the old object", 1, 0});
    // r1 holds the last reference to a, so taking b (1 to 2) drops a to 0.
    r1 = moved;
    EXPECT_EQ(r1.Get(), b);
    EXPECT_EQ(b->GetReferenceCount(), 2);
    check({"the last release deletes", -1, 1});
    r1.Release();
    EXPECT_FALSE(r1);
    EXPECT_EQ(b->GetReferenceCount(), 1);
    moved = Ref();
    check({"assigning null releases", -1, 2});
}

}  // namespace
