/*
 * Checks the array's growth arithmetic, its copying and moving of elements, removal, search,
 * assignment and reference ownership. The table-driven tests build fresh arrays for each row, and
 * Contents turns an array into a std::vector so that whole sequences can be compared. The last
 * test counts references and deletions on Tracked objects, so a lost or doubled release shows as a
 * wrong number.
 */
#include "Pyx/PyxBasis/PyxArray.h"

#include "Pyx/PyxBasis/PyxTrackedObject_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pyx_testing::Tracked;

template <class T>
std::vector<T> Contents(const Pyx::Array<T>& a) {
    return std::vector<T>(a.GetItems(), a.GetItems() + a.GetCount());
}

// With step 0, n = 17 gives 1 + 28.9 = 29.9, cut to 29; with step 10, n = 21 rounds up to 30. An n
// that already fits returns the present capacity, so {16, 0, 3} stays at 16.
TEST(Array, GrowSizeFollowsFactorOrStep) {
    struct Case {
        uint32_t capacity, step, n, want;
    } cases[] = {
        {0, 0, 16, 28},   {0, 0, 17, 29},  {0, 0, 28, 48},  {0, 0, 100, 171},
        {16, 0, 16, 16},  {16, 0, 3, 16},  {16, 0, 17, 29}, {0, 10, 21, 30},
        {0, 10, 20, 20},  {0, 10, 1, 10},  {16, 10, 17, 20},
    };
    for (const auto& c : cases) {
        Pyx::Array<int*> a(c.capacity, c.step);
        EXPECT_EQ(a.GetGrowSize(c.n), c.want) << c.capacity << " " << c.step << " " << c.n;
    }
    // 4000000000 * 1.7 is about 6.8 billion, beyond what a 32-bit capacity can hold.
    EXPECT_THROW(Pyx::Array<int*>(0, 0).GetGrowSize(4000000000u), std::bad_alloc);
}

TEST(Array, AppendsGrowTheCapacityAndKeepTheElements) {
    // Growth happens only when an append finds the storage full: with step 0 the 17th element
    // takes 16 to 29 and the 30th takes 29 to 52; with step 10 the 17th gives 20 and the 21st
    // gives 30.
    struct Case {
        uint32_t step, adds, wantCapacity;
    } cases[] = {{0, 16, 16}, {0, 17, 29}, {0, 30, 52}, {10, 17, 20}, {10, 21, 30}};
    for (const auto& c : cases) {
        Pyx::Array<std::u16string> a(16, c.step);
        std::vector<std::u16string> want;
        for (uint32_t i = 0; i < c.adds; ++i) {
            want.push_back(u"item " + std::u16string(i, u'x'));
            a.Add(want.back());
        }
        EXPECT_EQ(a.GetCapacity(), c.wantCapacity) << c.step << " " << c.adds;
        EXPECT_EQ(Contents(a), want);
    }
    Pyx::Array<int*> d;
    EXPECT_EQ(d.GetCapacity(), 16u);
    EXPECT_EQ(d.GetGrowStep(), 0u);
    EXPECT_NE(d.GetItems(), nullptr);
}

TEST(Array, AddOfItsOwnElementSurvivesGrowth) {
    Pyx::Array<std::u16string> a(1, 0);
    a.Add(u"a long enough text to live on the heap");
    // The array is full at capacity 1, so this append moves it to new storage of 4 while its
    // argument refers to the old block; Add must copy the item before growing. The next append
    // finds room and copies straight from the storage.
    a.Add(a[0]);
    a.Add(a[1]);
    EXPECT_EQ(Contents(a), std::vector<std::u16string>(3, u"a long enough text to live on the heap"));
}

TEST(Array, RemoveMovesLaterElementsDown) {
    struct Case {
        int index;  // -1: the null iterator
        int wantIndex;  // -1: the null iterator comes back
        std::vector<std::u16string> want;
    } cases[] = {
        {0, 0, {u"b", u"c"}},
        {1, 1, {u"a", u"c"}},
        {2, -1, {u"a", u"b"}},
        {3, -1, {u"a", u"b", u"c"}},
        {-1, -1, {u"a", u"b", u"c"}},
    };
    for (const auto& c : cases) {
        Pyx::Array<std::u16string> a;
        for (auto s : {u"a", u"b", u"c"}) a.Add(s);
        // Index 3 equals the count and the null iterator belongs to no array, so both must leave
        // the contents alone.
        auto it = a.Remove(c.index < 0 ? Pyx::Array<std::u16string>::Iterator()
                                        : Pyx::Array<std::u16string>::Iterator(&a, c.index));
        if (c.wantIndex < 0) {
            EXPECT_TRUE(it.IsNull()) << c.index;
        } else {
            // Stops the test on a mismatch, before a wrong iterator is dereferenced.
            ASSERT_EQ(it, Pyx::Array<std::u16string>::Iterator(&a, c.wantIndex));
            EXPECT_EQ(*it, c.want[c.wantIndex]);
        }
        EXPECT_EQ(Contents(a), c.want) << c.index;
    }
}

TEST(Array, FindAndIterationVisitEachElement) {
    int x = 0, y = 0, z = 0;
    Pyx::Array<int*> a;
    EXPECT_TRUE(a.First().IsNull());
    for (int* p : {&x, &y, &x}) a.Add(p);
    // &x is stored at 0 and 2; Find must give the first.
    EXPECT_EQ(a.Find(&x), Pyx::Array<int*>::Iterator(&a, 0));
    EXPECT_EQ(a.Find(&y), Pyx::Array<int*>::Iterator(&a, 1));
    EXPECT_TRUE(a.Find(&z).IsNull());
    std::vector<int*> seen;
    // The loop ends because stepping past the last element yields the null iterator.
    for (auto it = a.First(); !it.IsNull(); ++it) seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<int*>{&x, &y, &x}));
}

TEST(Array, AssignmentTakesTheLargerCapacity) {
    struct Case {
        uint32_t targetCapacity, sourceCapacity, sourceCount, wantCapacity;
    } cases[] = {
        {16, 0, 0, 16},  // the source never allocated: target emptied, storage kept
        {16, 29, 20, 29},
        {16, 40, 5, 40},  // the capacity follows the source's capacity, not its count
        {40, 16, 5, 40},
        {0, 16, 3, 16},
    };
    for (const auto& c : cases) {
        Pyx::Array<std::u16string> target(c.targetCapacity, 0), source(c.sourceCapacity, 0);
        // A target of capacity 0 is left unfilled so that its row assigns into an array that has
        // no storage yet.
        for (int i = 0; i < 2 && c.targetCapacity; ++i) target.Add(u"old");
        for (uint32_t i = 0; i < c.sourceCount; ++i) source.Add(std::u16string(i + 1, u's'));
        const auto* storage = target.GetItems();
        target = source;
        EXPECT_EQ(target.GetCapacity(), c.wantCapacity) << c.targetCapacity << " " << c.sourceCapacity;
        EXPECT_EQ(Contents(target), Contents(source));
        if (c.sourceCapacity == 0) {
            EXPECT_EQ(target.GetItems(), storage);
        }
    }
    Pyx::Array<int> stepped(3, 10);
    stepped.Add(7);
    Pyx::Array<int> copy(stepped);
    EXPECT_EQ(copy.GetGrowStep(), 10u);
    // The copy takes the source's capacity of 3 as it is; the growth step of 10 rounds only later
    // growth.
    EXPECT_EQ(copy.GetCapacity(), 3u);
    EXPECT_EQ(Contents(copy), std::vector<int>{7});
    const auto& same = copy;
    // Without the self-assignment check, the initial Clear would destroy the elements about to be
    // copied.
    copy = same;
    EXPECT_EQ(Contents(copy), std::vector<int>{7});
}

TEST(Array, ReferencesAreHeldAndReleasedExactlyOnce) {
    std::atomic<int> deletions{0};
    using Ref = Pyx::AutoReference<Tracked>;
    Tracked* objects[3];
    Ref refs[3];
    for (int i = 0; i < 3; ++i) {
        objects[i] = new Tracked(&deletions, i);
        refs[i].Attach(objects[i]);
    }
    {
        Pyx::Array<Ref> a(2, 0);
        EXPECT_EQ(a.AddRange(refs, 3, false), 3u);
        EXPECT_EQ(a.AddRange(refs, 3, true), 6u);
        std::vector<int> order;
        for (auto it = a.First(); !it.IsNull(); ++it) order.push_back((*it)->value);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 2, 1, 0}));
        // One reference is held by refs and two by the array, which stores each object twice; the
        // copy below adds two more, making 5.
        for (auto* o : objects) EXPECT_EQ(o->GetReferenceCount(), 3);

        Pyx::Array<Ref> copy(a);
        for (auto* o : objects) EXPECT_EQ(o->GetReferenceCount(), 5);
        copy.Clear();
        EXPECT_EQ(copy.GetCapacity(), a.GetCapacity());
        for (auto* o : objects) EXPECT_EQ(o->GetReferenceCount(), 3);

        Ref last = a.PopBack();  // the array's reference passes to `last`
        EXPECT_EQ(last.Get(), objects[0]);
        // Still 3: refs, the array's slot 0 and `last`. Removing slot 0 then leaves 2.
        EXPECT_EQ(objects[0]->GetReferenceCount(), 3);
        a.Remove(Pyx::Array<Ref>::Iterator(&a, 0));
        EXPECT_EQ(objects[0]->GetReferenceCount(), 2);
        // Popping an empty array gives a default-constructed reference, which tests false.
        EXPECT_FALSE(Pyx::Array<Ref>(0, 0).PopBack());
    }
    // The array, its copy and `last` are gone, leaving only refs as holders; releasing those must
    // delete each object once.
    for (auto* o : objects) EXPECT_EQ(o->GetReferenceCount(), 1);
    EXPECT_EQ(deletions.load(), 0);
    for (auto& r : refs) r.Release();
    EXPECT_EQ(deletions.load(), 3);
}

}  // namespace
