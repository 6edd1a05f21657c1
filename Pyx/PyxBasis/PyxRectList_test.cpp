/*
 * Runs the list through a table of append and remove sequences and checks the links in both
 * directions. Each case fills a new list, removes some entries, then frees them or appends them
 * again and compares the order with the wanted one. The left coordinate serves as the entry's id.
 * The same list is then cleared and used once more, which exercises the state Clear leaves behind.
 */
#include "Pyx/PyxBasis/PyxRectList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Entry = Pyx::RectList::Entry;

// Walks the links both ways and checks them against the expected order.
void ExpectOrder(const Pyx::RectList& list, const std::vector<int>& want, const std::string& what) {
    std::vector<int> forward, backward;
    for (Entry* e = list.GetFirst(); e != nullptr; e = Pyx::RectList::Next(e)) forward.push_back(e->left);
    // Inserting at the front turns the backward walk into list order, so both vectors compare with
    // the same expectation.
    for (Entry* e = list.GetLast(); e != nullptr; e = Pyx::RectList::Prev(e)) backward.insert(backward.begin(), e->left);
    EXPECT_EQ(forward, want) << what;
    EXPECT_EQ(backward, want) << what;
    EXPECT_EQ(list.GetCount(), int(want.size())) << what;
    EXPECT_EQ(list.GetFirst() == nullptr, want.empty()) << what;
}

TEST(RectList, AppendRemoveAndClearKeepTheLinks) {
    struct Case {
        const char* name;
        std::vector<int> appends;
        std::vector<int> removes;
        std::vector<int> want;
        bool reappendRemoved;
    } cases[] = {
        {"only entry", {1}, {1}, {}, false},
        {"first", {1, 2, 3}, {1}, {2, 3}, false},
        {"last", {1, 2, 3}, {3}, {1, 2}, false},
        {"middle", {1, 2, 3}, {2}, {1, 3}, false},
        {"all from the back", {1, 2, 3}, {3, 2, 1}, {}, false},
        {"removed entries appended again", {1, 2, 3, 4}, {1, 3}, {2, 4, 1, 3}, true},
    };
    for (const auto& c : cases) {
        Pyx::RectList list;
        std::map<int, Entry*> entries;
        for (int id : c.appends) {
            Entry* e = list.Append(id, id * 10, id * 100, id * 1000);
            EXPECT_EQ(Pyx::RectList::EntryOf(&e->node), e);
            entries[id] = e;
        }
        std::vector<Entry*> removed;
        for (int id : c.removes) {
            Entry* e = entries[id];
            list.Remove(e);
            EXPECT_EQ(e->node.next, nullptr) << c.name;
            EXPECT_EQ(e->node.prev, nullptr) << c.name;
            EXPECT_EQ(e->bottom, id * 1000) << c.name;
            removed.push_back(e);
        }
        // Removed entries belong to the test, and Clear can't reach them. Taking 1 and 3 out of 1,
        // 2, 3, 4 leaves 2, 4; appending them in removal order gives 2, 4, 1, 3.
        for (Entry* e : removed) {
            if (c.reappendRemoved)
                list.Append(e);
            else
                Pyx::RectList::Free(e);
        }
        ExpectOrder(list, c.want, c.name);
        list.Clear();
        ExpectOrder(list, {}, c.name);
        list.Append(7, 0, 0, 0);  // left for the destructor to free
        ExpectOrder(list, {7}, c.name);
    }
}

}  // namespace
