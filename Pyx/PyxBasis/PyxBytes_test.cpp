#include "Pyx/PyxBasis/PyxBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// The size of the mapping that holds `address`, from /proc/self/maps (0 when none does).
std::size_t MappingSize(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return 0;
    std::size_t size = 0;
    unsigned long from, to;
    char rest[512];
    while (std::fscanf(maps, "%lx-%lx%511[^\n]\n", &from, &to, rest) == 3)
        if (a >= from && a < to) size = to - from;
    std::fclose(maps);
    return size;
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

TEST(BytesTest, AValueBeyondTheRoomLeftGetsAStoreOfItsOwn) {
    Bytes first, second, third;
    {
        ByteArena arena(5);
        first = Fill(arena, "abc");
        second = Fill(arena, "defg");  // 2 bytes left
        third = Fill(arena, "hi");
    }
    EXPECT_EQ(first.View(), "abc");
    EXPECT_EQ(second.View(), "defg");
    EXPECT_EQ(third.View(), "hi");
    EXPECT_EQ(third.data(), first.data() + 3);  // the room left still serves what fits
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
    a = a;
    moved = Bytes();
    EXPECT_EQ(a.View(), "xyz");
    EXPECT_TRUE(Bytes(std::string_view()).empty());
}

// A large arena reserves room for the most a parse could hand out; what it never handed
// out goes back when it ends (the values keep whole large pages).
TEST(BytesTest, ALargeArenaGivesBackTheRoomItDidNotUse) {
    Bytes value;
    {
        ByteArena arena(std::size_t{64} << 20);
        value = Fill(arena, "one");
        EXPECT_GE(MappingSize(value.data()), std::size_t{64} << 20);
    }
    EXPECT_EQ(value.View(), "one");
    EXPECT_LT(MappingSize(value.data()), std::size_t{64} << 20);
}

}  // namespace
