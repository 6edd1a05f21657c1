/*
 * Pins down the exact text the formatter writes for printf-style formats: texts, integers, floats,
 * pointers and malformed fields. StrFormatW and StrFormatA return the whole result as a string,
 * while FormatW and FormatA fill a caller's buffer and return a length or -1. Larger groups of
 * cases sit in tables that one loop runs, with the format passed through N so that a failing row
 * can be recognised. Many expected texts differ from what standard C prints, so they can't be
 * checked against the system's printf.
 */
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <limits>

namespace {

using Pyx::N;
using Pyx::StrFormatA;
using Pyx::StrFormatW;

TEST(FormatW, WindowsTextRules) {
    // In wide formats %s is wide and %hs / %S are 8-bit; the 8-bit text is UTF-8.
    EXPECT_EQ(StrFormatW(u"[%s|%ls|%ws]", u"a", u"b", u"c"), u"[a|b|c]");
    // The two bytes C3 A9 are one UTF-8 character, so the first field yields two UTF-16 units, not
    // three.
    EXPECT_EQ(StrFormatW(u"[%hs|%S]", "x\xc3\xa9", "y"), u"[x\u00e9|y]");
    // %c and %lc take a wide character here, %hc and %C an 8-bit one.
    EXPECT_EQ(StrFormatW(u"%c%lc%hc%C", u'w', u'\u00e9', 'n', 'm'), u"w\u00e9nm");
    EXPECT_EQ(StrFormatW(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    // Width pads and precision cuts: "ab" gets three blanks to reach 5, on the right with '-', and
    // %.2s keeps two of six characters.
    EXPECT_EQ(StrFormatW(u"[%5s|%-5s|%.2s]", u"ab", u"ab", u"abcdef"), u"[   ab|ab   |ab]");
    // In 8-bit formats the roles swap.
    EXPECT_EQ(StrFormatA("[%s|%S|%ls]", "a", u"\u00e9", u"c"), "[a|\xc3\xa9|c]");
}

TEST(FormatW, Integers) {
    struct Case {
        const char16_t* fmt;
        long long value;
        const char16_t* want;
    } cases[] = {
        {u"%d", -42, u"-42"},
        {u"%5d", 42, u"   42"},
        {u"%-5d|", 42, u"42   |"},
        {u"%05d", -42, u"-0042"},
        {u"%+d", 42, u"+42"},
        {u"% d", 42, u" 42"},
        {u"%.3d", 7, u"007"},
        {u"%.0d", 0, u""},
        {u"%x", 255, u"ff"},
        {u"%X", 255, u"FF"},
        {u"%#x", 255, u"0xff"},
        {u"%08X", 0xBEEF, u"0000BEEF"},
        {u"%o", 8, u"10"},
        {u"%u", -1, u"4294967295"},
        {u"%i", 2147483647, u"2147483647"},
        {u"%ld", -5, u"-5"},
    };
    for (const auto& c : cases) {
        // Each value is narrowed to int because these formats read an int argument. That is why -1
        // under %u prints 4294967295, which is 2^32 - 1. A zero with precision 0 prints no digits
        // at all.
        EXPECT_EQ(StrFormatW(c.fmt, static_cast<int>(c.value)), c.want) << N(c.fmt);
    }
    // I64 marks a 64-bit argument; -9000000000 would not survive being read as 32 bits.
    EXPECT_EQ(StrFormatW(u"%I64d", static_cast<long long>(-9000000000LL)), u"-9000000000");
    EXPECT_EQ(StrFormatW(u"%I64u", 18446744073709551615ULL), u"18446744073709551615");
    EXPECT_EQ(StrFormatW(u"%lld %zu", 1LL << 40, static_cast<size_t>(7)), u"1099511627776 7");
    // A star takes its width from the arguments, ahead of the value: 4 then 1 gives "   1", and 3
    // then 2 with '-' gives "2  ".
    EXPECT_EQ(StrFormatW(u"%*d|%-*d", 4, 1, 3, 2), u"   1|2  ");
    // The length prefix cuts the value down first: 70000 - 65536 = 4464 for 16 bits, 300 - 256 =
    // 44 for 8 bits.
    EXPECT_EQ(StrFormatW(u"%hd %hhu", 70000, 300), u"4464 44");
}

TEST(FormatW, FloatsIgnoreLocaleAndUseThreeDigitExponents) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite the storage the pointer
    // refers to.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; then nothing changes
    EXPECT_EQ(StrFormatW(u"%f", 1.5), u"1.500000");
    // -0.125 is an exact half in binary, so it goes away from zero; rounding halves to even would
    // give -0.12.
    EXPECT_EQ(StrFormatW(u"%.2f", -0.125), u"-0.13");
    EXPECT_EQ(StrFormatW(u"%e", 12345.678), u"1.234568e+004");
    EXPECT_EQ(StrFormatW(u"%.2E", 0.05), u"5.00E-002");
    // %g stays in plain notation from exponent -4 up to, but not including, the precision (6 by
    // default). So 0.0001 and 100000 are written out, while 1e-5 turns to exponent form.
    EXPECT_EQ(StrFormatW(u"%g", 0.0001), u"0.0001");
    EXPECT_EQ(StrFormatW(u"%g", 1e-5), u"1e-005");
    EXPECT_EQ(StrFormatW(u"%g", 100000.0), u"100000");
    EXPECT_EQ(StrFormatW(u"%10.3f|", 3.14159), u"     3.142|");
    // The zeros go between the sign and the digits, and the sign counts towards the width of 10.
    EXPECT_EQ(StrFormatW(u"%010.3f", -3.14159), u"-00003.142");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// What the Windows runtime writes, case by case: exact halves round away from
// zero on the exact binary value, special values are digit texts padded or cut
// to the precision, %a has 13 hex digits.
TEST(FormatW, FloatsAsTheWindowsRuntimeWritesThem) {
    const double inf = std::numeric_limits<double>::infinity();
    // Built from bits so that the sign is certain: with the sign bit clear a NaN prints as #QNAN,
    // with it set as #IND.
    const double qnan = std::bit_cast<double>(0x7FF8000000000000ULL);
    const double indeterminate = std::bit_cast<double>(0xFFF8000000000000ULL);  // what 0.0/0.0 gives
    // Infinity and NaN behave like the digits "1.#INF", "1.#QNAN" and "1.#IND", and cutting them
    // rounds by character code. With %.2f the cut falls after "#I"; the next character 'N' is
    // above '5', so 'I' is raised to 'J' and the text is "1.#J". With %.3f 'F' raises 'N' to 'O'.
    // With %.0f '#' is below '5', so "1" stays. A longer precision pads with zeros, as in
    // "1.#INF00".
    struct Case {
        const char16_t* fmt;
        double value;
        const char16_t* want;
    } cases[] = {
        {u"%.0f", 0.5, u"1"},
        {u"%.0f", 2.5, u"3"},
        {u"%.0f", 12.5, u"13"},
        {u"%.0f", -0.5, u"-1"},
        {u"%.0f", 0.49999999999999994, u"0"},
        {u"%.1f", 0.25, u"0.3"},
        {u"%.1f", -0.25, u"-0.3"},
        {u"%.1f", 0.35, u"0.3"},  // 0.34999999999999997779...: not a half
        {u"%.1f", 0.45, u"0.5"},  // 0.45000000000000001110...
        {u"%.2f", 0.125, u"0.13"},
        {u"%.2f", 1.125, u"1.13"},
        {u"%.2f", 1.005, u"1.00"},  // 1.00499999999999989...
        {u"%.2g", 0.125, u"0.13"},
        {u"%.1e", 1.25, u"1.3e+000"},
        {u"%.0e", 25.0, u"3e+001"},
        {u"%f", 0.0078125, u"0.007813"},
        {u"%.2f", 9.995, u"9.99"},  // 9.9949999999999992184...
        {u"%.2f", 9.999, u"10.00"},
        {u"%.3g", 9999.5, u"1e+004"},
        {u"%g", 0.0001234, u"0.0001234"},
        {u"%g", 1234567.0, u"1.23457e+006"},
        {u"%g", 0.0, u"0"},
        {u"%e", 0.0, u"0.000000e+000"},
        {u"%f", -0.0, u"-0.000000"},
        {u"%.3f", 1e-10, u"0.000"},
        {u"%.3e", 5e-324, u"4.941e-324"},
        {u"%f", inf, u"1.#INF00"},
        {u"%f", -inf, u"-1.#INF00"},
        {u"%e", inf, u"1.#INF00e+000"},
        {u"%E", -inf, u"-1.#INF00E+000"},
        {u"%.2f", inf, u"1.#J"},
        {u"%10.3f", inf, u"     1.#IO"},
        {u"%.0f", inf, u"1"},
        {u"%.5f", inf, u"1.#INF0"},
        {u"%g", inf, u"1.#INF"},
        {u"%f", qnan, u"1.#QNAN0"},
        {u"%e", qnan, u"1.#QNAN0e+000"},
        {u"%g", qnan, u"1.#QNAN"},
        {u"%.2f", qnan, u"1.#R"},
        {u"%f", -qnan, u"-1.#IND00"},
        {u"%f", indeterminate, u"-1.#IND00"},
        {u"%.3f", indeterminate, u"-1.#IO"},
        {u"%f", std::bit_cast<double>(0xFFF8000000000001ULL), u"-1.#IND00"},  // negative, with a payload
        {u"%f", std::bit_cast<double>(0x7FF0000000000001ULL), u"1.#QNAN0"},   // signalling: quieted
        {u"%g", std::bit_cast<double>(0x7FF0000000000001ULL), u"1.#QNAN"},
        {u"%f", std::bit_cast<double>(0xFFF0000000000001ULL), u"-1.#IND00"},  // negative signalling
        {u"%010.2f", -inf, u"-000001.#J"},
        {u"%a", 1.0, u"0x1.0000000000000p+0"},
        {u"%A", -0.75, u"-0X1.8000000000000P-1"},
        {u"%a", 0.0, u"0x0.0000000000000p+0"},
        {u"%a", 5e-324, u"0x0.0000000000001p-1022"},
        {u"%.1a", 1.03125, u"0x1.1p+0"},  // 0x1.08: a half, away from zero
        {u"%.0a", 1.96875, u"0x2p+0"},
        {u"%012a", -1.0, u"-0x1.0000000000000p+0"},
        {u"%015.3a", 1.0, u"0x000001.000p+0"},
    };
    for (const auto& c : cases) {
        // The value 0.49999999999999994 catches rounding done by adding 0.5, since that sum
        // becomes 1.0 in double arithmetic. In the %a rows zeros go after the 0x prefix:
        // "0x1.000p+0" has 10 characters and gets five zeros for width 15, while the 21 characters
        // of -1.0 already exceed width 12.
        EXPECT_EQ(StrFormatW(c.fmt, c.value), c.want) << N(c.fmt) << " of " << c.value;
    }
}

// The '0' flag pads texts, characters and integers with a precision too, and a
// format field without a conversion writes nothing while the rest is written.
TEST(FormatW, ZeroFlagAndIncompleteSpecificationsAsTheWindowsRuntime) {
    EXPECT_EQ(StrFormatW(u"%010s", u"zp"), u"00000000zp");
    // Left alignment wins over the '0' flag: the padding is blanks on the right.
    EXPECT_EQ(StrFormatW(u"%-010s|", u"zp"), u"zp        |");
    EXPECT_EQ(StrFormatW(u"%05c", u'x'), u"0000x");
    EXPECT_EQ(StrFormatW(u"%06hs", "ab"), u"0000ab");
    // Precision first makes "005", then the flag fills up to 8 with zeros. Standard C would ignore
    // the flag here and pad with blanks.
    EXPECT_EQ(StrFormatW(u"%08.3d", 5), u"00000005");
    EXPECT_EQ(StrFormatW(u"%08.3d", -5), u"-0000005");
    EXPECT_EQ(StrFormatW(u"%08.3x", 0xAB), u"000000ab");
    // The prefix counts towards the width and stays in front of the zeros.
    EXPECT_EQ(StrFormatW(u"%#08.3x", 0xAB), u"0x0000ab");
    // A percent sign that meets an unfinished field drops that field and starts a new one: in
    // "%5%d" the "%5" vanishes and "%d" prints 7. An unknown letter ends its field and is written
    // itself, so "%-5y" gives "y" without padding.
    struct Case {
        const char16_t* fmt;
        const char16_t* want;
    } cases[] = {
        {u"[%5%]", u"[]"},
        {u"[%5%%]", u"[%]"},
        {u"[%5%d]", u"[7]"},
        {u"[abc%", u"[abc"},
        {u"[abc%-08.3", u"[abc"},
        {u"[%y]", u"[y]"},
        {u"[%-5y]", u"[y]"},
        {u"[%ll]", u"[]"},
        {u"[%I64]", u"[]"},
        {u"[%hy%d]", u"[y7]"},
    };
    for (const auto& c : cases) {
        // Only the rows with a %d use the 7. In "%hy%d" it still reaches %d, which shows that the
        // broken field took no argument.
        EXPECT_EQ(StrFormatW(c.fmt, 7), c.want) << N(c.fmt);
        char16_t buf[16];
        EXPECT_EQ(Pyx::FormatW(buf, 16, c.fmt, 7), static_cast<int>(std::u16string(c.want).size())) << N(c.fmt);
    }
    // The dropped field leaves "x" for the %s after it.
    EXPECT_EQ(StrFormatA("[%5%]%s", "x"), "[]x");
}

TEST(FormatW, PointersAndPercent) {
    EXPECT_EQ(StrFormatW(u"100%%"), u"100%");
    std::u16string p = StrFormatW(u"%p", reinterpret_cast<void*>(0xABCDEF));
    // A pointer prints as upper-case hex with leading zeros, two digits for each byte, and no 0x
    // prefix.
    EXPECT_EQ(p.size(), 2 * sizeof(void*));
    EXPECT_EQ(p.substr(p.size() - 6), u"ABCDEF");
    // Four more than the natural length, so the '0' flag has something to add: with 8-byte
    // pointers the width is 20, which is 18 zeros and "AB".
    const int width = static_cast<int>(2 * sizeof(void*)) + 4;
    EXPECT_EQ(StrFormatW(u"%0*p", width, reinterpret_cast<void*>(0xAB)), std::u16string(width - 2, u'0') + u"AB");
}

TEST(FormatW, BufferFormsReportOverflowAndBadFormats) {
    // Six units hold five characters and the terminator, so "abcde" just fits.
    char16_t buf[6];
    EXPECT_EQ(Pyx::FormatW(buf, 6, u"%s", u"abcde"), 5);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(Pyx::FormatW(buf, 6, u"%s", u"abcdef"), -1);  // no room for the terminator
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(Pyx::FormatW(buf, 6, u"%n", nullptr), -1);  // %n is refused
    // A refused format leaves an empty string, unlike the overflow above, after which the buffer
    // holds a terminated prefix.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(Pyx::FormatW(buf, 6, u"abc%"), 3);  // a dangling percent is dropped
    char nb[4];
    // Three digits and the terminator fill the four bytes; a fourth digit makes the call fail.
    EXPECT_EQ(Pyx::FormatA(nb, 4, "%d", 123), 3);
    EXPECT_EQ(Pyx::FormatA(nb, 4, "%d", 1234), -1);
}

}  // namespace
