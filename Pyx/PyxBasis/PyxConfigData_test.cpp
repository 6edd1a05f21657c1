/*
 * Checks the configuration tree and its number conversions through the public interface, mostly by
 * building small trees in memory and comparing values or a text dump of the whole tree. Writing
 * goes through the creating lookups and operator<<, reading through const lookups, casts and
 * operator>>, with targets preset so that an untouched one can be told from a written one. The
 * reference and pool tests read process-wide counters, so they compare figures taken before and
 * after a step instead of expecting absolute numbers. The last tests cover the conversion from
 * double to float and the float text form.
 */
#include "Pyx/PyxBasis/PyxConfigData.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

#include "Pyx/PyxBasis/PyxConfig_testing.h"

namespace Pyx {
namespace {

using testing::DumpTree;
using testing::LogCapture;

TEST(ConfigDataLookup, MissingNamesGiveTheSharedNullNodeWhoseReadersKeepTheirTargets) {
    ConfigData root;
    // The const reference selects the lookup that only searches. The same call on root itself
    // would append a 'Section' node, and the result would no longer be the null node.
    const ConfigData& croot = root;
    const ConfigData& missing = croot(u"Section")(u"Key");
    EXPECT_EQ(&missing, &ConfigData::Null());
    EXPECT_FALSE(static_cast<bool>(missing));
    EXPECT_EQ(static_cast<int>(missing), 0);
    EXPECT_EQ(static_cast<float>(missing), 0.0f);
    EXPECT_EQ(missing.GetIntArray(), nullptr);

    int i = 7;
    float f = 1.5f;
    bool b = true;
    PString s(u"keep");
    String str(u"keep");
    Rect r{1, 2, 3, 4};
    // Each reader returns a node to read from next, so one statement tries six target types. The
    // values preset above show whether a reader wrote anything.
    missing >> i >> f >> b >> s >> str >> r;
    EXPECT_EQ(i, 7);
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, PString(u"keep"));
    EXPECT_EQ(str.View(), u"keep");
    EXPECT_EQ(r, (Rect{1, 2, 3, 4}));

    root(u"Section");  // an existing section without a value is true
    EXPECT_TRUE(static_cast<bool>(croot(u"Section")));
}

TEST(ConfigDataChildren, CreatingLookingUpAndRemoving) {
    ConfigData root;
    ConfigData& a = root(u"A");
    EXPECT_EQ(&root(u"A"), &a);  // the second lookup finds the child the first one made
    root.New(u"A") << 2;
    root.New(u"B");
    EXPECT_EQ(root.Count(u"A"), 2);
    EXPECT_EQ(root.GetChildCount(), 3);
    EXPECT_EQ(&root.Replace(u"A", 0), &a);
    // Replace counts its index among the children of the same name and keeps a node that is
    // already there, so index 1 is the second 'A' with its value 2.
    EXPECT_EQ(static_cast<int>(root.Replace(u"A", 1)), 2);
    root.Replace(u"C", 2) << 9;  // appends C three times, returns the third
    EXPECT_EQ(root.Count(u"C"), 3);
    // The order of creation is A, A, B, C, C, C, so position 5 across all names is the third 'C'.
    EXPECT_EQ(static_cast<int>(root[5]), 9);
    // Removes the second 'A'. One 'A' is then left, so index 1 no longer exists and the same call
    // returns false.
    EXPECT_TRUE(root.Remove(u"A", 1));
    EXPECT_FALSE(root.Remove(u"A", 1));
    EXPECT_EQ(DumpTree(root), "~{'A' 'B' 'C' 'C' 'C'=i:9}");
    EXPECT_EQ(&root[99], &ConfigData::Null());
    EXPECT_EQ(&static_cast<const ConfigData&>(root)(u"a"), &ConfigData::Null());  // names are exact
}

TEST(ConfigDataValues, BoolReadingRules) {
    struct Case {
        const char* what;
        void (*set)(ConfigData&);
        bool expected;  // the target starts as the opposite unless `unchanged`
        bool unchanged;
    };
    // A real node without a value reads false even over a target of true. The null node differs:
    // in the lookup test it leaves true in place.
    const Case cases[] = {
        {"no value", [](ConfigData&) {}, false, false},
        {"TRUE", [](ConfigData& n) { n << PString(u"TRUE"); }, true, false},
        {"1", [](ConfigData& n) { n << PString(u"1"); }, true, false},
        {"yes", [](ConfigData& n) { n << PString(u"yes"); }, false, false},
        {"empty text", [](ConfigData& n) { n << PString(u""); }, false, false},
        {"int 2", [](ConfigData& n) { n << 2; }, true, false},
        {"int 0", [](ConfigData& n) { n << 0; }, false, false},
        {"float", [](ConfigData& n) { n << 1.0f; }, false, true},
        {"int array", [](ConfigData& n) { int v[2] = {1, 1}; n.SetIntArray(v, 2); }, false, true},
    };
    for (const Case& c : cases) {
        // Running each case from both starting values separates a written result from a kept one:
        // the float case must end false from false and true from true.
        for (bool start : {false, true}) {
            ConfigData n(PString(u"k"));
            c.set(n);
            bool target = start;
            n >> target;
            EXPECT_EQ(target, c.unchanged ? start : c.expected) << c.what;
        }
    }
}

TEST(ConfigDataValues, ConversionsBetweenKinds) {
    LogCapture log;
    ConfigData n;
    n << PString(u"42abc");
    EXPECT_EQ(static_cast<int>(n), 42);
    EXPECT_EQ(log.Count("Performance warning: convertion PString to int"), 1);
    // Parsing stops at the first character that can't continue the number: 2.5e1 is read as 25 and
    // the x is ignored.
    n << PString(u"2.5e1x");
    EXPECT_EQ(static_cast<float>(n), 25.0f);
    EXPECT_EQ(log.Count("Performance warning: convertion PString to float"), 1);

    struct FloatToIntCase {
        float value;
        int expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Truncation goes toward zero, so -2.9 gives -2 and not -3. 3e9 is above INT32_MAX
    // (2147483647) and must clamp, since a plain C++ cast of an out-of-range float is undefined.
    for (FloatToIntCase c : {FloatToIntCase{-2.9f, -2}, {2.9f, 2}, {std::nanf(""), 0}, {inf, INT32_MAX},
                             {-inf, INT32_MIN}, {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}}) {
        n << c.value;
        EXPECT_EQ(static_cast<int>(n), c.expected) << c.value;
    }
    n << 7;
    EXPECT_EQ(static_cast<float>(n), 7.0f);
    EXPECT_EQ(n.ToText(), PString(u"7"));
    n << 0.05f;
    EXPECT_EQ(n.ToText(), PString(u"5.0000001e-002"));
    n << PString(u"text");
    EXPECT_EQ(n.ToText(), PString(u"text"));
    String out(u"x");
    ConfigData none(PString(u"k"));
    none >> out;
    EXPECT_EQ(out.Text(), nullptr);  // a node without value empties the string
}

TEST(ConfigDataValues, ArraysAndTheirElementReferences) {
    PStringCache* cache = PString::Cache();
    ConfigData n;
    n << 5;
    ASSERT_NE(n.GetIntArray(), nullptr);
    EXPECT_EQ(*n.GetIntArray(), 5);  // a single int is an array of one
    {
        // The local handles end with this scope, so the count taken after it includes the node's
        // own references but not these.
        PString texts[3] = {PString(u"a-unique-1"), PString(u"a-unique-2"), PString(u"a-unique-1")};
        n.SetPStringArray(texts, 3);
    }
    int32_t held = cache->GetStats().references;
    EXPECT_EQ(n.GetArrayCount(), 3);
    EXPECT_EQ(n.GetPStringArray()[2], PString(u"a-unique-1"));
    n << 1;  // releases every element's reference
    // References are counted per element, not per distinct text: the array holds two different
    // texts but gives back three references.
    EXPECT_EQ(cache->GetStats().references, held - 3);

    Rect r{10, 20, 300, 400}, back;
    n << r;
    n >> back;
    EXPECT_EQ(back, r);
}

TEST(ConfigDataCopies, ACopySharesNothingWithItsSource) {
    // Allocated on the heap so that it can be deleted before the copy is read. The copy must not
    // depend on the source's lifetime, and that includes the bytes of 'D', which a copy may share
    // through Bytes.
    auto* source = new ConfigData(PString(u"root"));
    (*source)(u"A") << PString(u"x");
    float f[2] = {1.5f, -2.0f};
    (*source)(u"B")(u"C").SetFloatArray(f, 2);
    uint8_t bytes[3] = {1, 2, 255};
    source->New(u"D").SetBinary(bytes, 3);
    ConfigData copy(*source);
    std::string before = DumpTree(*source);
    delete source;
    EXPECT_EQ(DumpTree(copy), before);
    EXPECT_EQ(before, "'root'{'A'=s:'x' 'B'{'C'=fa:1.5,-2.0} 'D'=b:0102FF}");
    ConfigData assigned;
    assigned = copy;
    // The right-hand side lives inside the tree being overwritten, so assignment must not free the
    // old children before it has copied from them. The node also takes over the name 'B'.
    assigned = assigned[1];  // assigning a node's own child
    EXPECT_EQ(DumpTree(assigned), "'B'{'C'=fa:1.5,-2.0}");
}

TEST(ConfigDataPool, ChunksAreReleasedWhenAllTheirNodesAreFree) {
    ConfigData::PoolStats before = ConfigData::GetPoolStats();
    auto* root = new ConfigData();
    for (int i = 0; i < 1000; ++i) root->New(u"n") << i;
    ConfigData::PoolStats during = ConfigData::GetPoolStats();
    // The root is counted too, because it is made with new and so comes from the pool: 1000
    // children and 1 root.
    EXPECT_EQ(during.liveNodes, before.liveNodes + 1001);
    // At three words a node, 1001 nodes need about 24,000 bytes with 8-byte pointers. That is more
    // than one chunk of 16,384 bytes, so a single empty chunk kept from earlier can't hold them
    // all.
    EXPECT_GE(during.chunks, before.chunks + 1);
    delete root;
    ConfigData::PoolStats after = ConfigData::GetPoolStats();
    EXPECT_EQ(after.liveNodes, before.liveNodes);
    EXPECT_LE(after.chunks, before.chunks);
}

// A double becomes the nearest float: above the largest float it rounds down to it up to
// the halfway point to 2^128, from which on it is an infinity; below the smallest it is a
// denormal or a zero of its sign.
TEST(ConfigFloatText, DoublesRoundToTheNearestFloatAtBothEndsOfTheRange) {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The largest float is 2^128 - 2^104, so the midpoint is 2^128 - 2^103. The tie itself goes to
    // infinity, while the next double toward zero still gives the largest float.
    constexpr double kHalfway = 0x1.ffffffp127;  // between the largest float and 2^128
    const struct {
        double value;
        float expected;
    } cases[] = {
        {static_cast<double>(kMax), kMax},
        {3.4028235e38, kMax},  // the writer's text of the largest float
        {-3.4028235e38, -kMax},
        {std::nextafter(kHalfway, 0.0), kMax},
        {-std::nextafter(kHalfway, 0.0), -kMax},
        {kHalfway, kInf},
        {-kHalfway, -kInf},
        {3.5e38, kInf},
        {-3.5e38, -kInf},
        {1e300, kInf},
        {std::numeric_limits<double>::infinity(), kInf},
        {-std::numeric_limits<double>::infinity(), -kInf},
        {1.4e-45, std::numeric_limits<float>::denorm_min()},
        {1e-46, 0.0f},
        {-1e-46, -0.0f},
        {1.17549435e-38, std::numeric_limits<float>::min()},
    };
    // Compared by bits because 0.0f == -0.0f is true: only the bit pattern shows that -1e-46 keeps
    // its sign when it becomes zero.
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(DoubleToFloat(c.value)), std::bit_cast<uint32_t>(c.expected)) << c.value;
    // NaN is checked apart from the table, so no particular payload is required of the result.
    EXPECT_TRUE(std::isnan(DoubleToFloat(std::numeric_limits<double>::quiet_NaN())));
}

TEST(ConfigFloatText, EightSignificantDigits) {
    struct Case {
        float value;
        const char* text;
    };
    // Fixed notation ends between 99999992.0, with eight digits before the point, and 100000000.0,
    // with nine. At the low end 0.25 stays fixed but 0.0625 becomes 6.25e-002. A bare point gets a
    // 0 only in fixed notation, hence "1.0" but "1.e+008". The NaN cases are given as bits because
    // sign and payload choose the text.
    const Case cases[] = {
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {2.0f, "2.0"},
        {0.05f, "5.0000001e-002"},  // the float widened to double
        {0.25f, "0.25"},
        {12345678.0f, "12345678.0"},
        {123456789.0f, "1.2345679e+008"},
        {100000000.0f, "1.e+008"},
        {-1.5f, "-1.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        // Exact short values, and the first that need rounding beside them.
        {0.1015625f, "0.1015625"},
        {0.99609375f, "0.99609375"},
        {2.015625f, "2.015625"},
        {-2.25f, "-2.25"},
        {8388607.5f, "8388607.5"},
        {4194303.75f, "4194303.8"},
        {1234567.125f, "1234567.1"},
        {0.0625f, "6.25e-002"},
        {99999992.0f, "99999992.0"},
        {1e-10f, "1.e-010"},
        {std::numeric_limits<float>::infinity(), "1.#INF"},
        {-std::numeric_limits<float>::infinity(), "-1.#INF"},
        {std::bit_cast<float>(0x7FC00000u), "1.#QNAN"},
        {std::bit_cast<float>(0xFFC00000u), "-1.#IND"},
        {std::bit_cast<float>(0xFFE00000u), "-1.#QNAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(N(FloatToText(c.value)), c.text) << c.value;
}

// Every multiple of 1/256 from 0.1 to 10^8, of either sign, is written in fixed notation:
// as its exact decimal when that has at most eight significant digits, else rounded to
// eight (the decimals here from printf of the value widened to double).
TEST(ConfigFloatText, MultiplesOfAQuarterByteAreWrittenExactlyOrRounded) {
    for (const double whole : {0.0, 1.0, 9.0, 10.0, 99.0, 12345.0, 65535.0, 999999.0, 8388607.0, 16777215.0, 99999990.0})
        for (int j = 0; j < 256; ++j)
            for (const double sign : {1.0, -1.0}) {
                // The cast may round: near 99999990 floats are 8 apart, so all these sums become
                // 99999992. The expected texts are therefore made from value, not from the sum.
                const float value = static_cast<float>(sign * (whole + j / 256.0));
                // Smaller values use exponent notation. With whole 0, j = 25 (0.09765625) is
                // skipped and j = 26 (0.1015625) is the first one tested.
                if (std::fabs(value) < 0.1f) continue;
                char fixed[64];
                // Eight decimals are exact here, since 1/256 is 0.00390625 and its multiples need
                // no more places.
                std::snprintf(fixed, sizeof fixed, "%.8f", static_cast<double>(value));
                std::string exact = fixed;
                while (exact.back() == '0') exact.pop_back();
                // Counts significant digits: zeros before the first other digit are skipped, later
                // ones count, so 0.1015625 has seven.
                std::size_t digits = 0;
                bool leading = true;
                for (const char c : exact)
                    if (c >= '0' && c <= '9' && !(leading && c == '0')) ++digits, leading = false;
                // Done after the count, or the added zero would turn the eight digits of 99999992
                // into nine.
                if (exact.back() == '.') exact += '0';
                const std::string text = N(FloatToText(value));
                if (digits <= 8) {
                    EXPECT_EQ(text, exact) << value;
                    continue;
                }
                char rounded[64];
                // One digit before the point and seven after it make eight significant digits.
                std::snprintf(rounded, sizeof rounded, "%.7e", static_cast<double>(value));
                EXPECT_EQ(text.find('e'), std::string::npos) << text;
                // The two notations differ, so the numbers are compared instead of the texts:
                // 12345.00390625 is expected as 12345.004, while printf gives 1.2345004e+04.
                EXPECT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(rounded, nullptr)) << exact << " as " << text;
            }
}

}  // namespace
}  // namespace Pyx
