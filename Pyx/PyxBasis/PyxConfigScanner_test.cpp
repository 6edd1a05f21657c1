#include "Pyx/PyxBasis/PyxConfigScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

TEST(ScannerLines, ACommentEndsAtItsLineEndWhateverValueItFollows) {
    struct Case {
        const char* text;  // after the version line
        const char* tokens;
        int line;
    } cases[] = {
        {"k = 1; // c\nm = 2;", "STRING(k) ASSIGN INT(1) SC STRING(m) ASSIGN INT(2) SC", 3},
        {"k = a // c\n;", "STRING(k) ASSIGN STRING(a) SC", 3},
        {"k = a # c\n  b;", "STRING(k) ASSIGN STRING(a) STRING(b) SC", 3},  // only a quoted part goes on
        {"k = \"a\" // c\n  \"b\";", "STRING(k) ASSIGN STRING(ab) SC", 3},
        {"k = : 0A // c\n 0B;", "STRING(k) ASSIGN RAWASSIGN HEXSTRING(0A0B) SC", 3},
        {"k = : 0A# c\n\n0B;", "STRING(k) ASSIGN RAWASSIGN HEXSTRING(0A0B) SC", 4},
        {"k = a // c", "STRING(k) ASSIGN", 2},  // a value the text ends in is not given
        {"k = : 0A // c", "STRING(k) ASSIGN RAWASSIGN", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int line = 0;
        EXPECT_EQ(Tokens(std::string("version 1.00\n") + c.text, &line), std::string("VERSION FLOAT(1.00) ") + c.tokens);
        EXPECT_EQ(line, c.line);
    }
}

TEST(ScannerLimits, AMatchOf16383CharactersFailsCleanly) {
    std::string below(ConfigParserCore::kMaxMatch - 1, 'a');
    std::string at(ConfigParserCore::kMaxMatch, 'a');
    EXPECT_EQ(Tokens("version 1.00\nK = " + below + ";"), "VERSION FLOAT(1.00) STRING(K) ASSIGN STRING(" + below + ") SC");
    EXPECT_EQ(Tokens("version 1.00\nK = " + at + ";"), "VERSION FLOAT(1.00) STRING(K) ASSIGN ERR-3");
    EXPECT_EQ(Tokens("version 1.00\nK = \"" + at + "\";"), "VERSION FLOAT(1.00) STRING(K) ASSIGN ERR-3");
}

// Hands out a text `piece` characters at a time (or fewer, as room allows).
class PieceSource : public ConfigTextSource {
public:
    PieceSource(std::u16string_view text, std::size_t piece) : text_(text), piece_(piece) {}
    std::size_t Read(char16_t* to, std::size_t room) override {
        const std::size_t n = std::min({piece_, room, text_.size() - at_});
        std::copy(text_.begin() + static_cast<std::ptrdiff_t>(at_), text_.begin() + static_cast<std::ptrdiff_t>(at_ + n), to);
        at_ += n;
        return n;
    }

private:
    std::u16string_view text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// Every token (code, line and text) to the end or the first error. `hold` keeps a copy of
// every token's text taken as stable until the window moves (SetBeforeMove), and checks it
// then: a stable text stays what it was until the scanner says it goes.
std::vector<std::string> AllTokens(ConfigParserCore& core) {
    std::vector<std::string> out;
    std::vector<std::pair<std::u16string_view, std::u16string>> held;
    core.SetBeforeMove([&] {
        for (const auto& [view, copy] : held) EXPECT_EQ(view, copy);
        held.clear();
    });
    for (;;) {
        const int code = core.NextToken();
        out.push_back(std::to_string(code) + "@" + std::to_string(core.GetLine()) + ":" + N(core.TokenText()));
        if (core.TokenTextIsStable() && !core.TokenText().empty()) held.emplace_back(core.TokenText(), core.TokenText());
        if (code <= 0) return out;
    }
}

// Text read through a window a piece at a time gives the tokens and lines of the same text
// given whole: tokens, comments, strings joined over lines and binary values lying across
// the window's edges, in windows of the least and the usual size.
TEST(ScannerWindow, TextReadInPiecesGivesTheTokensOfTheWholeText) {
    std::string body;
    for (int i = 0; body.size() < 700'000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 7) {
        case 0: body += "Name" + n + " = \"quoted " + n + "\" \\n next // c\n  \"more\";\n"; break;
        case 1: body += "Bin = : " + std::string(2 * (i % 900), 'e') + " 0F\n 1a;\n"; break;
        case 2: body += "/* a comment " + n + "\n over lines */ Arr = 1, 2.5, -3, 1.#INF, x" + n + ";\n"; break;
        case 3: body += "S" + n + "\n{\n\tT = `back quoted " + n + "`;\n}\n"; break;
        case 4: body += "# line comment " + std::string(i % 5000, '-') + "\n"; break;
        case 5: body += "Long = " + std::string(i % 16000, 'w') + ";\r\n"; break;
        default: body += "Word = one two three;\n"; break;
        }
    }
    const struct {
        const char* name;
        std::string text;
    } texts[] = {
        {"entries", "version 1.00\n" + body},
        {"a back quote whose line runs on past a window", "version 1.00\nA = `x" + std::string(300'000, 'y') + " z;\nB = 1;\n"},
        {"a back-quoted text longer than a match", "version 1.00\nA = `" + std::string(200'000, 'y') + "`;\n"},
        {"a match too long at a window's edge", "version 1.00\nA = 1;\n" + std::string(70'000, ' ') + "B = 2;\n"},
    };
    for (const auto& t : texts) {
        const std::u16string text = W(t.text);
        ConfigParserCore whole(text, u"t.txt");
        const std::vector<std::string> expected = AllTokens(whole);
        for (std::size_t window : {std::size_t{0}, ConfigParserCore::kWindow}) {
            for (std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
                SCOPED_TRACE(std::string(t.name) + ", window " + std::to_string(window) + ", piece " + std::to_string(piece));
                PieceSource source(text, piece);
                ConfigParserCore core(source, u"t.txt", window);
                EXPECT_EQ(AllTokens(core), expected);
            }
        }
    }
}

}  // namespace
}  // namespace Pyx
