#include "Pyx/PyxBasis/PyxBytes.h"
#include "Pyx/PyxBasis/PyxLargePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Pyx::ByteArena;
using Pyx::Bytes;

Bytes Fill(ByteArena& arena, std::string_view text) {
    uint8_t* at;
    Bytes value = arena.Take(text.size(), &at);
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return value;
}

// Small rooms come from the heap, large ones from a mapping of their own; either way the
// values lie one after another in one store and outlive the arena that made them.
TEST(BytesTest, ArenaValuesShareOneStoreAndOutliveTheArena) {
    for (std::size_t room : {std::size_t{16}, std::size_t{8} << 20}) {
        std::vector<Bytes> kept;
        {
            ByteArena arena(room);
            kept.push_back(Fill(arena, "abc"));
            kept.push_back(Fill(arena, std::string_view("\0\xFF", 2)));
            kept.push_back(Fill(arena, ""));
            kept.push_back(Fill(arena, "defghij"));
        }
        EXPECT_EQ(kept[0].View(), "abc") << room;
        EXPECT_EQ(kept[1].View(), std::string_view("\0\xFF", 2)) << room;
        EXPECT_TRUE(kept[2].empty()) << room;
        EXPECT_EQ(kept[3].View(), "defghij") << room;
        EXPECT_EQ(kept[1].data(), kept[0].data() + 3) << room;
        EXPECT_EQ(kept[3].data(), kept[1].data() + 2) << room;
        kept.erase(kept.begin());  // the rest keep the store
        EXPECT_EQ(kept[2].View(), "defghij") << room;
    }
}

// A value that does not fit the rest of the store starts the next one; a large one gets a
// store of its own, and the store being filled still serves what fits.
TEST(BytesTest, AValueBeyondTheRoomLeftStartsTheNextStoreOrGetsOneOfItsOwn) {
    Pyx::LargePages::GiveBackKept();  // stores come fresh, not from what earlier tests gave back
    Bytes first, second, third;
    {
        ByteArena arena(5);
        first = Fill(arena, "abc");
        second = Fill(arena, "defg");  // 2 bytes left: the next store
        third = Fill(arena, "h");
    }
    EXPECT_EQ(first.View(), "abc");
    EXPECT_EQ(second.View(), "defg");
    EXPECT_EQ(third.View(), "h");
    EXPECT_NE(second.data(), first.data() + 3);
    EXPECT_EQ(third.data(), second.data() + 4);

    constexpr std::size_t kLarge = ByteArena::kStore / 16;
    ByteArena arena(std::size_t{64} << 20);
    const Bytes small = Fill(arena, "one");
    std::vector<Bytes> fills;
    for (int i = 0; i < 15; ++i) fills.push_back(Fill(arena, std::string(kLarge, static_cast<char>('a' + i))));
    const Bytes own = Fill(arena, std::string(kLarge + 1, 'z'));  // kLarge - 3 bytes left
    const Bytes last = Fill(arena, "end");
    EXPECT_EQ(fills.front().data(), small.data() + 3);
    EXPECT_EQ(last.data(), fills.back().data() + kLarge);
    EXPECT_TRUE(own.data() < small.data() || own.data() >= small.data() + ByteArena::kStore);
    EXPECT_EQ(own.View(), std::string(kLarge + 1, 'z'));
    EXPECT_EQ(fills[7].View(), std::string(kLarge, 'h'));
}

TEST(BytesTest, CopiesShareAndCompareByContent) {
    Bytes a(std::string_view("xyz"));
    Bytes b = a;
    EXPECT_EQ(b.data(), a.data());
    Bytes c(std::string_view("xyz"));
    EXPECT_EQ(a, c);
    EXPECT_FALSE(a == Bytes(std::string_view("xy")));
    Bytes moved = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(moved.data(), a.data());
    Bytes& same = a;
    a = same;  // assigning a value to itself keeps it
    moved = Bytes();
    EXPECT_EQ(a.View(), "xyz");
    EXPECT_TRUE(Bytes(std::string_view()).empty());
}

// The large stores of an arena that is gone, once no value holds them, serve the next
// arena: a parse after a parse writes into memory the process has touched already.
TEST(BytesTest, LargeStoresGivenBackServeTheNextArena) {
    Pyx::LargePages::GiveBackKept();
    const auto arenaOf = [](const char* text) {
        ByteArena arena(std::size_t{64} << 20);
        return Fill(arena, text);
    };
    Bytes value = arenaOf("one");
    value = Bytes();
    const std::size_t before = Pyx::LargePages::KeptBytes();
    EXPECT_GE(before, ByteArena::kStore);
    value = arenaOf("two");
    EXPECT_EQ(Pyx::LargePages::KeptBytes(), before - ByteArena::kStore);  // taken from what was kept
    EXPECT_EQ(value.View(), "two");
}

}  // namespace
