/*
 * Checks the text conversions, number parsers and ASCII case helpers, mostly through tables of
 * inputs and expected results. Integer rows also state how many characters are used, so the end
 * pointer is tested along with the value.
 */
#include "Pyx/PyxBasis/PyxText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

TEST(Utf, RoundTripsAndReplacesInvalidInput) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xc3\xa9\xe2\x82\xac", u"\u00e9\u20ac"},
        {"\xf0\x9f\x8f\xa0", u"\U0001F3E0"},  // a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pyx::Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Pyx::Utf16ToUtf8(c.utf16), c.utf8);
    }
    // These rows run one way only, since a replacement character cannot be turned back into the
    // bytes it stood for.
    struct Bad {
        std::string utf8;
        std::u16string want;
    } bad[] = {
        {"a\xff" "b", u"a\uFFFDb"},
        {"\xc0\xaf", u"\uFFFD\uFFFD"},                     // overlong lead bytes are invalid
        {"\xe0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xe2\x82", u"\uFFFD"},                           // cut short at the end
        {"\xe2\x82x", u"\uFFFDx"},                         // cut short before ASCII
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const auto& c : bad) EXPECT_EQ(Pyx::Utf8ToUtf16(c.utf8), c.want) << c.utf8.size();
    EXPECT_EQ(Pyx::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
}

TEST(Numbers, IntegersClampToThirtyTwoBits) {
    struct Case {
        const char16_t* text;
        int base;
        int32_t want;
        // Counted from the start of the text, blanks and sign included: "  42xyz" uses 4.
        int used;
    } cases[] = {
        {u"  42xyz", 10, 42, 4},
        {u"-17", 10, -17, 3},
        {u"+8", 10, 8, 2},
        {u"0x1F", 0, 31, 4},
        {u"0x1F", 16, 31, 4},
        {u"010", 0, 8, 3},
        {u"99999999999", 10, INT32_MAX, 11},
        {u"-99999999999", 10, INT32_MIN, 12},
        {u"2147483648", 10, INT32_MAX, 10},
        {u"-2147483648", 10, INT32_MIN, 11},
        {u"abc", 10, 0, 0},
        {u"", 10, 0, 0},
        {u"0x", 16, 0, 1},
    };
    for (const auto& c : cases) {
        const char16_t* end = nullptr;
        EXPECT_EQ(Pyx::WcsToL(c.text, &end, c.base), c.want) << Pyx::N(c.text);
        EXPECT_EQ(end - c.text, c.used) << Pyx::N(c.text);
    }
    // The largest value that fits and the first that does not give the same result, one by parsing
    // and one by clamping.
    EXPECT_EQ(Pyx::WcsToUL(u"4294967295", nullptr, 10), 4294967295u);
    EXPECT_EQ(Pyx::WcsToUL(u"4294967296", nullptr, 10), 4294967295u);
    EXPECT_EQ(Pyx::WcsToI64(u"-9000000000", nullptr, 10), -9000000000LL);
    EXPECT_EQ(Pyx::AToI("12abc"), 12);
}

TEST(Numbers, FloatsUseAPointWhateverTheLocale) {
    const char16_t* end = nullptr;
    EXPECT_DOUBLE_EQ(Pyx::WcsToD(u"1.5e3rest", &end), 1500.0);
    EXPECT_EQ(std::u16string(end), u"rest");
    EXPECT_DOUBLE_EQ(Pyx::WToF(u"-0.25"), -0.25);
    // A comma ends the number, leaving 1.
    EXPECT_DOUBLE_EQ(Pyx::WToF(u"1,5"), 1.0);
    // With no number found, the end must return to the start, so the whole text remains.
    EXPECT_DOUBLE_EQ(Pyx::WcsToD(u"x", &end), 0.0);
    EXPECT_EQ(std::u16string(end), u"x");
    EXPECT_TRUE(std::isinf(Pyx::WToF(u"inf")));
}

TEST(Text, CompareNoCase) {
    EXPECT_EQ(Pyx::WCompareNoCase(u"Config.TXT", u"config.txt"), 0);
    // The first pair is decided by its last letter after folding, the second by length alone.
    EXPECT_LT(Pyx::WCompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_GT(Pyx::WCompareNoCase(u"abcd", u"ABC"), 0);
    EXPECT_EQ(Pyx::WLen(nullptr), 0u);
}

TEST(Text, AsciiCaseLeavesEverythingButAToZ) {
    struct Case {
        std::string text, lower;
    };
    const Case cases[] = {{"HTTP://Host.EXAMPLE/Path", "http://host.example/path"},
                          {"@[`{", "@[`{"},  // the neighbours of A-Z and a-z
                          {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // UTF-8 bytes stay
                          {"", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(Pyx::AsciiLower(c.text), c.lower) << c.text;
        // The same rows drive the UTF-16 overloads after conversion.
        EXPECT_EQ(Pyx::AsciiLower(Pyx::W(c.text)), Pyx::W(c.lower)) << c.text;
        EXPECT_TRUE(Pyx::EqualNoCase(c.text, c.lower)) << c.text;
        EXPECT_TRUE(Pyx::EqualNoCase(Pyx::W(c.text), Pyx::W(c.lower))) << c.text;
    }
    // Both letters have lower-case forms in Unicode, yet must stay because only A-Z is folded.
    EXPECT_EQ(Pyx::AsciiLower(u"\u00C9\u0130"), u"\u00C9\u0130");
    EXPECT_FALSE(Pyx::EqualNoCase("abc", "ABCD"));
    // '[' and '{' are 32 apart, just like 'A' and 'a', so folding that merely set that bit would
    // wrongly match them.
    EXPECT_FALSE(Pyx::EqualNoCase("a[c", "a{c"));
}

TEST(Text, TrueTextIsOneOrTrueInAnyCase) {
    for (const char16_t* text : {u"1", u"true", u"TRUE", u"tRuE"}) EXPECT_TRUE(Pyx::IsTrueText(text));
    // Near misses: blanks are not trimmed, and "01" is compared as text, not as a number.
    for (const char16_t* text : {u"", u"0", u"2", u"01", u"yes", u"on", u"true ", u" 1", u"false"})
        EXPECT_FALSE(Pyx::IsTrueText(text)) << Pyx::N(text);
}

}  // namespace
