#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(StrFormatW(u"[%hs|%S]", "x\xc3\xa9", "y"), u"[x\u00e9|y]");
    EXPECT_EQ(StrFormatW(u"%c%lc%hc%C", u'w', u'\u00e9', 'n', 'm'), u"w\u00e9nm");
    EXPECT_EQ(StrFormatW(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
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
        EXPECT_EQ(StrFormatW(c.fmt, static_cast<int>(c.value)), c.want) << N(c.fmt);
    }
    EXPECT_EQ(StrFormatW(u"%I64d", static_cast<long long>(-9000000000LL)), u"-9000000000");
    EXPECT_EQ(StrFormatW(u"%I64u", 18446744073709551615ULL), u"18446744073709551615");
    EXPECT_EQ(StrFormatW(u"%lld %zu", 1LL << 40, static_cast<size_t>(7)), u"1099511627776 7");
    EXPECT_EQ(StrFormatW(u"%*d|%-*d", 4, 1, 3, 2), u"   1|2  ");
    EXPECT_EQ(StrFormatW(u"%hd %hhu", 70000, 300), u"4464 44");
}

TEST(FormatW, FloatsIgnoreLocaleAndUseThreeDigitExponents) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; then nothing changes
    EXPECT_EQ(StrFormatW(u"%f", 1.5), u"1.500000");
    EXPECT_EQ(StrFormatW(u"%.2f", -0.125), u"-0.12");
    EXPECT_EQ(StrFormatW(u"%e", 12345.678), u"1.234568e+004");
    EXPECT_EQ(StrFormatW(u"%.2E", 0.05), u"5.00E-002");
    EXPECT_EQ(StrFormatW(u"%g", 0.0001), u"0.0001");
    EXPECT_EQ(StrFormatW(u"%g", 1e-5), u"1e-005");
    EXPECT_EQ(StrFormatW(u"%g", 100000.0), u"100000");
    EXPECT_EQ(StrFormatW(u"%10.3f|", 3.14159), u"     3.142|");
    EXPECT_EQ(StrFormatW(u"%010.3f", -3.14159), u"-00003.142");
    EXPECT_EQ(StrFormatW(u"%f", std::numeric_limits<double>::infinity()), u"1.#INF");
    EXPECT_EQ(StrFormatW(u"%f", -std::numeric_limits<double>::infinity()), u"-1.#INF");
    EXPECT_EQ(StrFormatW(u"%f", std::nan("")), u"1.#QNAN");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FormatW, PointersAndPercent) {
    EXPECT_EQ(StrFormatW(u"100%%"), u"100%");
    std::u16string p = StrFormatW(u"%p", reinterpret_cast<void*>(0xABCDEF));
    EXPECT_EQ(p.size(), 2 * sizeof(void*));
    EXPECT_EQ(p.substr(p.size() - 6), u"ABCDEF");
}

TEST(FormatW, BufferFormsReportOverflowAndBadFormats) {
    char16_t buf[6];
    EXPECT_EQ(Pyx::FormatW(buf, 6, u"%s", u"abcde"), 5);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(Pyx::FormatW(buf, 6, u"%s", u"abcdef"), -1);  // no room for the terminator
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(Pyx::FormatW(buf, 6, u"%n", nullptr), -1);  // %n is refused
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(Pyx::FormatW(buf, 6, u"abc%"), -1);  // dangling percent
    char nb[4];
    EXPECT_EQ(Pyx::FormatA(nb, 4, "%d", 123), 3);
    EXPECT_EQ(Pyx::FormatA(nb, 4, "%d", 1234), -1);
}

}  // namespace
