/*
 * Checks the writer against exact text, against the parser and against failing file operations.
 * Small trees go into a MemorySink and are compared byte for byte; generated trees are written,
 * put behind a version line and parsed again, and their dumps compared. Other cases go through
 * ConfigParser's Parse and Save on files in a temporary directory, to show that floats, bytes that
 * are not UTF-8 and another program's keys come through, and that a refused or failed save leaves
 * the old file as it was. The last test splits UTF-8 input at each position and expects the same
 * text.
 */
#include "Pyx/PyxBasis/PyxConfigWriter.h"

#include <bit>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <regex>
#include <vector>

#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxConfig_testing.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "testing/TempDir.h"

namespace Pyx {
namespace {

using testing::DumpChildren;
using testing::WPath;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

const std::filesystem::path kData = PYX_TESTDATA_DIR;

// A sink that keeps what it is given.
class MemorySink : public ConfigData::Writer {
public:
    explicit MemorySink(int encoding) : encoding_(encoding) {}
    // Keeps the raw bytes and reports full success, so a false result from the writer in these
    // tests comes from the tree and not from the sink. The encoding given at construction decides
    // whether the bytes are UTF-8 or UTF-16LE.
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        bytes.append(static_cast<const char*>(data), size * count);
        return count;
    }
    int GetEncoding() const override { return encoding_; }
    std::string bytes;

private:
    int encoding_;
};

// The result has no version line; a test that parses it has to put one in front.
std::string WriteUtf8(const ConfigData& root) {
    MemorySink sink(File::kEncodingUtf8);
    EXPECT_TRUE(WriteConfigTree(root, sink));
    return sink.bytes;
}

// Parses text (UTF-8, after a version line) from a file.
std::string Reparse(const velmora::testing::TempDir& dir, const std::string& bytes, ConfigParser& parser) {
    // The file is overwritten on each call, so one directory serves many round trips. The check
    // after it is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    WriteFile(dir / "reparse.txt", bytes);
    EXPECT_EQ(parser.Parse(WPath(dir / "reparse.txt").c_str()), 0) << bytes;
    return parser.GetConfig() ? DumpChildren(*parser.GetConfig()) : "";
}

// Counts directory entries of whatever name, so a temporary file left behind by a save shows up as
// a second one.
int FileCount(const std::filesystem::path& dir) {
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++files;
    return files;
}

TEST(ConfigGolden, ATreeIsSavedByteForByte) {
    velmora::testing::TempDir dir;
    ConfigParser fromUtf8;
    ASSERT_EQ(fromUtf8.Parse(WPath(kData / "config_golden.txt").c_str()), 0);
    auto saved = dir / "config.txt";
    ASSERT_TRUE(fromUtf8.Save(WPath(saved).c_str()));
    // Compares raw bytes, so line ends, blanks and the encoding are part of what is fixed here. A
    // change of layout has to come with a new expected file.
    EXPECT_EQ(ReadFile(saved), ReadFile(kData / "config_golden_saved.txt"));

    // The same content read from UTF-16 gives the same tree.
    ConfigParser fromUtf16;
    ASSERT_EQ(fromUtf16.Parse(WPath(kData / "config_golden_saved.txt").c_str()), 0);
    EXPECT_EQ(DumpChildren(*fromUtf16.GetConfig()), DumpChildren(*fromUtf8.GetConfig()));
    EXPECT_EQ(fromUtf16.GetVersion(), 1.0f);
}

struct LineCase {
    const char* what;
    // A plain function pointer is enough because the builders are lambdas that capture nothing.
    void (*build)(ConfigData& root);
    const char* text;  // the written text, line ends as \n
};

std::vector<int> Ints(int n, int from = 1) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(from + i);
    return v;
}

const LineCase kLineCases[] = {
    {"section with base after a value, then a value",
     [](ConfigData& r) {
         // The call operator makes the node when the name is not there yet; New with a second
         // argument also gives the section its base.
         r(u"Count") << 5;
         ConfigData& w = r.New(u"Window", u"Default");
         w(u"Title") << PString(u"My Home");
         r(u"After") << 1;
     },
     "Count = 5;\n\nWindow(Default)\n{\n  Title = \"My Home\";\n}\n\nAfter = 1;\n"},
    {"int arrays: 12 with a count, 9 without, one in parentheses",
     [](ConfigData& r) {
         r(u"A").SetIntArray(Ints(12).data(), 12);
         r(u"B").SetIntArray(Ints(9).data(), 9);
         int seven = 7;
         // One element needs the parentheses to stay an array when read back.
         r(u"C").SetIntArray(&seven, 1);
     },
     "A = 1,2,3,4,5,6,7,8,9,10,11,12;//12\nB = 1,2,3,4,5,6,7,8,9;\nC = (7);\n"},
    {"binary values of 0, 1 and 3 bytes",
     [](ConfigData& r) {
         // With no bytes there is no line break after the colon either; three bytes fit on one
         // line, and all counts are below 10, so no count follows.
         const uint8_t b[3] = {0x0A, 0xFF, 0x00};
         r(u"E").SetBinary(b, 0);
         r(u"O").SetBinary(b, 1);
         r(u"T").SetBinary(b, 3);
     },
     "E = : ;\nO = : \r\n    0A;\nT = : \r\n    0AFF00;\n"},
    {"quoting of texts the scanner would not read back bare",
     [](ConfigData& r) {
         // New adds a node on each call, so the eleven texts become eleven children that share a
         // name. Only "plain" and ":x" stay bare.
         for (const char16_t* t : {u"plain", u"123abc", u"-5", u".5", u":", u"+x", u"a b", u"a/b", u"a#b", u"", u":x"})
             r.New(u"S") << PString(t);
     },
     "S = plain;\nS = \"123abc\";\nS = \"-5\";\nS = \".5\";\nS = \":\";\nS = \"+x\";\nS = \"a b\";\nS = \"a/b\";\n"
     "S = \"a#b\";\nS = \"\";\nS = :x;\n"},
    {"escapes, and characters above U+00FF kept",
     [](ConfigData& r) {
         r(u"Q") << PString(u"say \"hi\"");
         // Holds one of each character that has an escape, apart from the double quote, which the
         // line before covers.
         r(u"N") << PString(u"a\nb\tc\\d`e\bf\rg");
         r(u"U") << PString(u"\u20AC \"x\"");
     },
     "Q = \"say \\\"hi\\\"\";\nN = \"a\\nb\\tc\\\\d\\`e\\bf\\rg\";\nU = \"\xE2\x82\xAC \\\"x\\\"\";\n"},
    {"names, unnamed values and a node with neither",
     [](ConfigData& r) {
         r(u"-5") << 1;
         // An empty name is still a name and is written as "". PString() below is a null name, for
         // which nothing is written before the " = ".
         r(u"") << 2.0f;
         r.New(PString()) << PString(u"v");
         // Neither name nor value: this is the empty line between " = v;" and "3,4;" in the
         // expected text.
         r.New(PString());
         int v[2] = {3, 4};
         r.New(PString()).SetIntArray(v, 2);
     },
     "\"-5\" = 1;\n\"\" = 2.0;\n = v;\n\n3,4;\n"},
    {"string arrays with empty elements",
     [](ConfigData& r) {
         // An empty and a null element are both written as "", so the text does not tell them
         // apart.
         PString t[3] = {PString(u"a"), PString(u""), PString()};
         r(u"L").SetPStringArray(t, 3);
         r(u"One").SetPStringArray(t, 1);
     },
     "L = a,\"\",\"\";\nOne = (a);\n"},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class ConfigLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConfigLineTest, WrittenText) {
    ConfigData root;
    GetParam().build(root);
    std::string expected;
    // Accepts both ways of writing a line end in the table: a CR before an LF is skipped and the
    // LF then adds the pair, so neither "\n" nor "\r\n" is doubled.
    for (const char* p = GetParam().text; *p; ++p) {
        if (*p == '\n') expected += "\r\n";
        else if (*p == '\r' && p[1] == '\n') continue;  // already a CR LF in the expectation
        else expected += *p;
    }
    EXPECT_EQ(WriteUtf8(root), expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigLineTest, ::testing::ValuesIn(kLineCases));

// The first row starts at column 7, after "Wide = ". Its first number brings it to 11 and each
// further one, with its comma, adds 5, so 18 numbers reach column 96 and the next would reach 101.
// That one starts a new line after 6 blanks.
TEST(ConfigWrap, LongArraysContinueUnderTheFirstElement) {
    ConfigData root;
    std::vector<int> v = Ints(40, 1000);
    root(u"Wide").SetIntArray(v.data(), 40);
    PString words[30];
    // Alternates a quoted text with a bare one, so that breaks are tried with pieces of different
    // lengths.
    for (int i = 0; i < 30; ++i) words[i] = i % 2 ? PString(u"word") : PString(u"two words");
    root(u"Words").SetPStringArray(words, 30);
    std::string text = WriteUtf8(root);
    std::vector<std::string> lines;
    // Cuts the text at its CR LF pairs. Each line ends with one, so nothing is left over after the
    // last.
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(0, 7), "      ,");  // one column left of the first element
    for (const std::string& l : lines) EXPECT_LE(l.size(), 100u) << l;
    velmora::testing::TempDir dir;
    ConfigParser parser;
    EXPECT_EQ(Reparse(dir, "version 1.00\r\n" + text, parser), DumpChildren(root));
}

// A long binary value (many lines, more than one piece handed to the sink) gives the same
// bytes in both encodings: 32 upper-case pairs a line, each line after CR LF and four blanks.
TEST(ConfigWrap, LongBinaryValuesAreWrittenByteForByteInBothEncodings) {
    // HexLines hands this over in three pieces, of 32,768, 32,768 and 4465 bytes, the last ending
    // in a line of 17 pairs. Both the joins and a short last line are thus covered.
    std::vector<uint8_t> bytes(70001);
    // Runs through all 256 byte values in each block of 256, with a shift that grows by one per
    // block, so the second piece differs from the first and writing one in place of the other
    // would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    ConfigData root;
    root(u"Data").SetBinary(bytes.data(), static_cast<int>(bytes.size()));
    root(u"After") << 1;
    std::string expected = "Data = : ";
    // Two digits and the terminator that snprintf adds.
    char pair[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 32 == 0) expected += "\r\n    ";
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        expected += pair;
    }
    expected += ";//70001\r\nAfter = 1;\r\n";  // the element count, as after any long array
    EXPECT_EQ(WriteUtf8(root), expected);

    MemorySink utf16(File::kEncodingUtf16);
    ASSERT_TRUE(WriteConfigTree(root, utf16));
    std::string widened;
    // The whole text is ASCII, so its UTF-16LE form is each character followed by a zero byte.
    for (char c : expected) widened += {c, '\0'};
    EXPECT_EQ(utf16.bytes, widened);
}

TEST(ConfigWrap, TextsTooLongForOneScannerMatchAreWrittenInQuotedParts) {
    ConfigData root;
    // The name is cut into parts of 8192, 8192 and 616 characters. The value is cut after 8192 and
    // has an escaped quote after 3808 more; the escape starts the count anew, so the remaining
    // 7999 need no further cut.
    std::u16string name(17000, u'n'), value(20000, u'v');
    value[12000] = u'"';
    root(PString(name.c_str()))(u"K") << PString(value.c_str());
    velmora::testing::TempDir dir;
    ConfigParser parser;
    EXPECT_EQ(Reparse(dir, "version 1.00\r\n" + WriteUtf8(root), parser), DumpChildren(root));
}

// ---------------------------------------------------------------------------------------
// Round trips over generated trees
// ---------------------------------------------------------------------------------------

class TreeMaker {
public:
    // With `formlessDepth` >= 0 the tree gets one value without a written form (an unnamed
    // binary value or unnamed empty array) in a section of that depth, or at the root.
    explicit TreeMaker(uint32_t seed, int formlessDepth = -1) : rng_(seed), formlessDepth_(formlessDepth) {}

    void Fill(ConfigData& node, int depth) {
        FillNodes(node, depth);
        // A section of the wanted depth comes about only by chance. If none did, the formless
        // value goes to the end of the root's children, so such a tree has exactly one.
        if (formlessDepth_ >= 0 && !placed_) Formless(node);
    }

private:
    void Formless(ConfigData& node) {
        // Set before anything else so that later sections of the same depth do not get a second
        // one.
        placed_ = true;
        ConfigData& v = node.New(PString());
        const uint8_t bytes[2] = {1, 2};
        switch (Pick(4)) {
        // From 0 to 2 bytes: an unnamed binary value has no form at any length, also when it is
        // empty.
        case 0: v.SetBinary(bytes, Pick(3)); break;
        case 1: v.SetIntArray(nullptr, 0); break;
        case 2: v.SetFloatArray(nullptr, 0); break;
        default: v.SetPStringArray(nullptr, 0); break;
        }
    }
    void FillNodes(ConfigData& node, int depth) {
        if (depth == formlessDepth_ && !placed_) Formless(node);
        // At least one child, so a node made as a section really has children and is written as
        // one.
        int n = 1 + Pick(6);
        for (int i = 0; i < n; ++i) {
            if (depth < 3 && Pick(4) == 0) {
                // The base is null or not empty, since an empty base is not written and could not
                // read back as it was. The order in which the two arguments draw their numbers is
                // up to the compiler, so a seed may give another tree with another compiler.
                ConfigData& s = node.New(Text(), Pick(2) ? PString() : NonEmpty());
                FillNodes(s, depth + 1);
            } else if (Pick(8) == 0) {
                ConfigData& v = node.New(PString());  // an unnamed value
                Value(v, false);
            } else {
                Value(node.New(Text()), true);
            }
        }
    }

    // Gives 0 to n - 1. The remainder is taken straight from mt19937, whose sequence the standard
    // fixes, while the results of its distributions differ between libraries.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    PString Text() {
        // Used for names, bases and strings alike. Many look like numbers, comments, brackets or
        // the version keyword, so they read back as strings only if the writer quotes them where
        // needed.
        static const char16_t* const kTexts[] = {
            u"Key", u"-5", u".", u":", u"-1.#INF", u"", u"a b", u"x\"y", u"\u00E9t\u00E9", u"123", u"/*", u"#",
            u"version", u"tab\there", u"line\r\nend", u"back`quote", u"C:\\dir", u"(x)", u"a,b;c=d", u"{}", u"+1",
            u"0x1F", u"1.5", u"\u20AC", u"*/", u"//", u":x", u"x:", u"\x01"};
        return PString(kTexts[Pick(sizeof kTexts / sizeof kTexts[0])]);
    }
    PString NonEmpty() {
        PString t;
        while ((t = Text()).Length() == 0) {}
        return t;
    }
    float Float() {
        // The positive NaN 0x7FC00000 is not among them, because it is written as 1.#QNAN and
        // reads back with other bits. Pick(5) below has to match the number of entries.
        static const uint32_t kSpecial[] = {0x7F800000u, 0xFF800000u, 0x7FE00000u, 0xFFE00000u, 0xFFC00000u};
        if (Pick(6) == 0) return std::bit_cast<float>(kSpecial[Pick(5)]);
        // Values that eight significant digits hold exactly (at most 99999.875).
        return static_cast<float>(static_cast<int>(rng_() % 1599999) - 799999) / 8.0f;
    }
    // Named values also take binary values and arrays without elements.
    void Value(ConfigData& v, bool named) {
        int first = named ? 0 : 1;  // the smallest array length
        // An unnamed value draws from the first six cases only, which leaves out the binary value
        // and the missing value: the first has no form and the second would be just an empty line.
        switch (Pick(named ? 8 : 6)) {
        case 0: v << static_cast<int>(rng_()); break;
        case 1: v << Float(); break;
        case 2: v << Text(); break;
        case 3: {
            // Gives 0 to 30 elements for a named value and 1 to 30 for an unnamed one, so empty
            // arrays, single elements in parentheses, counts and wrapped lines all occur.
            std::vector<int> a(first + Pick(31 - first));
            // The random shift spreads the sizes from ten digits down to one, with either sign, so
            // the lines break at many different places.
            for (int& x : a) x = static_cast<int>(rng_()) >> Pick(31);
            v.SetIntArray(a.data(), static_cast<int>(a.size()));
            break;
        }
        case 4: {
            std::vector<float> a(first + Pick(21 - first));
            for (float& x : a) x = Float();
            v.SetFloatArray(a.data(), static_cast<int>(a.size()));
            break;
        }
        case 5: {
            std::vector<PString> a(first + Pick(26 - first));
            for (PString& x : a) x = Text();
            v.SetPStringArray(a.data(), static_cast<int>(a.size()));
            break;
        }
        case 6: {
            // Up to 69 bytes, which is three lines of pairs with the last one short.
            std::vector<uint8_t> a(Pick(70));
            for (uint8_t& x : a) x = static_cast<uint8_t>(rng_());
            v.SetBinary(a.data(), static_cast<int>(a.size()));
            break;
        }
        default: break;  // a name without value
        }
    }

    std::mt19937 rng_;
    int formlessDepth_;
    bool placed_ = false;
};

// The dump of what a tree reads back as: a named array without elements is a name without
// value.
std::string ReadBack(const ConfigData& root) {
    // Matches an array kind with nothing after its colon. The lookahead leaves the blank or brace
    // that follows in place, so only the mark of the empty array goes.
    static const std::regex kEmptyArray("=(ia|fa|sa):(?=[ }]|$)");
    return std::regex_replace(DumpChildren(root), kEmptyArray, "");
}

TEST(ConfigRoundTrip, GeneratedTreesReadBackEqualInBothEncodings) {
    velmora::testing::TempDir dir;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        ConfigData root;
        TreeMaker(seed).Fill(root, 0);
        // Makes sure that the generator gave only values with a form; otherwise the checks below
        // would fail for the wrong reason.
        ASSERT_EQ(FindUnwritable(root), nullptr);
        std::string expected = ReadBack(root);

        MemorySink wide(File::kEncodingUtf16);
        ASSERT_TRUE(WriteConfigTree(root, wide));
        // The byte-order mark tells the parser that UTF-16LE follows, so the version line has to
        // be widened too before the sink's bytes are added.
        std::string head = std::string("\xFF\xFE", 2);
        for (char c : std::string("version 1.00\r\n")) head += std::string(1, c) + '\0';
        ConfigParser fromUtf16;
        EXPECT_EQ(Reparse(dir, head + wide.bytes, fromUtf16), expected) << "seed " << seed;

        ConfigParser fromUtf8;
        EXPECT_EQ(Reparse(dir, "version 1.00\r\n" + WriteUtf8(root), fromUtf8), expected) << "seed " << seed;
    }
}

// Floats at the ends of their range and beyond, as values (alone and in an array) and as
// the version: the file reads, saves and reads again to the same floats, bit for bit (a
// value beyond the range is an infinity, special values take the bits of their written
// forms), and a second save writes the bytes of the first.
TEST(ConfigRoundTrip, FloatsAtAndBeyondTheEndsOfTheRangeReadSaveAndReadAgain) {
    velmora::testing::TempDir dir;
    const struct {
        const char* text;
        uint32_t bits;
    } values[] = {
        {"3.5e38", 0x7F800000u},
        {"-3.5e38", 0xFF800000u},
        {"1.e400", 0x7F800000u},
        {"340282356779733661637539395458142568448.0", 0x7F800000u},  // halfway to 2^128
        {"3.4028235e38", 0x7F7FFFFFu},
        {"-3.4028235e+038", 0xFF7FFFFFu},
        {"3.40282356e38", 0x7F7FFFFFu},
        {"1.17549435e-38", 0x00800000u},
        {"1.1754942e-38", 0x007FFFFFu},
        {"1.4e-45", 0x00000001u},
        {"-1.4e-45", 0x80000001u},
        {"1.0e-46", 0x00000000u},
        {"-1.0e-46", 0x80000000u},
        {"-0.0", 0x80000000u},
        {"1.#INF", 0x7F800000u},
        {"-1.#INF", 0xFF800000u},
        {"1.#QNAN", 0x7FE00000u},
        {"-1.#QNAN", 0xFFE00000u},
        {"1.#IND", 0x7FC00000u},
        {"-1.#IND", 0xFFC00000u},
    };
    std::string text = "version 1.0\n", all = "all = ";
    // Each value is used twice, as an entry of its own and as an element of one array, because the
    // writer takes separate paths for the two.
    for (std::size_t i = 0; i < std::size(values); ++i) {
        text += "v" + std::to_string(i) + " = " + values[i].text + ";\n";
        all += (i ? ", " : "") + std::string(values[i].text);
    }
    const std::filesystem::path files[] = {dir / "edges.txt", dir / "saved-1.txt", dir / "saved-2.txt"};
    WriteFile(files[0], text + all + ";\n");
    // Round 0 reads the text above and the later rounds read what the round before saved. The last
    // round only reads, as there is no further file to save to.
    for (std::size_t round = 0; round < std::size(files); ++round) {
        SCOPED_TRACE(files[round].filename().string());
        ConfigParser parser;
        ASSERT_EQ(parser.Parse(WPath(files[round]).c_str()), ConfigParser::RES_OK);
        const ConfigData& root = *parser.GetConfig();
        const ConfigData& array = root(u"all");
        ASSERT_EQ(array.GetKind(), ConfigData::KindFloatArray);
        ASSERT_EQ(array.GetArrayCount(), static_cast<int>(std::size(values)));
        for (std::size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(values[i].text);
            // A positive 1.#IND is written as 1.#QNAN, and reads back as one.
            const uint32_t bits = round > 0 && values[i].bits == 0x7FC00000u ? 0x7FE00000u : values[i].bits;
            const ConfigData& value = root(PString(W("v" + std::to_string(i))));
            ASSERT_EQ(value.GetKind(), ConfigData::KindFloat);
            // Bits are compared because a NaN is not equal to itself and -0.0 equals 0.0, so a
            // comparison of floats would fail for the one and miss the lost sign of the other.
            EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(value)), bits);
            EXPECT_EQ(std::bit_cast<uint32_t>(array.GetFloatArray()[i]), bits);
        }
        if (round + 1 < std::size(files)) ASSERT_TRUE(parser.Save(WPath(files[round + 1]).c_str()));
    }
    EXPECT_EQ(ReadFile(dir / "saved-2.txt"), ReadFile(dir / "saved-1.txt"));

    // The version line is written with two decimals: what is read is written as a number
    // that reads again, the largest floats whole, the smallest as zeros of their sign.
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct {
        const char* text;
        float read, again;
    } versions[] = {
        {"3.4028235e38", kMax, kMax},
        {"-3.4028235e38", -kMax, -kMax},
        {"1.4e-45", std::numeric_limits<float>::denorm_min(), 0.0f},
        {"-1.4e-45", -std::numeric_limits<float>::denorm_min(), -0.0f},
        {"2.5", 2.5f, 2.5f},
    };
    for (const auto& v : versions) {
        SCOPED_TRACE(v.text);
        WriteFile(dir / "version.txt", std::string("version ") + v.text + "\nA = 1;\n");
        ConfigParser first;
        ASSERT_EQ(first.Parse(WPath(dir / "version.txt").c_str()), ConfigParser::RES_OK);
        EXPECT_EQ(std::bit_cast<uint32_t>(first.GetVersion()), std::bit_cast<uint32_t>(v.read));
        ASSERT_TRUE(first.Save(WPath(dir / "version-saved.txt").c_str()));
        ConfigParser again;
        ASSERT_EQ(again.Parse(WPath(dir / "version-saved.txt").c_str()), ConfigParser::RES_OK);
        // Compared as bits again, so that the sign of the zero that -1.4e-45 becomes is checked.
        EXPECT_EQ(std::bit_cast<uint32_t>(again.GetVersion()), std::bit_cast<uint32_t>(v.again));
    }
}

// Floats of every sign and exponent, with mantissas at both ends and between (denormals,
// the largest and smallest normals, infinities and NaNs among them), as values and in an
// array: each is written as a text that reads back (eight digits do not hold every float)
// to a float that is written as the same text.
TEST(ConfigRoundTrip, EveryFloatIsWrittenAsATextThatReadsBackToIt) {
    velmora::testing::TempDir dir;
    std::vector<float> floats;
    // The fixed seed gives the same floats on each run. Two signs, 256 exponents and ten mantissas
    // make 5120 of them.
    std::mt19937 rng(11);
    for (uint32_t sign = 0; sign < 2; ++sign) {
        for (uint32_t exponent = 0; exponent < 256; ++exponent) {
            for (uint32_t mantissa : {0u, 1u, 2u, 0x3FFFFFu, 0x400000u, 0x400001u, 0x7FFFFEu, 0x7FFFFFu,
                                      static_cast<uint32_t>(rng()) & 0x7FFFFFu, static_cast<uint32_t>(rng()) & 0x7FFFFFu})
                floats.push_back(std::bit_cast<float>(sign << 31 | exponent << 23 | mantissa));
        }
    }
    ConfigParser parser;
    // The array is the first child and the single values follow it, which is why the float at i is
    // found at child i + 1 below.
    ConfigData& root = parser.NewConfig(PString(u"floats"));
    root(u"all").SetFloatArray(floats.data(), static_cast<int>(floats.size()));
    for (float f : floats) root.New(u"f") << f;
    ASSERT_TRUE(parser.Save(WPath(dir / "floats.txt").c_str()));

    ConfigParser again;
    ASSERT_EQ(again.Parse(WPath(dir / "floats.txt").c_str()), ConfigParser::RES_OK);
    const ConfigData& read = *again.GetConfig();
    ASSERT_EQ(read.GetChildCount(), static_cast<int>(floats.size()) + 1);
    const ConfigData& array = read[0];
    ASSERT_EQ(array.GetArrayCount(), static_cast<int>(floats.size()));
    for (std::size_t i = 0; i < floats.size(); ++i) {
        const std::string written = N(FloatToText(floats[i]));
        SCOPED_TRACE(written + " from the bits " + std::to_string(std::bit_cast<uint32_t>(floats[i])));
        // Texts are compared and not bits: a float that eight digits do not hold exactly may read
        // back as a neighbour, but one with the same text.
        EXPECT_EQ(N(FloatToText(array.GetFloatArray()[i])), written);
        ASSERT_EQ(read[static_cast<int>(i) + 1].GetKind(), ConfigData::KindFloat);
        EXPECT_EQ(N(FloatToText(static_cast<float>(read[static_cast<int>(i) + 1]))), written);
    }
}

TEST(ConfigRoundTrip, AValueWithoutWrittenFormIsRefusedAtAnyDepth) {
    velmora::testing::TempDir dir;
    auto config = dir / "config.txt";
    const std::string original = "version 1.00\nKey = 1;\n";
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        ConfigData root;
        // The depth runs through 0 to 3, six seeds each. A depth that a tree does not reach puts
        // the value at the root instead.
        TreeMaker(seed, static_cast<int>(seed % 4)).Fill(root, 0);
        std::u16string where;
        const ConfigData* bad = FindUnwritable(root, &where);
        ASSERT_NE(bad, nullptr) << "seed " << seed;
        EXPECT_TRUE(bad->GetName().IsNull());
        EXPECT_FALSE(where.empty());
        MemorySink sink(File::kEncodingUtf8);
        // The sink may already hold what came before the refused node. Saving to a file therefore
        // has to find out before it writes, which the checks of the file below confirm.
        EXPECT_FALSE(WriteConfigTree(root, sink)) << "seed " << seed;

        WriteFile(config, original);
        ConfigParser parser;
        ASSERT_EQ(parser.Parse(WPath(config).c_str()), 0);
        *parser.GetConfig() = root;
        testing::LogCapture log;
        EXPECT_FALSE(parser.Save(WPath(config).c_str())) << "seed " << seed;
        // Ties the message to the path that FindUnwritable gave, and expects it once for each
        // refused save.
        EXPECT_EQ(log.Count("without a name has no written form, at " + N(where)), 1) << log.All();
        EXPECT_EQ(ReadFile(config), original);
    }
    EXPECT_EQ(FileCount(dir.path()), 1) << "no temporary file is left";
}

// Bytes that do not decode are held as lone units from U+DC80 to U+DCFF while the tree is in
// memory: FC becomes U+DCFC and is written as FC again. The last text is valid and shows that real
// characters pass unchanged beside them.
TEST(ConfigRoundTrip, BytesThatAreNotUtf8SurviveAReadAndASave) {
    velmora::testing::TempDir dir;
    auto config = dir / "config.txt";
    // Another program's keys in another encoding, cut sequences, overlong forms, surrogates.
    const std::string foreign[] = {"C:/Programme/K\xFC" "che", "\xC3\x28", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80x",
                                   "\xF4\x90\x80\x80", "ok \xE2\x82\xAC \xF0\x9F\x98\x80"};
    std::string text = "version 1.00\nLauncher\n{\n";
    for (std::size_t i = 0; i < std::size(foreign); ++i) text += "  K" + std::to_string(i) + " = \"" + foreign[i] + "\";\n";
    text += "}\n";
    WriteFile(config, text);
    ConfigParser first;
    ASSERT_EQ(first.Parse(WPath(config).c_str()), 0);
    (*first.GetConfig())(u"Mine") << 1;
    ASSERT_TRUE(first.Save(WPath(config).c_str()));
    ConfigParser again;
    ASSERT_EQ(again.Parse(WPath(config).c_str()), 0);
    const ConfigData& launcher = (*again.GetConfig())(u"Launcher");
    for (std::size_t i = 0; i < std::size(foreign); ++i) {
        const PString& value = launcher(PString(W("K" + std::to_string(i))));
        // Encoded back to bytes for the comparison, as the value in the tree holds units and not
        // the original bytes.
        EXPECT_EQ(EncodeConfigUtf8(value.View()), foreign[i]) << i;
    }
    EXPECT_EQ(static_cast<int>((*again.GetConfig())(u"Mine")), 1);
}

// ---------------------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------------------

// Fails one kind of operation on the temporary file of a save.
class FailingFileSystem : public FileSystem {
public:
    enum What { kWrite, kSync, kRename };
    explicit FailingFileSystem(What what) : what_(what) {}
    int Open(const std::string& path, int flags, unsigned mode) override {
        int fd = FileSystem::Open(path, flags, mode);
        // Remembers the descriptor of the temporary file, told by ".tmp" in its path, so that
        // writes and syncs of other files still go through. A save that named its temporary file
        // differently would escape the write and sync failures.
        if (path.find(".tmp") != std::string::npos) temp_ = fd;
        return fd;
    }
    int64_t WriteAt(int fd, const void* b, std::size_t n, int64_t off) override {
        if (what_ == kWrite && fd == temp_) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystem::WriteAt(fd, b, n, off);
    }
    int Sync(int fd) override { return what_ == kSync && fd == temp_ ? (errno = EIO, -1) : FileSystem::Sync(fd); }
    int Rename(const std::string& from, const std::string& to) override {
        // Fails whatever is renamed, without a look at the path, unlike the two operations above.
        return what_ == kRename ? (errno = EXDEV, -1) : FileSystem::Rename(from, to);
    }

private:
    What what_;
    // Matches neither a real descriptor nor the -1 of a failed open, so nothing fails before a
    // temporary file has been opened.
    int temp_ = -2;
};

TEST(ConfigSave, AFailureAtAnyStepLeavesTheFileAsItWas) {
    velmora::testing::TempDir dir;
    auto config = dir / "config.txt";
    // Large enough that the writer's buffer is written out before the end.
    std::string original = "version 1.00\nApplicationConfig { UserConfig { UserName = ann; } }\n";
    for (int i = 0; i < 3000; ++i) original += "Key" + std::to_string(i) + " = \"some value\";\n";
    WriteFile(config, original);
    for (auto what : {FailingFileSystem::kWrite, FailingFileSystem::kSync, FailingFileSystem::kRename}) {
        // Parsed afresh for each kind of failure, which works only because the file is still the
        // original after the one before.
        ConfigParser parser;
        ASSERT_EQ(parser.Parse(WPath(config).c_str()), 0);
        (*parser.GetConfig())(u"ApplicationConfig")(u"UserConfig")(u"UserName") << PString(u"bob");
        FailingFileSystem failing(what);
        FileSystem* previous = FileSystem::Set(&failing);
        bool saved = parser.Save(WPath(config).c_str());
        // Put back before the checks, and before `failing` goes out of scope at the end of the
        // loop body, so that no pointer to it stays installed.
        FileSystem::Set(previous);
        EXPECT_FALSE(saved) << what;
        EXPECT_EQ(ReadFile(config), original) << what;
        EXPECT_EQ(FileCount(dir.path()), 1) << "the temporary file is removed";
    }
}

TEST(ConfigSave, KeysOfAnotherProgramSurviveParseThenSave) {
    velmora::testing::TempDir dir;
    auto config = dir / "config.txt";
    WriteFile(config, ReadFile(kData / "config_foreign.txt"));
    // Rights of the owner alone, set before the save, so that the last check can tell whether a
    // file that replaces this one takes them over.
    std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    ConfigParser launcher;
    ASSERT_EQ(launcher.Parse(WPath(config).c_str()), 0);
    std::string before = DumpChildren(*launcher.GetConfig());
    ConfigData& online = (*launcher.GetConfig())(u"ApplicationConfig")(u"OnlineConfig");
    online(u"ProxyPort") << 8080;
    ASSERT_TRUE(launcher.Save(WPath(config).c_str()));

    ConfigParser again;
    ASSERT_EQ(again.Parse(WPath(config).c_str()), 0);
    std::string after = DumpChildren(*again.GetConfig());
    std::string expected = before;
    // 18 is the length of 'ProxyPort'=i:3128 with its quotes. The rest of the dump has to be
    // equal, so a lost or changed key anywhere else fails the next check. If the text is not
    // found, replace throws.
    expected.replace(expected.find("'ProxyPort'=i:3128"), 18, "'ProxyPort'=i:8080");
    EXPECT_EQ(after, expected);
    EXPECT_NE(after.find("'Thumbnail'=b:89504E470D0A1A0A"), std::string::npos);
    // The last element is the string -5, which stays a string only because it is saved in quotes.
    EXPECT_NE(after.find("'RecentHomes'=sa:'a.home','b home.home','-5'"), std::string::npos);
    // The file keeps its owner-only rights.
    EXPECT_EQ(std::filesystem::status(config).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// UTF-8 decoded piece by piece gives the text of the whole: every split of bytes that hold
// sequences of each length, sequences cut short, overlong forms, surrogates and stray bytes.
TEST(ConfigUtf8Pieces, EverySplitDecodesAsTheWhole) {
    const std::string cases[] = {
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
        "\xE2\x82x\xF0\x9F\x98\xC3",       // sequences cut short by the next character
        "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80",  // overlong, a surrogate, above U+10FFFF
        "ascii only, longer than eight",
        "\xF0\x9F\x98",                     // cut short by the end
    };
    for (const std::string& bytes : cases) {
        const std::u16string whole = DecodeConfigBytes(bytes);
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        // Includes the splits at 0 and at the full length, where one of the two calls gets no
        // bytes.
        for (std::size_t split = 0; split <= bytes.size(); ++split) {
            SCOPED_TRACE(std::to_string(split));
            // One unit per byte is enough for both calls together, since neither writes more units
            // than it uses bytes.
            std::u16string text(bytes.size(), u'\0');
            std::size_t first = 0, second = 0;
            const std::size_t used = DecodeConfigUtf8(b, split, false, text.data(), &first);
            ASSERT_LE(split - used, 3u);  // only a sequence that may go on waits
            // Starts at the bytes the first call left. In the first case a split after 5 bytes
            // falls inside E2 82 AC: the first call uses 3 bytes and writes 2 units, and this one
            // begins at E2.
            DecodeConfigUtf8(b + used, bytes.size() - used, true, text.data() + first, &second);
            text.resize(first + second);
            EXPECT_EQ(text, whole);
        }
    }
}

}  // namespace
}  // namespace Pyx
