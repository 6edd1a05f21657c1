/*
 * Checks the block list against plain vectors: the order of elements, the number of blocks, where
 * iterators land and what removal returns. A second container gets a sort test at the end. The
 * helpers read arrays only through First, IsEnd and ++, so a wrong step over a block border shows
 * up as wrong contents. Fixed tables probe the borders at 13 and 26 elements, and a seeded random
 * run covers blocks left partly filled by removals.
 */
#include "Pyx/PyxBasis/PyxDynamicArray.h"
#include "Pyx/PyxBasis/PyxFastDynamicArray.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Strings = Pyx::DynamicArray<std::u16string, 13>;
using Ints = Pyx::DynamicArray<int, 13>;

// The letter is i % 26 and the last character i / 26, so 27 ends in "B1". Above 259 that character
// runs on past '9' but the texts stay distinct, which the random test relies on.
std::u16string Text(int i) { return u"element number " + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26); }

template <class A>
auto Contents(const A& a) {
    // First on a const array yields a const reference; decay_t strips both so the vector holds
    // plain values.
    std::vector<std::decay_t<decltype(*a.First())>> out;
    for (auto it = a.First(); !it.IsEnd(); ++it) out.push_back(*it);
    return out;
}

Ints Numbers(int n) {
    Ints a;
    for (int i = 0; i < n; ++i) a.Add(i);
    return a;
}

// Position of an iterator, counted by stepping from the start; -1 for the end.
template <class A, class It>
int IndexOf(const A& a, const It& it) {
    if (it.IsEnd()) return -1;
    int i = 0;
    for (auto p = a.First(); !p.IsEnd(); ++p, ++i)
        if (p == it) return i;
    // Neither an index nor the end: -2 matches no expected position, so an iterator pointing at no
    // current element fails the comparison.
    return -2;
}

TEST(DynamicArray, AddFillsBlocksOfThirteen) {
    struct Case {
        int adds, wantBlocks;
    } cases[] = {{0, 0}, {1, 1}, {13, 1}, {14, 2}, {26, 2}, {27, 3}};
    for (const auto& c : cases) {
        Ints a = Numbers(c.adds);
        EXPECT_EQ(a.GetBlockCount(), uint32_t(c.wantBlocks)) << c.adds;
        EXPECT_EQ(a.GetCount(), uint32_t(c.adds));
        std::vector<int> want;
        for (int i = 0; i < c.adds; ++i) want.push_back(i);
        EXPECT_EQ(Contents(a), want);
    }
    // Value 12 sits in the last slot of the first block, so the first ++ crosses into the second
    // block. The next one wraps round the ring to the first block and becomes the end, where it
    // stays.
    Ints a = Numbers(14);
    auto it = a.First();
    it.Advance(12);
    EXPECT_EQ(*it, 12);
    EXPECT_EQ(*++it, 13);
    EXPECT_TRUE((++it).IsEnd());
    EXPECT_TRUE((++it).IsEnd());
}

TEST(DynamicArray, AdvanceCrossesBlocksBothWays) {
    struct Case {
        int start, n, want;  // want -1: the end
    } cases[] = {
        {0, 0, 0},    {5, 0, 5},     {0, 13, 13},  {0, 29, 29},  {0, 30, -1},  {12, 1, 13},
        {26, 3, 29},  {26, 4, -1},   {3, 100, -1}, {29, -29, 0}, {29, -30, -1}, {13, -1, 12},
        {14, -14, 0}, {20, -8, 12},  {0, -1, -1},  {12, -13, -1}, {27, -1, 26},
    };
    // For {14, -14}, element 14 is slot 1 of the second block: the distance is 12 + 14 = 26, one
    // block back leaves 13, and 13 - 13 gives slot 0. For {26, 4}, index 4 is past the last
    // block's 4 elements and the next block is the first, so the result is the end.
    const Ints a = Numbers(30);  // blocks of 13, 13 and 4
    for (const auto& c : cases) {
        auto it = a.First();
        it.Advance(c.start);
        it.Advance(c.n);
        if (c.want < 0)
            EXPECT_TRUE(it.IsEnd()) << c.start << " " << c.n;
        else
            EXPECT_EQ(it.IsEnd() ? -1 : *it, c.want) << c.start << " " << c.n;
    }
    // A default iterator has no current block either, so Advance must return before it reads one.
    Ints::Iterator end;
    EXPECT_TRUE(end.Advance(3).IsEnd());
}

TEST(DynamicArray, RemoveReturnsTheFollowingElementAndFreesEmptyBlocks) {
    struct Case {
        int size, remove, wantNext, wantBlocks;  // wantNext: value after removal, -1 the end
    } cases[] = {
        {1, 0, -1, 0},   // the only element: the array becomes empty
        {14, 12, 13, 2}, // last of the first block: the next block's first element
        {14, 13, -1, 1}, // the only element of the last block
        {14, 0, 1, 2},
        {27, 26, -1, 2},
        {3, 2, -1, 1},
    };
    for (const auto& c : cases) {
        Strings a;
        for (int i = 0; i < c.size; ++i) a.Add(Text(i));
        auto it = a.First();
        it.Advance(c.remove);
        // From here only the returned iterator is usable: the block that the old one points into
        // may have been freed.
        auto next = a.Remove(it);
        if (c.wantNext < 0)
            EXPECT_TRUE(next.IsEnd()) << c.size << " " << c.remove;
        else
            EXPECT_EQ(next.IsEnd() ? u"end" : *next, Text(c.wantNext)) << c.size << " " << c.remove;
        EXPECT_EQ(a.GetBlockCount(), uint32_t(c.wantBlocks));
        EXPECT_EQ(a.IsEmpty(), c.wantBlocks == 0);
    }
    Strings empty;
    EXPECT_TRUE(empty.Remove(empty.First()).IsEnd());
}

// Random adds, removes and moves checked against a vector after every step;
// removals leave blocks that are not full in the middle of the ring.
TEST(DynamicArray, MatchesAVectorUnderRandomAddsAndRemoves) {
    // The fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(12345);
    Strings a;
    std::vector<std::u16string> model;
    int next = 0;
    for (int step = 0; step < 3000; ++step) {
        // An empty model forces an add, which also keeps the modulo below from dividing by zero.
        // At 55 percent adds the array grows slowly while removals keep punching holes.
        const bool add = model.empty() || rng() % 100 < 55;
        if (add) {
            model.push_back(Text(next));
            a.Add(Text(next++));
        } else {
            const int at = int(rng() % model.size());
            auto it = a.First();
            it.Advance(at);
            ASSERT_EQ(*it, model[at]);
            auto after = a.Remove(it);
            model.erase(model.begin() + at);
            // The follower moves into the removed position, so the index stays the same; if the
            // last element went, at equals the new size and the end is expected.
            ASSERT_EQ(IndexOf(a, after), at < int(model.size()) ? at : -1) << step;
        }
        if (!model.empty()) {
            const int from = int(rng() % model.size());
            // The move ranges from -(size + 1) to size, so it can overshoot both ends: with 3
            // elements it is -4 to 3.
            const int by = int(rng() % (2 * model.size() + 2)) - int(model.size()) - 1;
            auto it = a.First();
            it.Advance(from);
            it.Advance(by);
            const int to = from + by;
            ASSERT_EQ(IndexOf(a, it), to >= 0 && to < int(model.size()) ? to : -1) << from << " " << by;
        }
        ASSERT_EQ(Contents(a), model) << step;
        ASSERT_EQ(a.GetCount(), model.size());
        ASSERT_LE(a.GetBlockCount(), model.size());  // no empty block stays linked
        ASSERT_LE(model.size(), 13u * a.GetBlockCount());
    }
}

TEST(DynamicArray, CopiesKeepTheBlockShape) {
    Ints source = Numbers(30);
    auto it = source.First();
    // Each removal at slot 0 moves the rest of the block down and returns slot 0 again, so the
    // loop eats values 0 to 7 and leaves blocks of 5, 13 and 4.
    for (int i = 0; i < 8; ++i) it = source.Remove(it);  // first block keeps 5 of 13
    const std::vector<int> want = Contents(source);

    Ints copy(source);
    EXPECT_EQ(Contents(copy), want);
    EXPECT_EQ(copy.GetBlockCount(), 3u);
    copy.Add(100);  // the last block (4 elements) takes it; the short first block does not
    EXPECT_EQ(copy.GetBlockCount(), 3u);
    auto back = copy.First();
    // Position 22 is the added element: 22 - 5 - 13 leaves slot 4 of the last block.
    back.Advance(int(want.size()));
    EXPECT_EQ(*back, 100);

    Ints assigned = Numbers(40);
    assigned = source;
    EXPECT_EQ(Contents(assigned), want);
    // Assigns the array to itself; without the address check in operator= the blocks would be
    // freed before they were copied.
    const auto& same = assigned;
    assigned = same;
    EXPECT_EQ(Contents(assigned), want);

    Ints doubled = Numbers(14);
    // CopyFrom notes the last block before it appends, so it copies just the blocks of 13 and 1
    // and ends with 13, 1, 13, 1. Otherwise it would chase its own new blocks forever.
    doubled.CopyFrom(doubled);
    EXPECT_EQ(doubled.GetBlockCount(), 4u);
    EXPECT_EQ(doubled.GetCount(), 28u);

    assigned = Ints();
    EXPECT_TRUE(assigned.IsEmpty());
}

// Only priority takes part in the comparison; added records the insertion order, so that entries
// with equal priorities can be told apart after sorting.
struct Entry {
    int priority;
    int added;
    bool operator<(const Entry& other) const { return priority < other.priority; }
};

TEST(FastDynamicArray, SortIsAscendingAndKeepsTheOrderOfEqualKeys) {
    const std::vector<std::vector<int>> cases = {
        {},
        {5},
        {3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
        {255, 10, 255, 10, 0, 255, 7, 7, 10, 0, 255, 3, 3, 255, 10, 0, 7, 255, 1, 1, 10, 255, 0, 3, 7, 255, 10, 2, 2, 255},
        {40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20},
    };
    for (const auto& priorities : cases) {
        Pyx::FastDynamicArray<Entry, 13, Pyx::Less<Entry, Entry>> a;
        for (int i = 0; i < int(priorities.size()); ++i) a.Add({priorities[i], i});
        const uint32_t blocks = a.GetBlockCount();
        a.Sort();
        std::vector<Entry> want;
        for (int i = 0; i < int(priorities.size()); ++i) want.push_back({priorities[i], i});
        std::stable_sort(want.begin(), want.end());
        auto got = Contents(a);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].priority, want[i].priority) << i;
            EXPECT_EQ(got[i].added, want[i].added) << i;
        }
        // Sorting must leave the number of blocks as it was.
        EXPECT_EQ(a.GetBlockCount(), blocks);
    }
}

}  // namespace
