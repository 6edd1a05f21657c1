#include "Pyx/PyxBasis/PyxConfigParser.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxConfigWriter.h"
#include "Pyx/PyxBasis/PyxConfig_testing.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/test-support/RunChild.h"
#include "testing/TempDir.h"

#include <bit>
#include <cstdlib>
#include <malloc.h>
#include <sys/stat.h>
#include "testing/Sanitizers.h"
#if VELMORA_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace Pyx {
namespace {

using testing::DumpChildren;
using testing::LogCapture;
using testing::WPath;

struct ParseCase {
    const char* text;
    int result;
    const char* message;  // the logged error after the file name ("" when none)
    const char* tree;     // the root's children
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class ConfigParseTest : public ::testing::TestWithParam<ParseCase> {
protected:
    velmora::testing::TempDir dir;
};

TEST_P(ConfigParseTest, ResultMessageAndTree) {
    const ParseCase& c = GetParam();
    auto file = dir / "config.txt";
    velmora::testing::WriteFile(file, c.text);
    LogCapture log;
    ConfigParser parser;
    EXPECT_EQ(parser.Parse(WPath(file).c_str()), c.result) << c.text;
    if (*c.message) {
        EXPECT_EQ(log.Count("ERROR: " + file.string() + c.message + "\r\n"), 1) << c.text << "\n" << log.All();
    } else {
        EXPECT_EQ(log.Count("ERROR:"), 0) << log.All();
    }
    ASSERT_NE(parser.GetConfig(), nullptr);
    EXPECT_EQ(DumpChildren(*parser.GetConfig()), c.tree) << c.text;
}

const ParseCase kParseCases[] = {
    {"version 1.0", 3, "(1): Syntax error at end of file.", ""},
    {"version 1\nA = 1;", 3, "(1): Syntax error at INT.", ""},
    {"version 1.0\nA = 1;;", 3, "(2): Syntax error at SC.", ""},
    {"version 1.0\nA(5) { }", 3, "(2): Syntax error at INT.", ""},
    {"version 1.0\nA = 1 B = 2;", 3, "(2): Syntax error at B.", ""},  // a name may be shown
    {"version 1.0\nk = (: 0A);", 3, "(2): Syntax error at RAWASSIGN.", ""},
    {"version 1.0\nA(\"b\" \"c\") { }", 0, "", "'A'=s:'bc'"},
    {"version 1.0\nA { 1; \"x\"; = 2; }", 0, "", "'A'{~=i:1 ~=s:'x' ~=i:2}"},
    {"version 1.0\nA { }\nB = ;", 0, "", "'A' 'B'"},
    {"version 1.0\nk = (1.0, -1.#IND, 2);", 0, "", "'k'=fa:1.0,-1.#IND,2.0"},
    {"version 1.0\nk = : ;\nm = : 00 ff;", 0, "", "'k'=b: 'm'=b:00FF"},
    // Hex and octal numbers beyond an int clamp as wcstol clamps them; a decimal one is the
    // number it stands for, a float (below).
    {"version 1.0\na = 2147483647; b = 08; c = 010; d = 0xFFFFFFFF; e = -7; f = -2147483648; g = 07777777777777;", 0,
     "", "'a'=i:2147483647 'b'=i:0 'c'=i:8 'd'=i:2147483647 'e'=i:-7 'f'=i:-2147483648 'g'=i:2147483647"},
    // A whole number written out reads as the same value with an exponent: beyond an int it is
    // a float, beyond a float the infinity of its sign, alone and in an array (which becomes
    // an array of floats).
    {"version 1.0\na = 2147483648; b = 2.147483648e9; c = -2147483649; d = -2.147483649e9;\n"
     "e = 340000000000000000000000000000000000000; f = 3.4e38; g = 1000000000000000000000000000000000000000; "
     "h = 1.0e39; i = -1000000000000000000000000000000000000000;\n"
     "p = 340000000000000000000000000000000000000, 0, 0; q = 3.4e38, 0, 0; r = 0, 1000000000000000000000000000000000000000;",
     0, "",
     "'a'=f:2.1474836e+009 'b'=f:2.1474836e+009 'c'=f:-2.1474836e+009 'd'=f:-2.1474836e+009 'e'=f:3.4e+038 "
     "'f'=f:3.4e+038 'g'=f:1.#INF 'h'=f:1.#INF 'i'=f:-1.#INF 'p'=fa:3.4e+038,0.0,0.0 'q'=fa:3.4e+038,0.0,0.0 "
     "'r'=fa:0.0,1.#INF"},
    {"version 1.0\n\"\" = \"\";", 0, "", "''=s:''"},
    // Numbers at and beyond the ends of the float range: a value beyond it is the infinity of
    // its sign (written back as 1.#INF); a version line holds no infinity, so a version beyond
    // it is refused with its line. The largest float's text reads as that float.
    {"version 3.5e38\nA = 1;", 3, "(1): The version number is beyond the range of a float.", ""},
    {"// settings\nversion -1.0e39\nA = 1;", 3, "(2): The version number is beyond the range of a float.", ""},
    {"version 1.e400\nA = 1;", 3, "(1): The version number is beyond the range of a float.", ""},
    {"version 3.4028235e38\nA = 1;", 0, "", "'A'=i:1"},
    {"version 1.0\na = 3.5e38; b = -3.5e38; c = 1.e400; d = 3.4028235e38; e = -3.4028235e+038;\n"
     "f = 1.4e-45; g = 1.0e-46; h = 3.5e38, -3.5e38, 1.17549435e-38;",
     0, "",
     "'a'=f:1.#INF 'b'=f:-1.#INF 'c'=f:1.#INF 'd'=f:3.4028235e+038 'e'=f:-3.4028235e+038 'f'=f:1.4012985e-045 "
     "'g'=f:0.0 'h'=fa:1.#INF,-1.#INF,1.1754944e-038"},

    {"version 1.0\na = 1, 2.5, x; b = 1, x, 2.5; c = 2.5, 1, x; d = (7); e = (1, 2);", 0, "",
     "'a'=fa:1.0,2.5,0.0 'b'=sa:'1','x','2.500000' 'c'=fa:2.5,1.0,0.0 'd'=ia:7 'e'=ia:1,2"},
    {"version 1.0\nKey = abc x;\nQ = \"a b\" c;", 0, "", "'Key'=s:'abcx' 'Q'=s:'a bc'"},
    {"VERSION 2.50\nf = 1.5; g = -1.#INF;", 0, "", "'f'=f:1.5 'g'=f:-1.#INF"},
    // The last line a comment without line end.
    {"version 1.0\nk = 5; // c", 0, "", "'k'=i:5"},
    {"version 1.0\nk = 5;\n# c", 0, "", "'k'=i:5"},
    {"version 1.0\nk = 5;\n// c d", 0, "", "'k'=i:5"},
    // Scanner errors: reported with the scanner's line; complete entries before one stay.
    {"version 1.0\nA = 1;\n\\x;", 3, "(3): Unknown character.", "'A'=i:1"},
    {"version 1.0\nA = : 0G;", 3, "(2): Syntax error.", ""},
    {"\xEF\xBB\xBFversion 1.0\nA = 1;", 3, "(1): Unknown character.", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConfigParseTest, ::testing::ValuesIn(kParseCases));

class ConfigParserTest : public ::testing::Test {
protected:
    std::u16string Write(const std::string& name, const std::string& bytes) {
        velmora::testing::WriteFile(dir / name, bytes);
        return WPath(dir / name);
    }
    velmora::testing::TempDir dir;
};

TEST_F(ConfigParserTest, AFileWithoutTextOrWithoutAccess) {
    ConfigParser parser;
    EXPECT_EQ(parser.Parse(WPath(dir / "missing.txt").c_str()), ConfigParser::RES_FILE_OPEN_ERROR);
    EXPECT_EQ(parser.Parse(nullptr), ConfigParser::RES_FILE_OPEN_ERROR);
    EXPECT_EQ(parser.GetConfig(), nullptr);
    EXPECT_EQ(parser.Parse(Write("empty.txt", "").c_str()), ConfigParser::RES_FILE_FORMAT_ERROR);
    EXPECT_EQ(parser.Parse(Write("bom.txt", "\xFF\xFE").c_str()), ConfigParser::RES_FILE_FORMAT_ERROR);
    EXPECT_EQ(parser.Save(WPath(dir / "out.txt").c_str()), false);  // no tree yet
    EXPECT_EQ(std::u16string(ConfigParser::results[ConfigParser::RES_FILE_FORMAT_ERROR - 1].message),
              u"Unexpected file format");
}

// A float value, alone or in an array, is the float nearest the double its decimal text
// stands for (as strtod reads it): short decimals, ones of 15 digits and more, and ones
// whose double lies next to a halfway point between two floats.
TEST_F(ConfigParserTest, FloatsAreTheNearestFloatOfTheDoubleTheirTextStandsFor) {
    const char* const texts[] = {"0.1", "0.3", "123.5", "-2.25", "+1.5", "-0.0", "0.0", "007.25",
                                 "0.000000000000001", "0.0000000000000001", "999999999999999.9", "99999999999999.99",
                                 "123456789012345.6", "16777217.0", "16777219.0", "8388608.5", "8388609.5",
                                 "4194304.25", "4194304.75", "2097152.125", "2097152.375", "-1048576.0625", "1.00000005960464477539",
                                 "1.0000000596046448", "1.000000059604645", "0.30000001192092896",
                                 "340282356779733661637539395458142568448.0", "1.4e-45", "3.4028235e38"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const float expected = DoubleToFloat(std::strtod(text, nullptr));
        ConfigParser parser;
        const std::string config = std::string("version 1.0\nk = ") + text + ";\na = " + text + ", 2.5;\n";
        ASSERT_EQ(parser.Parse(Write("floats.txt", config).c_str()), ConfigParser::RES_OK);
        const ConfigData& root = *parser.GetConfig();
        ASSERT_EQ(root(PString(u"k")).GetKind(), ConfigData::KindFloat);
        EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(root(PString(u"k")))), std::bit_cast<uint32_t>(expected));
        const ConfigData& array = root(PString(u"a"));
        ASSERT_EQ(array.GetKind(), ConfigData::KindFloatArray);
        EXPECT_EQ(std::bit_cast<uint32_t>(array.GetFloatArray()[0]), std::bit_cast<uint32_t>(expected));
    }
}

// A file refused for what it holds (a version beyond a float, a bound passed) is told once,
// with the line that holds it, and nothing claims the file ended early; the version read
// before stays.
TEST_F(ConfigParserTest, ARefusedFileIsToldOnceWithItsLine) {
    const struct {
        const char* text;
        ConfigParser::Limits limits;
        const char* told;
    } cases[] = {
        {"version 3.5e38\nA = 1;\nB = 2;\n", {}, "(1): The version number is beyond the range of a float."},
        {"version 2.0\nA = 1;\nB = 2;\n\nC = 3; D = 4;\n", {.maxEntries = 2}, "(5): The file holds more entries than a file may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigParser parser;
        ASSERT_EQ(parser.Parse(Write("good.txt", "version 1.5\nA = 1;\n").c_str()), ConfigParser::RES_OK);
        parser.SetLimits(c.limits);
        LogCapture log;
        EXPECT_EQ(parser.Parse(Write("refused.txt", c.text).c_str()), ConfigParser::RES_FILE_FORMAT_ERROR);
        EXPECT_EQ(log.Count("ERROR: " + (dir / "refused.txt").string() + c.told), 1) << log.All();
        EXPECT_EQ(log.Count("ERROR:"), 1) << log.All();
        EXPECT_EQ(parser.GetConfig()->GetChildCount(), 0);
        EXPECT_EQ(parser.GetVersion(), c.limits.maxEntries ? 2.0f : 1.5f);
    }
}

TEST_F(ConfigParserTest, ASyntaxErrorGivesUpOnceAndNeverLogsAValue) {
    LogCapture log;
    ConfigParser parser;
    EXPECT_EQ(parser.Parse(Write("c.txt", "version 1.0\nA = 1;\nPassword = hunter2, s3cr3t x;\nB = 2;").c_str()), 3);
    EXPECT_EQ(log.Count("Syntax error at STRING."), 1) << log.All();
    EXPECT_EQ(log.Count("Giving up.  Parser is hopelessly lost..."), 1);
    EXPECT_GE(log.Count("Token Destructor called with"), 1);
    for (const char* secret : {"hunter2", "s3cr3t", ">>x<<"}) EXPECT_EQ(log.Count(secret), 0) << secret;
    EXPECT_EQ(parser.GetConfig()->GetChildCount(), 0);
}

// A parser given its own limit (home files are larger than configuration files) reads up
// to that limit and refuses beyond it; UTF-16 text with binary values reads back whole.
TEST_F(ConfigParserTest, ALimitOfItsOwnAndUtf16TextReadInPlace) {
    LogCapture log;
    std::string text = "\xFF\xFE";
    for (char c : std::string("version 1.0\r\nA = : 0A1b ff\r\n 00;\r\n")) text += std::string{c, '\0'};
    std::u16string path = Write("home.txt", text);
    for (auto [limit, result] : {std::pair{std::size_t{20}, 3}, std::pair{text.size(), 0}}) {
        ConfigParser parser;
        parser.SetMaxFileBytes(limit);
        EXPECT_EQ(parser.Parse(path.c_str()), result) << limit;
        if (result == 0) {
            const ConfigData& a = (*parser.GetConfig())(PString(u"A"));
            ASSERT_EQ(a.GetKind(), ConfigData::KindBinary);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.GetBinary()), a.GetArrayCount()), std::string("\x0A\x1B\xFF\x00", 4));
        }
    }
    EXPECT_EQ(log.Count("at most 20)"), 1) << log.All();
    ConfigParser parser;
    EXPECT_EQ(parser.Parse(Write("hex.txt", "version 1.0\nA = : 0A1;").c_str()), 3);  // a lone digit
}

// A parse's binary values share one block that outlives the parser, so a home's objects
// keep their saved data without copies; a large file's block is mapped on its own.
TEST_F(ConfigParserTest, BinaryValuesShareOneBlockThatOutlivesTheParser) {
    for (std::size_t padding : {std::size_t{0}, std::size_t{50'000}}) {
        std::string text = "version 1.0\nA = : 0A1B;\n";
        for (std::size_t i = 0; i < padding; ++i) text += "// " + std::string(97, 'x') + "\n";  // 5 MB in all
        text += "B = : FF 00 01;\nC = : ;\n";
        std::u16string path = Write("bin.txt", text);
        Pyx::Bytes a, b;
        {
            ConfigParser parser;
            parser.SetMaxFileBytes(text.size());
            ASSERT_EQ(parser.Parse(path.c_str()), 0) << padding;
            const ConfigData& root = *parser.GetConfig();
            a = root(PString(u"A")).GetBytes();
            b = root(PString(u"B")).GetBytes();
            EXPECT_EQ(root(PString(u"C")).GetKind(), ConfigData::KindBinary);
            EXPECT_EQ(root(PString(u"C")).GetArrayCount(), 0);
            EXPECT_NE(root(PString(u"C")).GetBinary(), nullptr);
            ConfigData copy(root);
            EXPECT_EQ(copy(PString(u"B")).GetBinary(), b.data());  // a copy of the tree shares them too
        }
        EXPECT_EQ(a.View(), std::string_view("\x0A\x1B", 2)) << padding;
        EXPECT_EQ(b.View(), std::string_view("\xFF\x00\x01", 3)) << padding;
        EXPECT_EQ(b.data(), a.data() + 2) << padding;
    }
}

// A parse reads the file a window at a time (a file of several megabytes is not held whole
// beside its tree); what it still holds when the window moves on (a section's name from
// the file's start, the texts of an array that is being read) keeps its text. Both
// encodings.
TEST_F(ConfigParserTest, TextsStillHeldWhenTheScannedTextIsGivenBackReadWhole) {
    // An array of texts of about 2.5 million characters, between entries of the same section.
    constexpr int kItems = 12000;
    std::string text = "version 1.0\nOuter\n{\n  first = \"alpha\";\n  Names = ";
    for (int i = 0; i < kItems; ++i) text += (i ? ", \"item " : "\"item ") + std::to_string(i) + std::string(200, 'z') + "\"";
    text += ";\n  last = 7;\n}\n";
    std::string wide = "\xFF\xFE";
    for (char c : text) wide += std::string{c, '\0'};
    for (const std::string* bytes : {&text, &wide}) {
        SCOPED_TRACE(bytes == &text ? "UTF-8" : "UTF-16");
        ConfigParser parser;
        ASSERT_EQ(parser.Parse(Write("large.txt", *bytes).c_str()), 0);
        const ConfigData& outer = (*parser.GetConfig())(PString(u"Outer"));
        ASSERT_EQ(outer.GetChildCount(), 3);
        EXPECT_EQ(static_cast<const PString&>(outer(PString(u"first"))).View(), u"alpha");
        EXPECT_EQ(static_cast<int>(outer(PString(u"last"))), 7);
        const ConfigData& names = outer(PString(u"Names"));
        ASSERT_EQ(names.GetArrayCount(), kItems);
        const std::u16string tail(200, u'z');
        for (int i : {0, 1, kItems / 2, kItems - 1}) {
            const std::string digits = std::to_string(i);
            EXPECT_EQ(names.GetPStringArray()[i].View(), u"item " + std::u16string(digits.begin(), digits.end()) + tail) << i;
        }
    }
}

TEST_F(ConfigParserTest, AHugeTokenIsAParseFailureNotAnExit) {
    LogCapture log;
    ConfigParser parser;
    std::u16string path = Write("long.txt", "version 1.0\nA = \"" + std::string(20000, 'x') + "\";");
    EXPECT_EQ(parser.Parse(path.c_str()), 3);
    EXPECT_EQ(log.Count("(2): Token too long."), 1);
}

// Sections nested `depth` deep around one value.
std::string Nested(int depth) {
    std::string text = "version 1.0\n";
    for (int i = 0; i < depth; ++i) text += "a{";
    text += "x=1;";
    for (int i = 0; i < depth; ++i) text += "}";
    return text;
}

TEST_F(ConfigParserTest, TooDeepANestingOverflowsTheStackAndFails) {
    const std::string text = Nested(300);
    LogCapture log;
    ConfigParser parser;
    EXPECT_EQ(parser.Parse(Write("deep.txt", text).c_str()), 3);
    EXPECT_EQ(log.Count("Giving up.  Parser stack overflow."), 1);
    EXPECT_EQ(parser.GetConfig()->GetChildCount(), 0);
}

// Bytes the process holds on the heap now (the sanitizer's count under AddressSanitizer).
std::size_t HeapBytesInUse() {
#if VELMORA_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// `count` tiny entries in a section, every third a text of its own (so the texts are
// interned one by one), the others numbers and a short array.
std::string TinyEntries(int count) {
    std::string text = "version 1.0\nA {\n";
    for (int i = 0; i < count; ++i)
        text += i % 3 == 0 ? "t" + std::to_string(i) + ";\n" : i % 3 == 1 ? "1;\n" : "2,3;\n";
    return text + "}\n";
}

// Bytes of the text cache's bucket table. It is shared by the whole process and never
// shrinks, so its growth is not memory the tree keeps; whether a parse makes it grow depends
// on the texts interned before.
std::size_t TextBucketBytes() {
    PString::InitCache();
    return std::size_t{PString::Cache()->BucketCount()} * sizeof(PStringCache::Bucket);
}

// Many tiny entries cost the tree many times the file's size. The parser's account of
// what a parse holds is never below the real memory the tree keeps, and a bounded parse
// stops at the first bound it passes, long before the end of such a file, and keeps
// nothing of it; a file within the bounds reads as it would without them.
TEST_F(ConfigParserTest, BoundsOnEntriesNestingAndMemoryStopTheParseWhenPassed) {
    const int kEntries = 60000;
    const std::string tiny = TinyEntries(kEntries);
    const std::u16string path = Write("tiny.txt", tiny);
    {
        const std::size_t bucketsBefore = TextBucketBytes(), before = HeapBytesInUse();
        ConfigParser parser;
        ASSERT_EQ(parser.Parse(path.c_str()), 0);
        const std::size_t held = HeapBytesInUse() - before - (TextBucketBytes() - bucketsBefore);
        EXPECT_EQ((*parser.GetConfig())(PString(u"A")).GetChildCount(), kEntries);
        EXPECT_GT(held, 7 * tiny.size()) << "the fixture no longer shows the cost of tiny entries";
        EXPECT_GE(parser.GetAccountedBytes(), held);
    }

    const std::string deep = Nested(20);
    std::string array = "version 1.0\nA = 0";
    for (int i = 0; i < 5000; ++i) array += ",1";
    array += ";\n";
    std::string texts = "version 1.0\n";
    for (int i = 0; i < 5000; ++i) texts += "v = \"text " + std::to_string(i) + "\";\n";
    std::string joined = "version 1.0\nS = \"" + std::string(400, 'x') + "\"";
    for (int i = 0; i < 5; ++i) joined += " \"" + std::string(400, 'y') + "\"";
    joined += ";\n";
    std::string binary = "version 1.0\nB = : " + std::string(2002, 'A') + ";\n";
    const struct {
        const char* name;
        std::string text;
        ConfigParser::Limits limits;
        const char* message;
    } cases[] = {
        {"memory", tiny, {0, 0, 4, 64 << 10}, "its entries take more memory than a file of its size may"},
        {"entries", tiny, {1000, 0, 0, 0}, "more entries than a file may hold"},
        {"array elements are entries", array, {1000, 0, 0, 0}, "more entries than a file may hold"},
        {"nesting", deep, {0, 16, 0, 0}, "sections nested deeper than a file may"},
        {"different texts", texts, {0, 0, 0, 0, 1000, 0}, "more different texts than a file may"},
        {"a text value of joined parts", joined, {0, 0, 0, 0, 0, 4000}, "a value larger than a file may hold"},
        {"a binary value", binary, {0, 0, 0, 0, 0, 1000}, "a value larger than a file may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::u16string file = Write("bounded.txt", c.text);
        ConfigParser parser;
        parser.SetLimits(c.limits);
        ASSERT_EQ(parser.Parse(file.c_str()), ConfigParser::RES_FILE_FORMAT_ERROR);
        EXPECT_EQ(log.Count(c.message), 1) << log.All();
        EXPECT_EQ(parser.GetConfig()->GetChildCount(), 0);
        if (c.limits.memoryPerFileByte != 0) {
            EXPECT_LT(parser.GetAccountedBytes(), c.limits.memoryPerFileByte * c.text.size() + c.limits.memoryAllowance + 4096);
        }
        // The refusal came early: the logged line lies in the first part of the file.
        const std::string all = log.All();
        const std::size_t open = all.find("bounded.txt(");
        ASSERT_NE(open, std::string::npos) << all;
        const int line = std::atoi(all.c_str() + open + 12);
        if (c.text.size() == tiny.size()) {
            EXPECT_LT(line, kEntries / 2) << all;
        }
    }
    // Within the bounds nothing changes.
    ConfigParser parser;
    parser.SetLimits({kEntries * 2, 4, 64, 0, kEntries, 1 << 20});
    ASSERT_EQ(parser.Parse(path.c_str()), 0);
    EXPECT_EQ((*parser.GetConfig())(PString(u"A")).GetChildCount(), kEntries);
    for (const std::string* text : {&texts, &joined, &binary}) {
        const std::u16string file = Write("within.txt", *text);
        parser.SetLimits({0, 0, 0, 0, 5100, 8000});
        EXPECT_EQ(parser.Parse(file.c_str()), 0) << text->substr(0, 40);
    }
}

// The bounds a home file sets on what it may hold: entries, nesting, tree memory per byte of
// the file plus an allowance, different texts, one value's size.
const ConfigParser::Limits kHomeLimits = {1'000'000, 16, 3, std::size_t{1} << 20, 250'000, std::size_t{16} << 20};

// A file's UTF-16 bytes (byte-order mark first) as UTF-8.
std::string AsUtf8(const std::string& wide) { return EncodeConfigUtf8(DecodeConfigBytes(wide)); }

// A home of a hundred thousand plain objects (each its id, component number and position),
// as the program saves it (UTF-16) and as UTF-8, reads whole within the bounds a home file
// sets: the tree takes less than they allow in either encoding.
TEST_F(ConfigParserTest, AHomeOfAHundredThousandPlainObjectsIsWithinTheHomeBoundsInEitherEncoding) {
    constexpr int kObjects = 100'000;
    ConfigParser writer;
    ConfigData& home = writer.NewConfig(PString(u"home")).New(PString(u"Home"));
    home.New(PString(u"Format")) << 1;
    const PString object(u"Object"), id(u"ID"), asset(u"Asset"), position(u"Position");
    for (int i = 0; i < kObjects; ++i) {
        ConfigData& node = home.New(object);
        node.New(id) << PString(W("Obj-" + std::to_string(i)).c_str());
        node.New(asset) << 1000 + i;
        const float at[3] = {0.5f * static_cast<float>(i), -2.25f, 1.0f};
        node.New(position).SetFloatArray(at, 3);
    }
    const std::u16string widePath = WPath(dir / "plain16.home");
    ASSERT_TRUE(writer.Save(widePath.c_str()));
    const std::string wide = velmora::testing::ReadFile(dir / "plain16.home");
    const std::u16string narrowPath = Write("plain8.home", AsUtf8(wide));
    for (const std::u16string* path : {&widePath, &narrowPath}) {
        SCOPED_TRACE(path == &widePath ? "UTF-16" : "UTF-8");
        LogCapture log;
        ConfigParser parser;
        parser.SetMaxFileBytes(std::size_t{128} << 20);
        parser.SetLimits(kHomeLimits);
        ASSERT_EQ(parser.Parse(path->c_str()), ConfigParser::RES_OK) << log.All();
        EXPECT_EQ(parser.GetRefusal(), ConfigParser::Refusal::None);
        const ConfigData& read = (*parser.GetConfig())(PString(u"Home"));
        ASSERT_EQ(read.GetChildCount(), kObjects + 1);
        EXPECT_EQ(static_cast<const PString&>(read[kObjects](id)).View(), u"Obj-99999");
        EXPECT_EQ(read[kObjects](position).GetFloatArray()[0], 0.5f * (kObjects - 1));
    }
}

// Sections handed to a sink as the parse reads them: only those of the sink's name directly
// inside a top-level section go, in the order of the file, each with its top-level
// section's index among the root's children; the tree keeps everything else as a parse
// without a sink builds it, and the bounds count the same.
TEST_F(ConfigParserTest, SectionsOfTheSinksNameInsideTopLevelSectionsGoToTheSink) {
    const std::u16string path = Write("sink.home",
        "version 1.00\n"
        "Object { ID = top; }\n"                                        // 0: at the top, kept
        "Count = 2;\n"                                                  // 1
        "Home { Format = 1; Object { ID = a; Object { ID = inner; } }\n"  // 2: inner goes with a
        "  Land { Object { ID = deep; } }\n"                            // too deep, kept
        "  Object (Base) { ID = \"b\" \"c\"; Flags = 1, 2; } }\n"
        "Room { Object { ID = r; } }\n");                               // 3
    struct Met {
        int top;
        std::u16string id;
        int children;
    };
    std::vector<Met> met;
    ConfigParser sunk;
    sunk.SetLimits(kHomeLimits);
    sunk.SetSectionSink(u"Object", [&](const ConfigData& section, int top) {
        met.push_back({top, std::u16string(static_cast<const PString&>(section(PString(u"ID"))).View()),
                       section.GetChildCount()});
    });
    ASSERT_EQ(sunk.Parse(path.c_str()), ConfigParser::RES_OK);
    ASSERT_EQ(met.size(), 3u);
    EXPECT_EQ(met[0].top, 2);
    EXPECT_EQ(met[0].id, u"a");
    EXPECT_EQ(met[0].children, 2);
    EXPECT_EQ(met[1].top, 2);
    EXPECT_EQ(met[1].id, u"bc");
    EXPECT_EQ(met[2].top, 3);
    EXPECT_EQ(met[2].id, u"r");

    ConfigParser whole;
    whole.SetLimits(kHomeLimits);
    ASSERT_EQ(whole.Parse(path.c_str()), ConfigParser::RES_OK);
    const ConfigData& root = *sunk.GetConfig();
    ASSERT_EQ(root.GetChildCount(), 4);
    EXPECT_EQ(root[0].GetName().View(), u"Object");
    EXPECT_EQ(root[2].GetChildCount(), 2);  // Format and Land
    EXPECT_EQ(root[2](PString(u"Land"))(PString(u"Object")).GetChildCount(), 1);
    EXPECT_EQ(root[3].GetChildCount(), 0);
    EXPECT_EQ((*whole.GetConfig())[2].GetChildCount(), 4);
    EXPECT_EQ(sunk.GetAccountedBytes(), whole.GetAccountedBytes());
}

// Files that would cost the tree far more than their size, under the bounds a home file
// sets, in either encoding: each is refused for the bound it passes, and the refusal tells
// which in words.
TEST_F(ConfigParserTest, HostileHomesAreRefusedForTheBoundTheyPass) {
    const std::string deep = Nested(20);
    std::string value = "version 1.0\nB = ";  // a text joined from quoted parts
    for (int i = 0; i < 850; ++i) value += "\"" + std::string(10'000, 'x') + "\"\n";
    value += ";\n";
    const struct {
        const char* name;
        std::string text;
        ConfigParser::Refusal refusal;
        const char* words;
    } cases[] = {
        {"tiny entries", TinyEntries(300'000), ConfigParser::Refusal::Memory,
         "its entries take more memory than a file of its size may"},
        {"deep sections", deep, ConfigParser::Refusal::Nesting, "sections nested deeper than a file may"},
        {"one long text", value, ConfigParser::Refusal::ValueSize, "a value larger than a file may hold"},
    };
    for (const auto& c : cases) {
        std::string wide = "\xFF\xFE";
        for (char ch : c.text) wide += std::string{ch, '\0'};
        for (const std::string* bytes : {&c.text, static_cast<const std::string*>(&wide)}) {
            SCOPED_TRACE(std::string(c.name) + (bytes == &wide ? ", UTF-16" : ", UTF-8"));
            LogCapture log;
            ConfigParser parser;
            parser.SetMaxFileBytes(std::size_t{128} << 20);
            parser.SetLimits(kHomeLimits);
            ASSERT_EQ(parser.Parse(Write("hostile.home", *bytes).c_str()), ConfigParser::RES_FILE_FORMAT_ERROR);
            EXPECT_EQ(parser.GetRefusal(), c.refusal);
            EXPECT_TRUE(parser.RefusedByLimits());
            EXPECT_EQ(N(ConfigParser::RefusalText(parser.GetRefusal())), c.words);
            EXPECT_EQ(log.Count(c.words), 1) << log.All();
            EXPECT_EQ(parser.GetConfig()->GetChildCount(), 0);
        }
    }
    ConfigParser parser;
    parser.SetMaxFileBytes(10);
    EXPECT_EQ(parser.Parse(Write("long.home", deep).c_str()), ConfigParser::RES_FILE_FORMAT_ERROR);
    EXPECT_EQ(parser.GetRefusal(), ConfigParser::Refusal::FileSize);
    EXPECT_EQ(parser.Parse(Write("short.home", "version 1.0\nA = 1;\n").c_str()), ConfigParser::RES_FILE_FORMAT_ERROR);
    parser.SetMaxFileBytes(100);
    EXPECT_EQ(parser.Parse(Write("short.home", "version 1.0\nA = 1;\n").c_str()), ConfigParser::RES_OK);
    EXPECT_EQ(parser.GetRefusal(), ConfigParser::Refusal::None);
}

// The file is read a window at a time: the same content in UTF-8 and in UTF-16 gives the
// same tree, whatever falls on the edges of the pieces read (characters of two to four
// bytes, bytes that are not UTF-8, texts joined from pieces, values over many lines).
TEST_F(ConfigParserTest, ALargeFileReadInPiecesGivesTheTreeOfItsWholeText) {
    std::string text = "version 1.0\nTop\n{\n";
    const char* const kPieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82", "plain"};
    for (int i = 0; text.size() < 3'000'000; ++i) {
        std::string name = "k" + std::to_string(i % 5000);
        std::string value;
        for (int k = 0; k < 1 + i % 13; ++k) value += kPieces[(i + k) % 6];
        text += "  " + name + " = " + value + " \"q " + std::to_string(i) + "\" // note\n   \"more\";\n";
        if (i % 97 == 0) text += "  B" + std::to_string(i) + " = : " + std::string(2 * (i % 300), 'A') + "\n 0F;\n";
    }
    text += "}\n";
    const std::u16string whole = DecodeConfigBytes(text);
    std::string wide = "\xFF\xFE";
    for (char16_t c : whole) wide += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    std::string dumps[2];
    int k = 0;
    for (const std::string* bytes : {&text, &wide}) {
        ConfigParser parser;
        ASSERT_EQ(parser.Parse(Write("pieces.txt", *bytes).c_str()), ConfigParser::RES_OK);
        dumps[k++] = DumpChildren(*parser.GetConfig());
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    EXPECT_NE(dumps[0].find("'k1'=s:'\xE2\x82\xAC\xF0\x9F\x98\x80q 1more'"), std::string::npos) << dumps[0].substr(0, 300);
}

// A block file whose damage lies far into it fails while the text before it is already
// being parsed: the parse fails cleanly (nothing of the file is kept, nothing leaks).
TEST_F(ConfigParserTest, DamageFarIntoABlockFileFailsTheParseCleanly) {
    std::string text = "version 1.0\nA\n{\n";
    for (int i = 0; text.size() < 1'500'000; ++i) text += "  k" + std::to_string(i) + " = \"v " + std::to_string(i * 7) + "\";\n";
    text += "}\n";
    const std::filesystem::path file = dir / "packed.txt";
    {
        File out;
        out.SetBlockType(File::kBlockZip);
        ASSERT_EQ(out.Open(WPath(file).c_str(), File::kWriteCompressed | File::kCreate), 0);
        out.Write(text.data(), 1, text.size());
        ASSERT_EQ(out.Close(), 0);
    }
    std::string bytes = velmora::testing::ReadFile(file);
    // The blocks follow the 12-byte header, each its 16-bit length and payload: the
    // fortieth (about 1.3 MB into the text) gets a length beyond the file.
    std::size_t at = 12;
    for (int block = 0; block < 40; ++block) {
        ASSERT_LT(at + 2, bytes.size());
        at += 2 + ((static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8)) & 0x7FFF);
    }
    bytes[at] = '\xFF';
    bytes[at + 1] = '\x7F';
    velmora::testing::WriteFile(file, bytes);
    LogCapture log;
    ConfigParser parser;
    EXPECT_EQ(parser.Parse(WPath(file).c_str()), ConfigParser::RES_FILE_FORMAT_ERROR);
    EXPECT_EQ(parser.GetConfig()->GetChildCount(), 0);
    EXPECT_EQ(parser.GetRefusal(), ConfigParser::Refusal::None);
    EXPECT_EQ(log.Count("ERROR: " + file.string() + ": "), 1) << log.All();
}

TEST_F(ConfigParserTest, ReadsBlockFilesAndMountedSources) {
    const std::string text = "version 1.0\nUserConfig\n{\n  Name = \"A B\";\n  Size = 1,2,3;\n}\n";
    for (int type : {File::kBlockBytePair, File::kBlockZip}) {
        std::u16string path = WPath(dir / "packed.txt");
        File out;
        out.SetBlockType(type);
        ASSERT_EQ(out.Open(path.c_str(), File::kWriteCompressed | File::kCreate), 0);
        out.Write(text.data(), 1, text.size());
        ASSERT_EQ(out.Close(), 0);
        EXPECT_EQ(velmora::testing::ReadFile(dir / "packed.txt").substr(0, 4), type == File::kBlockZip ? "ZFIL" : "CFIL");
        ConfigParser parser;
        ASSERT_EQ(parser.Parse(path.c_str()), 0) << type;
        EXPECT_EQ(DumpChildren(*parser.GetConfig()), "'UserConfig'{'Name'=s:'A B' 'Size'=ia:1,2,3}");
    }

    Write("db/Slides.txt", text);
    PString database(u"SlidesDatabase");
    File::Mount(database, WPath(dir / "db"));
    ConfigParser parser;
    EXPECT_EQ(parser.Parse(database, u"Slides.txt"), 0);
    File::Unmount(database);
    EXPECT_EQ(parser.Parse(database, u"Slides.txt"), ConfigParser::RES_FILE_OPEN_ERROR);
}

// ---------------------------------------------------------------------------------------
// Damaged and hostile files, each read by a child process under a memory limit
// ---------------------------------------------------------------------------------------

std::string BlockHeader(const char* magic, uint32_t claimed) {
    std::string h(magic, 4);
    for (uint32_t v : {257u, claimed})
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(v >> (8 * i)));
    return h;
}

struct DamagedCase {
    const char* what;
    void (*make)(const std::filesystem::path& file);
    const char* output;  // lines the child prints, in order
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.what; }

// 32 KB of blocks that claim far more than they hold.
void HugeClaim(const std::filesystem::path& file, const char* magic, uint32_t claimed) {
    std::string bytes = BlockHeader(magic, claimed);
    while (bytes.size() < 32768) bytes += std::string("\xF0\x7F", 2) + std::string(32752, 'x');
    bytes.resize(32768);
    velmora::testing::WriteFile(file, bytes);
}

const DamagedCase kDamagedCases[] = {
    {"a byte-pair block file whose header claims 4 GB",
     [](const std::filesystem::path& f) { HugeClaim(f, "CFIL", 0xFFFFFFFFu); },
     "the header claims 4294967295 bytes, more than the file can hold!\nresult=2\nopen=1\n"},
    {"a ZIP block file whose header claims 4 GB",
     [](const std::filesystem::path& f) { HugeClaim(f, "ZFIL", 0xFFFFFFFFu); },
     "the header claims 4294967295 bytes, more than the file can hold!\nresult=2\nopen=1\n"},
    {"a block file claiming 300 MB, which its length could hold",
     [](const std::filesystem::path& f) { HugeClaim(f, "CFIL", 300u << 20); },
     "the file is too large (314572800 bytes, at most 16777216)\nresult=3\nopen=0\nread error\n"},
    {"a plain file of 17 MB",
     [](const std::filesystem::path& f) {
         velmora::testing::WriteFile(f, "version 1.00\n");
         std::filesystem::resize_file(f, 17u << 20);
     },
     "the file is too large (17825792 bytes, at most 16777216)\nresult=3\nopen=0\n"},
    {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
     "not a regular file\nresult=2\n"},
    {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
     "not a regular file\nresult=2\n"},
};

class DamagedInputTest : public ::testing::TestWithParam<DamagedCase> {};

// What is on disk at a path: kind and bytes.
std::string OnDisk(const std::filesystem::path& p) {
    auto status = std::filesystem::symlink_status(p);
    if (std::filesystem::is_regular_file(status)) return "file:" + velmora::testing::ReadFile(p);
    return "kind:" + std::to_string(static_cast<int>(status.type()));
}

TEST_P(DamagedInputTest, AClearErrorAndNothingChanged) {
    velmora::testing::TempDir dir;
    auto file = dir / "config.txt";
    GetParam().make(file);
    std::string before = OnDisk(file);
    // Under the sanitizer the child cannot limit its address space; its allocator refuses
    // (and ends the child on) any single allocation above 256 MB instead.
    const char* asan = std::getenv("ASAN_OPTIONS");
    velmora::testing::ScopedEnv options("ASAN_OPTIONS",
                                        std::string(asan ? asan : "") + ":max_allocation_size_mb=256:detect_leaks=0");
    pyx_test::ChildResult child = pyx_test::RunChild({PYX_BASIS_CHILD, "parse", file.string()});
    EXPECT_EQ(child.status, 0) << child.out;
    // The expected lines appear in order in the child's output.
    std::size_t at = 0;
    std::string expected = GetParam().output;
    for (std::size_t start = 0, end; (end = expected.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = expected.substr(start, end - start);
        std::size_t found = child.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in:\n" << child.out;
        at = found + line.size();
    }
    EXPECT_EQ(OnDisk(file), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedInputTest, ::testing::ValuesIn(kDamagedCases));

}  // namespace
}  // namespace Pyx
