/*
 * Checks command-line splitting and quoting in two ways: tables of hand-written lines with their
 * expected words, and a random round trip that joins an argument vector, splits the text again and
 * compares. Show turns vectors into text for the comparison, so a failure prints readable words.
 * The tests share no state and can run in any order.
 */
#include "platform/CommandLine.h"

#include <random>

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::platform {
namespace {

using Args = std::vector<std::u16string>;

// The brackets make word limits and empty arguments visible: the words a and an empty one give
// [a][], no words give nothing. A bracket inside a word could make two different vectors look
// alike, so the test words hold none.
std::string Show(const Args& args) {
    std::string out;
    for (const auto& a : args) out += "[" + Pyx::N(a) + "]";
    return out;
}

TEST(CommandLine, SplitFollowsTheBackslashAndQuoteRules) {
    struct Case {
        std::u16string line;
        Args expected;
    } cases[] = {
        {u"", {}},
        {u"prog", {u"prog"}},
        {u"prog \"abc\" d e", {u"prog", u"abc", u"d", u"e"}},
        {u"prog a\\\\\\b d\"e f\"g h", {u"prog", u"a\\\\\\b", u"de fg", u"h"}},
        {u"prog a\\\\\\\"b c d", {u"prog", u"a\\\"b", u"c", u"d"}},
        {u"prog a\\\\\\\\\"b c\" d e", {u"prog", u"a\\\\b c", u"d", u"e"}},
        // "" inside quotes: a literal quote that ends the quoted part
        {u"prog a\"b\"\" c d", {u"prog", u"ab\"", u"c", u"d"}},
        {u"prog \"\"\"\"", {u"prog", u"\""}},
        {u"prog \"\"\"\"\"x y\"", {u"prog", u"\"x", u"y"}},
        // empty arguments only from quotes; blanks and tabs separate, trailing ones do nothing
        {u"prog \"\" \t \"\"  ", {u"prog", u"", u""}},
        {u"prog\ta\t\tb", {u"prog", u"a", u"b"}},
        // an unclosed quote runs to the end
        {u"prog \"a b", {u"prog", u"a b"}},
        {u"prog a\\", {u"prog", u"a\\"}},
        // the program name: no backslash rules, a closing quote ends it at once
        {u"\"C:\\Program Files\\velmora.exe\" -StartKVR", {u"C:\\Program Files\\velmora.exe", u"-StartKVR"}},
        {u"C:\\dir\\\"x a", {u"C:\\dir\\\"x", u"a"}},
        {u"\"a b\"c d", {u"a b", u"c", u"d"}},
        {u"\"unclosed name", {u"unclosed name"}},
        {u" leading", {u"", u"leading"}},
        {u"KVRSend.exe  \"c:\\\"", {u"KVRSend.exe", u"c:\""}},
        {u"KVRSend.exe  c:\\", {u"KVRSend.exe", u"c:\\"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Show(SplitCommandLine(c.line)), Show(c.expected)) << Pyx::N(c.line);
}

// A trailing backslash is doubled only when the argument gets wrapped, because it then stands
// before the closing quote and would otherwise escape it.
TEST(CommandLine, QuoteOnlyWhereNeeded) {
    struct Case {
        std::u16string arg, quoted;
    } cases[] = {
        {u"plain", u"plain"},
        {u"C:\\dir\\", u"C:\\dir\\"},  // backslashes not before a quote stay
        {u"", u"\"\""},
        {u"a b", u"\"a b\""},
        {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},
        {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {u"a\\\"b", u"\"a\\\\\\\"b\""},
        {u"\t", u"\"\t\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Pyx::N(QuoteArgument(c.arg)), Pyx::N(c.quoted)) << Pyx::N(c.arg);
}

TEST(CommandLine, SplitUndoesQuoteForEveryArgumentVector) {
    // The fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937 rng(20240601);
    // Nearly all of these characters have a meaning to the splitter, so short words already reach
    // the awkward mixes of quotes and backslashes.
    const char16_t alphabet[] = {u'a', u' ', u'\t', u'"', u'\\', u'\u00e9'};
    auto word = [&](bool allowQuote) {
        std::u16string w;
        size_t len = rng() % 7;
        for (size_t i = 0; i < len; ++i) {
            char16_t c = alphabet[rng() % 6];
            // A program name has no way to escape a quote, so a backslash, which is plain text
            // there, takes its place.
            if (!allowQuote && c == u'"') c = u'\\';
            w += c;
        }
        return w;
    };
    for (int round = 0; round < 20000; ++round) {
        Args args(rng() % 5);
        for (auto& a : args) a = word(true);
        ASSERT_EQ(Show(SplitArguments(JoinArguments(args))), Show(args)) << Pyx::N(JoinArguments(args));
        std::u16string program = word(false);
        Args whole{program};
        whole.insert(whole.end(), args.begin(), args.end());
        ASSERT_EQ(Show(SplitCommandLine(JoinCommandLine(program, args))), Show(whole))
            << Pyx::N(JoinCommandLine(program, args));
    }
}

}  // namespace
}  // namespace velmora::platform
