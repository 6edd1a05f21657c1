#include "Pyx/PyxBasis/PyxConfigScanner.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {
namespace {

// The tokens of a text as "NAME" or "NAME(text)", and "ERR-n" for a negative code.
std::string Tokens(const std::string& utf8, int* line = nullptr) {
    std::u16string text = W(utf8);
    ConfigParserCore core(text, u"t.txt");
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        int code = core.NextToken();
        if (code == 0) break;
        if (!out.empty()) out += " ";
        if (code < 0) {
            out += "ERR" + std::to_string(code);
            break;
        }
        out += ConfigTokenName(code);
        if ((code >= kTokFloat && code <= kTokInt) || code == kTokString) out += "(" + N(core.TokenText()) + ")";
    }
    if (line) *line = core.GetLine();
    return out;
}

struct ScanCase {
    const char* text;      // after the version line
    const char* expected;  // tokens after VERSION FLOAT(1.00)
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.text; }

class ScannerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerTest, TokensOfTheText) {
    const ScanCase& c = GetParam();
    std::string expected = "VERSION FLOAT(1.00)";
    if (*c.expected) expected += std::string(" ") + c.expected;
    EXPECT_EQ(Tokens(std::string("version 1.00\n") + c.text), expected) << c.text;
}

const ScanCase kScanCases[] = {
    // Numbers, and words that only look like numbers.
    {"Key = 010;", "STRING(Key) ASSIGN INT(010) SC"},
    {"Key = 0x1F;", "STRING(Key) ASSIGN INT(0x1F) SC"},
    {"Key = -0x1F;", "STRING(Key) ASSIGN STRING(-0x1F) SC"},
    {"a = 1.5; b = .; c = -.5e+3;", "STRING(a) ASSIGN FLOAT(1.5) SC STRING(b) ASSIGN FLOAT(.) SC STRING(c) ASSIGN FLOAT(-.5e+3) SC"},
    {"a = 1.5x; b = 12ab; c = 1e5;", "STRING(a) ASSIGN STRING(1.5x) SC STRING(b) ASSIGN STRING(12ab) SC STRING(c) ASSIGN STRING(1e5) SC"},
    {"k = 1.#INF; k = -1.#ind; k = +1.#QNaN; k = 1.#INFx;",
     "STRING(k) ASSIGN FLOATINF(1.#INF) SC STRING(k) ASSIGN FLOATIND(-1.#ind) SC STRING(k) ASSIGN FLOATQNAN(+1.#QNaN) SC "
     "STRING(k) ASSIGN STRING(1.#INFx) SC"},
    // String values: pieces joined, blanks and comments between them dropped.
    {"Key = Hello World;", "STRING(Key) ASSIGN STRING(HelloWorld) SC"},
    {"Key = \"Hello World\";", "STRING(Key) ASSIGN STRING(Hello World) SC"},
    {"Key = Hello\\ World;", "STRING(Key) ASSIGN STRING(Hello World) SC"},
    {"Key = \"a\nb\";", "STRING(Key) ASSIGN STRING(ab) SC"},
    {"Key = \"line\n   two\";", "STRING(Key) ASSIGN STRING(line   two) SC"},
    {"Key = \"a\"  \"b\";", "STRING(Key) ASSIGN STRING(ab) SC"},
    {"Key = \"a\" // note\n   \"b\";", "STRING(Key) ASSIGN STRING(ab) SC"},
    {"Key = \"a\"\n \"b\";", "STRING(Key) ASSIGN STRING(ab) SC"},
    {"Key = abc x;", "STRING(Key) ASSIGN STRING(abc) STRING(x) SC"},
    {"Key = `C:\\dir\\x`;", "STRING(Key) ASSIGN STRING(C:\\dir\\x) SC"},
    {"Key = \"\\n\\T\\\"\\:\\`\";", "STRING(Key) ASSIGN STRING(\n\t\":`) SC"},
    {"Key = \"\";", "STRING(Key) ASSIGN STRING() SC"},
    {"Key = :abc;", "STRING(Key) ASSIGN STRING(:abc) SC"},
    {"Key = a/*b; c = /* x */ 1;", "STRING(Key) ASSIGN STRING(a/*b) SC STRING(c) ASSIGN INT(1) SC"},
    // Binary values.
    {"Key = : 0A 1b;", "STRING(Key) ASSIGN RAWASSIGN HEXSTRING(0A1b) SC"},
    {"Key = : ;", "STRING(Key) ASSIGN RAWASSIGN HEXSTRING() SC"},
    {"Key = :\n 0A // c\n 0B;", "STRING(Key) ASSIGN RAWASSIGN HEXSTRING(0A0B) SC"},
    {"Key = : 0A1;", "STRING(Key) ASSIGN RAWASSIGN ERR-1"},
    {"Key = : 0G;", "STRING(Key) ASSIGN RAWASSIGN ERR-1"},
    // Structure and comments.
    {"A(b) { x = 1, 2; }", "STRING(A) OPEN STRING(b) CLOSE START STRING(x) ASSIGN INT(1) COMMA INT(2) SC END"},
    {"# comment\n/* block\n ** */Key = 5;", "STRING(Key) ASSIGN INT(5) SC"},
    {"Key = 5; // last line without line end", "STRING(Key) ASSIGN INT(5) SC"},
    // A comment on the last line without line end, its last word a single character.
    {"k = 5; // c", "STRING(k) ASSIGN INT(5) SC"},
    {"k = 5;\n# c", "STRING(k) ASSIGN INT(5) SC"},
    {"k = 5; // c d", "STRING(k) ASSIGN INT(5) SC"},
    {"k = 5;#x", "STRING(k) ASSIGN INT(5) SC"},
    {"A { k = 1; } // c", "STRING(A) START STRING(k) ASSIGN INT(1) SC END"},
    // Failures: a bad escape is an unknown character, never an endless run of empty strings.
    {"Key = a\\x;", "STRING(Key) ASSIGN ERR-2"},
    {"Key = \"a\\x\";", "STRING(Key) ASSIGN ERR-2"},
    {"Key = \x01;", "STRING(Key) ASSIGN STRING(\x01) SC"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScannerTest, ::testing::ValuesIn(kScanCases));

TEST(ScannerStart, TheTextMustBeginWithTheVersionKeyword) {
    EXPECT_EQ(Tokens("  // c\n/* x */\nVERSION 1.00"), "VERSION FLOAT(1.00)");
    EXPECT_EQ(Tokens("ver 1"), "VERSION INT(1)");
    EXPECT_EQ(Tokens("\xEF\xBB\xBFversion 1.00"), "ERR-2");  // a UTF-8 byte-order mark
    EXPECT_EQ(Tokens("Key = 1;"), "ERR-2");
}

TEST(ScannerLines, CrLfAndLfGiveTheSameTokensAndLines) {
    const std::string text = "version 1.00\nA = \"x\ny\";\n/* a\nb */\nB = : 0A\n0B; // c\nC = 1;\n";
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    int lineLf = 0, lineCrLf = 0;
    EXPECT_EQ(Tokens(text, &lineLf), Tokens(crlf, &lineCrLf));
    EXPECT_EQ(lineLf, 9);
    EXPECT_EQ(lineCrLf, 9);
}

TEST(ScannerLimits, AMatchOf16383CharactersFailsCleanly) {
    std::string below(ConfigParserCore::kMaxMatch - 1, 'a');
    std::string at(ConfigParserCore::kMaxMatch, 'a');
    EXPECT_EQ(Tokens("version 1.00\nK = " + below + ";"), "VERSION FLOAT(1.00) STRING(K) ASSIGN STRING(" + below + ") SC");
    EXPECT_EQ(Tokens("version 1.00\nK = " + at + ";"), "VERSION FLOAT(1.00) STRING(K) ASSIGN ERR-3");
    EXPECT_EQ(Tokens("version 1.00\nK = \"" + at + "\";"), "VERSION FLOAT(1.00) STRING(K) ASSIGN ERR-3");
}

}  // namespace
}  // namespace Pyx
