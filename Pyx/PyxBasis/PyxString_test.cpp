/*
 * Checks the string classes against their buffer rules as well as their text. Most tests make a
 * change, compare the text, and pass the result to ExpectValid, which tests the state that must
 * hold after every change. Tables of cases cover insertion, reserving and comparison, while the
 * assignment and formatting tests follow one string through several steps, so there each step
 * depends on the buffer left by the one before. Pointers and capacities are compared where a
 * buffer must be reused or kept.
 */
#include "Pyx/PyxBasis/PyxString.h"

#include <gtest/gtest.h>

#include <string>

#include "Pyx/PyxBasis/PyxText.h"

using Pyx::AnsiString;
using Pyx::PString;
using Pyx::String;
using Pyx::UnicodeString;

namespace {

// Makes a missing buffer visible in failure messages, where it would otherwise look like empty
// text.
std::string Show(const String& s) { return s.Text() ? Pyx::N(s.View()) : "<no buffer>"; }

// Either there is no buffer and both counts are 0, or the text ends in a zero, the terminator
// fits, and the size is a multiple of 16.
void ExpectValid(const String& s) {
    if (!s.Text()) {
        EXPECT_EQ(s.Capacity(), 0u);
        EXPECT_EQ(s.Length(), 0u);
        return;
    }
    EXPECT_EQ(s.Text()[s.Length()], 0) << Show(s);
    EXPECT_GE(s.Capacity(), 2 * s.Length() + 2) << Show(s);
    EXPECT_EQ(s.Capacity() % 16, 0u);
}

TEST(StringTest, CapacityRuleAndConstruction) {
    // The pairs sit on both sides of each step: 6 characters give 30, rounded down to 16, and 7
    // give exactly 32. For 100 it is 218, rounded down to 208.
    const std::pair<uint32_t, uint32_t> rule[] = {{0, 16}, {6, 16}, {7, 32}, {14, 32}, {15, 48}, {100, 208}};
    for (auto [n, bytes] : rule) EXPECT_EQ(String::CapacityFor(n), bytes) << n;

    String empty(u""), none, fromNull(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(empty.Capacity(), 16u);
    EXPECT_EQ(empty.Length(), 0u);
    ASSERT_NE(empty.Text(), nullptr);
    EXPECT_EQ(empty.Text()[0], 0);
    EXPECT_EQ(none.Text(), nullptr);
    EXPECT_EQ(fromNull.Text(), nullptr);

    String copyOfNone(none);   // a copy always has a buffer
    EXPECT_EQ(copyOfNone.Capacity(), 16u);
    EXPECT_EQ(copyOfNone.Length(), 0u);
    ExpectValid(copyOfNone);
}

TEST(StringTest, Assignment) {
    String s(u"abc");
    const char16_t* firstBuffer = s.Text();
    // The pointer comparison proves that the buffer was reused, not just that the text is right.
    s = u"sixsix";   // 6 characters fit the 16-byte buffer
    EXPECT_EQ(s.Text(), firstBuffer);
    EXPECT_EQ(s.View(), u"sixsix");
    s = u"seven!!";   // 7 do not
    EXPECT_EQ(s.Capacity(), 32u);
    EXPECT_EQ(s.View(), u"seven!!");

    // The const reference leads to the copy assignment, whose early return is what is tested here.
    const auto& same = s;
    s = same;  // self-assignment keeps the text
    EXPECT_EQ(s.View(), u"seven!!");

    String small(u"ab");
    // Two characters sit in 16 bytes, so taking seven forces a new buffer of 32.
    small = s;
    EXPECT_EQ(small.View(), u"seven!!");
    ExpectValid(small);
    // The temporary selects the move assignment, which takes over its null pointer.
    small = String();   // a source without buffer frees ours
    EXPECT_EQ(small.Text(), nullptr);
    ExpectValid(small);

    s.Assign(u"abcdef", 3);
    EXPECT_EQ(s.View(), u"abc");
    // The buffer still has 32 bytes from "seven!!", so this takes the branch of Assign that moves
    // overlapping text in place.
    s.Assign(s.Text() + 1, -1);   // a text inside the string itself
    EXPECT_EQ(s.View(), u"bc");
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(s.Text(), nullptr);
    ExpectValid(s);
}

TEST(StringTest, ReserveInsAndInsChar) {
    // One row is one operation on a fresh string. `text` serves Ins, `c` and `count` serve
    // InsChar, and for Reserve `pos` holds the number of characters to make room for.
    struct Case {
        const char16_t* start;   // null: no buffer
        enum { Ins, InsChar, Reserve } op;
        const char16_t* text;
        char16_t c;
        uint32_t pos, count;
        const char16_t* expected;   // null: no buffer
    };
    const Case cases[] = {
        {u"abc", Case::Ins, u"XY", 0, 1, 0, u"aXYbc"},
        {u"abc", Case::Ins, u"XY", 0, 3, 0, u"abcXY"},   // position = length appends
        {u"abc", Case::Ins, u"XY", 0, 4, 0, u"abc"},     // beyond: nothing
        {u"abc", Case::Ins, u"", 0, 0, 0, u"abc"},
        {u"abc", Case::Ins, nullptr, 0, 0, 0, u"abc"},
        {nullptr, Case::Ins, u"new", 0, 0, 0, u"new"},
        {u"abcdef", Case::Ins, u"0123456789", 0, 2, 0, u"ab0123456789cdef"},
        {u"ab\\", Case::InsChar, nullptr, u'n', 3, 1, u"ab\\n"},
        {u"", Case::InsChar, nullptr, u'z', 0, 3, u"zzz"},
        {u"abc", Case::InsChar, nullptr, u'-', 1, 20, u"a--------------------bc"},
        {u"abc", Case::InsChar, nullptr, u'-', 4, 1, u"abc"},
        {u"abcdef", Case::Reserve, nullptr, 0, 3, 0, u"abc"},
        {u"abc", Case::Reserve, nullptr, 0, 40, 0, u"abc"},
        {nullptr, Case::Reserve, nullptr, 0, 0, 0, u""},
    };
    // The row with twenty dashes grows "abc" to 23 characters, so the buffer goes from 16 to 64
    // bytes. Reserving 0 without a buffer must still create one, hence the expected empty text.
    for (const Case& c : cases) {
        String s(c.start);
        if (c.op == Case::Ins) s.Ins(c.text, c.pos);
        else if (c.op == Case::InsChar) s.InsChar(c.c, c.pos, c.count);
        else s.Reserve(c.pos);
        if (c.expected) EXPECT_EQ(s.View(), c.expected) << Pyx::N(c.start ? c.start : u"null");
        else EXPECT_EQ(s.Text(), nullptr);
        ExpectValid(s);
        if (c.op == Case::Reserve) {
            EXPECT_GE(s.Capacity(), String::CapacityFor(c.pos));
        }
    }
}

// Eight characters have a 32-byte buffer with room for 15. Doubling them needs 48 bytes and frees
// the source; adding two stays in place, so there the moving tail would overwrite the source.
TEST(StringTest, InsOfOwnTextIsCopiedFirst) {
    struct Case {
        const char16_t* start;
        uint32_t from, pos;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"abcdefgh", 0, 0, u"abcdefghabcdefgh"},   // needs a bigger buffer
        {u"abcdefgh", 6, 2, u"abghcdefgh"},         // fits: the tail moves over the source
        {u"abc", 1, 3, u"abcbc"},
    };
    for (const Case& c : cases) {
        String s(c.start);
        s.Ins(s.Text() + c.from, c.pos);
        EXPECT_EQ(s.View(), c.expected);
        ExpectValid(s);
    }
}

TEST(StringTest, FindChar) {
    EXPECT_EQ(String(u"a\\b\\").FindChar(u'\\'), 1);
    EXPECT_EQ(String(u"abc").FindChar(u'c'), 2);
    EXPECT_EQ(String(u"abc").FindChar(u'x'), -1);
    EXPECT_EQ(String().FindChar(u'a'), -1);
}

TEST(StringTest, SetfAndAddf) {
    // The format buffer has 8192 places including the terminator, so 8191 characters are the
    // longest text that passes and 9000 must fail.
    const std::u16string big(9000, u'b'), fits(8191, u'f');
    String s;
    EXPECT_EQ(s.Addf(u"%d:", 12), 3);   // a string without buffer takes the text
    EXPECT_EQ(s.Addf(u"%s|%hs", u"w", "n"), 3);
    EXPECT_EQ(s.View(), u"12:w|n");
    ExpectValid(s);

    EXPECT_LT(s.Addf(u"%s", big.c_str()), 0);   // too long: unchanged
    EXPECT_EQ(s.Addf(u"%s", u""), 0);
    EXPECT_EQ(s.View(), u"12:w|n");

    // Twelve characters need 32 bytes, so the buffer that the argument points into is replaced
    // during this call.
    EXPECT_EQ(s.Addf(u"%s", s.Text()), 6);   // own text as an argument
    EXPECT_EQ(s.View(), u"12:w|n12:w|n");

    const char16_t* buffer = s.Text();
    const uint32_t capacity = s.Capacity();
    EXPECT_LT(s.Setf(u"%s", big.c_str()), 0);   // too long: empty, buffer kept
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Text(), buffer);
    EXPECT_EQ(s.Capacity(), capacity);
    EXPECT_EQ(s.View(), u"");

    EXPECT_EQ(s.Setf(u"%s", fits.c_str()), 8191);
    EXPECT_EQ(s.Length(), 8191u);
    ExpectValid(s);
    EXPECT_EQ(s.Setf(u"%d", 5), 1);
    EXPECT_EQ(s.View(), u"5");   // the buffer stays big
    // For 8191 characters that is 16400 bytes, still held although the text is now one character.
    EXPECT_EQ(s.Capacity(), String::CapacityFor(8191));
}

TEST(UnicodeStringTest, ConversionsAndComparison) {
    UnicodeString u;
    u.SetANSI("caf\xC3\xA9");
    EXPECT_EQ(u.View(), u"caf\u00e9");
    u.SetANSI("abcdef", 3);
    EXPECT_EQ(u.View(), u"abc");
    // A lead byte without its continuation byte is invalid and gives one replacement character.
    u.SetANSI("\xC3", -1);
    EXPECT_EQ(u.View(), u"\uFFFD");
    u.SetANSI(nullptr);
    EXPECT_EQ(u.Text(), nullptr);

    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    // The last row fails if characters compare as signed, since U+FFFF would then sort below "a".
    const Case cases[] = {
        {u"id", u"id", 0}, {u"id", u"ie", -1}, {u"b", u"a", 1}, {u"ab", u"a", 1},
        {nullptr, u"", -1}, {u"", nullptr, 1}, {nullptr, nullptr, 0}, {u"\uFFFF", u"a", 1},
    };
    for (const Case& c : cases) {
        const int r = UnicodeString(c.a).Compare(c.b);
        // Compare promises only a sign, so the result is reduced to -1, 0 or 1 first.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }

    const UnicodeString tail(u"World");
    EXPECT_EQ((u"Hello " + tail).View(), u"Hello World");
}

TEST(AnsiStringTest, ConversionFromWideText) {
    // The last character is a surrogate pair in UTF-16 and must come out as one four-byte
    // sequence.
    EXPECT_EQ(AnsiString(u"SELECT \u00e9 \U0001F600").View(), "SELECT \xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(AnsiString(PString(u"name")).View(), "name");
    EXPECT_EQ(AnsiString(String(u"str")).View(), "str");
    EXPECT_EQ(AnsiString(u"\xD800x").View(), "\xEF\xBF\xBDx");   // unpaired surrogate

    EXPECT_TRUE(AnsiString(PString()).IsNull());
    EXPECT_EQ(AnsiString(static_cast<const char16_t*>(nullptr)).Text(), nullptr);
    const AnsiString empty(u"");
    ASSERT_NE(empty.Text(), nullptr);
    EXPECT_EQ(empty.Length(), 0u);

    AnsiString a("abc", 2);
    EXPECT_EQ(a.View(), "ab");
    EXPECT_TRUE(a == AnsiString("ab"));
    // Empty text and null text must stay distinct, although both have length 0.
    EXPECT_FALSE(AnsiString("") == AnsiString());
}

}  // namespace
