/*
 * Checks cutting, trimming, replacing and joining of PString values, then lookups on empty handles
 * and the reference counts kept by two containers. The first three tests are tables: each row
 * gives a source text, an operation and the expected outcome, and RunCases interns the source,
 * applies the operation and compares the printed form. Printing goes through Show, which keeps
 * null and empty apart, a difference many rows exist to pin down. The last two tests check their
 * values directly, and the container test depends on the order of its steps, since each expected
 * count builds on the one before.
 */
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxDynamicArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Pyx::PString;

// "<null>" for the null handle, the text in quotes otherwise ("" is not null).
std::string Show(const PString& s) { return s.IsNull() ? "<null>" : "'" + Pyx::N(s.View()) + "'"; }

// One table row. op takes its handle by value, so operations that change the handle, such as
// Truncate or +=, work on a copy and return it. want is in the form Show prints, so a text is
// written with its single quotes and the null handle as <null>.
struct Case {
    const char* name;
    const char16_t* source;  // nullptr: the null handle
    std::function<PString(PString)> op;
    const char* want;
};

void RunCases(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const PString source(c.source);
        EXPECT_EQ(Show(c.op(source)), c.want) << c.name;
        // Equal texts share one node and handles compare by node, so interning c.source again must
        // lead back to the node source holds. Had op written into the shared characters, the
        // lookup would no longer match them and would give a different node.
        EXPECT_EQ(source, PString(c.source)) << c.name << ": the source changed";
    }
}

// The two large counts guard against 32-bit wrapping: 3 + 0xFFFFFFFE would wrap to 1 and 1 +
// 0xFFFFFFFF to 0, so an end computed that way would lie before the start. Other rows fix which
// kind of nothing comes back: Mid from the end or beyond gives null, whereas Mid with no count,
// Left(0) and dropping everything give the empty text. Zero or negative drops leave the text, or
// the null handle, as it was.
TEST(PStringOps, SubstringsClampToTheText) {
    const Case cases[] = {
        {"mid inside", u"abcdef", [](PString s) { return s.Mid(2, 3); }, "'cde'"},
        {"mid past the end", u"abcdef", [](PString s) { return s.Mid(4, 9); }, "'ef'"},
        {"mid start past the end", u"abcdef", [](PString s) { return s.Mid(9, 1); }, "<null>"},
        {"mid start at the end", u"abcdef", [](PString s) { return s.Mid(6, 0); }, "<null>"},
        {"mid whole", u"abcdef", [](PString s) { return s.Mid(0, 6); }, "'abcdef'"},
        {"mid huge count", u"abcdef", [](PString s) { return s.Mid(3, 0xFFFFFFFEu); }, "'def'"},
        {"mid largest count", u"abcdef", [](PString s) { return s.Mid(1, 0xFFFFFFFFu); }, "'bcdef'"},
        {"mid no count", u"abcdef", [](PString s) { return s.Mid(2, 0); }, "''"},
        {"mid of null", nullptr, [](PString s) { return s.Mid(0, 1); }, "<null>"},
        {"left", u"abc", [](PString s) { return s.Left(2); }, "'ab'"},
        {"left all", u"abc", [](PString s) { return s.Left(3); }, "'abc'"},
        {"left none", u"abc", [](PString s) { return s.Left(0); }, "''"},
        {"left of null", nullptr, [](PString s) { return s.Left(1); }, "<null>"},
        {"drop left", u"abc", [](PString s) { return s.DropLeft(1); }, "'bc'"},
        {"drop left all", u"abc", [](PString s) { return s.DropLeft(3); }, "''"},
        {"drop left more", u"abc", [](PString s) { return s.DropLeft(5); }, "''"},
        {"drop left zero", u"abc", [](PString s) { return s.DropLeft(0); }, "'abc'"},
        {"drop left negative", u"abc", [](PString s) { return s.DropLeft(-2); }, "'abc'"},
        {"drop right", u"abc", [](PString s) { return s.DropRight(1); }, "'ab'"},
        {"drop right all", u"abc", [](PString s) { return s.DropRight(3); }, "''"},
        {"drop right zero", u"abc", [](PString s) { return s.DropRight(0); }, "'abc'"},
        {"drop right negative", u"abc", [](PString s) { return s.DropRight(-1); }, "'abc'"},
        {"drop right of null", nullptr, [](PString s) { return s.DropRight(0); }, "<null>"},
        {"trim both ends", u"  a b  ", [](PString s) { return s.Trim(); }, "'a b'"},
        {"trim left only", u"  a b  ", [](PString s) { return s.TrimLeft(); }, "'a b  '"},
        {"trim right only", u"  a b  ", [](PString s) { return s.TrimRight(); }, "'  a b'"},
        {"trim blanks only", u"   ", [](PString s) { return s.Trim(); }, "''"},
        {"trim right of blanks only", u"   ", [](PString s) { return s.TrimRight(); }, "''"},
        {"trim keeps tabs and line ends", u"\t a\r\n ", [](PString s) { return s.Trim(); }, "'\t a\r\n'"},
        {"trim nothing to trim", u"abc", [](PString s) { return s.Trim(); }, "'abc'"},
        {"trim empty", u"", [](PString s) { return s.Trim(); }, "''"},
        {"trim null", nullptr, [](PString s) { return s.Trim(); }, "<null>"},
        {"truncate", u"abcdef", [](PString s) { return s.Truncate(2); }, "'ab'"},
        {"truncate at length", u"abcdef", [](PString s) { return s.Truncate(6); }, "'abcdef'"},
        {"truncate beyond", u"abcdef", [](PString s) { return s.Truncate(10); }, "'abcdef'"},
        {"truncate to nothing", u"abcdef", [](PString s) { return s.Truncate(0); }, "''"},
        {"truncate null", nullptr, [](PString s) { return s.Truncate(0); }, "<null>"},
        {"keep right", u"abcdef", [](PString s) { return s.KeepRight(2); }, "'ef'"},
        {"keep right at length", u"abcdef", [](PString s) { return s.KeepRight(6); }, "'abcdef'"},
        {"keep right beyond", u"abcdef", [](PString s) { return s.KeepRight(7); }, "'abcdef'"},
        {"keep right nothing", u"abcdef", [](PString s) { return s.KeepRight(0); }, "''"},
    };
    RunCases(cases, std::size(cases));
}

// Inserted text is never searched again: "aXa" with "a" replaced by "aa" stops at "aaXaa" instead
// of matching its own output for ever. Hits do not overlap, so "aaaa" with "aa" replaced by "b"
// takes offsets 0 and 2 and gives "bb". An empty or null search text changes nothing, while a null
// replacement removes the hits just as an empty one does.
TEST(PStringOps, ReplaceScansLeftToRightOnce) {
    const Case cases[] = {
        {"replacement holds the search", u"aXa", [](PString s) { return s.Replace(u"a", u"aa", true); }, "'aaXaa'"},
        {"three letters doubled", u"aaa", [](PString s) { return s.Replace(u"a", u"aa", true); }, "'aaaaaa'"},
        {"spaces in an address", u"a b  c", [](PString s) { return s.Replace(u" ", u"%20", true); }, "'a%20b%20%20c'"},
        {"case sensitive", u"Hello hello HELLO", [](PString s) { return s.Replace(u"hello", u"bye", true); }, "'Hello bye HELLO'"},
        {"ignoring case", u"Hello hello HELLO", [](PString s) { return s.Replace(u"hello", u"bye", false); }, "'bye bye bye'"},
        {"removal", u"xabyab", [](PString s) { return s.Replace(u"ab", u"", true); }, "'xy'"},
        {"removal with a null replacement", u"xabyab", [](PString s) { return s.Replace(u"ab", PString(), true); }, "'xy'"},
        {"overlapping hits", u"aaaa", [](PString s) { return s.Replace(u"aa", u"b", true); }, "'bb'"},
        {"no hit", u"abc", [](PString s) { return s.Replace(u"z", u"y", true); }, "'abc'"},
        {"null search text", u"abc", [](PString s) { return s.Replace(PString(), u"y", true); }, "'abc'"},
        {"empty search text", u"abc", [](PString s) { return s.Replace(u"", u"y", true); }, "'abc'"},
        {"empty search and replacement", u"abc", [](PString s) { return s.Replace(u"", u"", false); }, "'abc'"},
        {"null source", nullptr, [](PString s) { return s.Replace(u"a", u"b", true); }, "<null>"},
        {"whole text", u"abc", [](PString s) { return s.Replace(u"abc", u"", true); }, "''"},
    };
    RunCases(cases, std::size(cases));
}

// Null is the neutral side of a join: the other side comes back unchanged, and null joined with
// null stays null. An empty text is a value, so joining it to null gives the empty text rather
// than null. A null character pointer counts as absent as well. In the last row the text being
// inserted belongs to the very handle being changed, so the join has to read it before that handle
// lets go of its old node.
TEST(PStringOps, JoinsTreatANullSideAsAbsent) {
    const PString none;
    const Case cases[] = {
        {"both", u"ab", [](PString s) { return s + PString(u"cd"); }, "'abcd'"},
        {"null left", nullptr, [](PString s) { return s + PString(u"cd"); }, "'cd'"},
        {"null left, empty right", nullptr, [](PString s) { return s + PString(u""); }, "''"},
        {"null right", u"ab", [&](PString s) { return s + none; }, "'ab'"},
        {"both null", nullptr, [&](PString s) { return s + none; }, "<null>"},
        {"with text", u"ab", [](PString s) { return s + u"cd"; }, "'abcd'"},
        {"null with text", nullptr, [](PString s) { return s + u"cd"; }, "'cd'"},
        {"with no text", u"ab", [](PString s) { return s + static_cast<const char16_t*>(nullptr); }, "'ab'"},
        {"text first", u"ab", [](PString s) { return u"x" + s; }, "'xab'"},
        {"text before null", nullptr, [](PString s) { return u"x" + s; }, "'x'"},
        {"empty text before null", nullptr, [](PString s) { return u"" + s; }, "''"},
        {"no text before", u"ab", [](PString s) { return static_cast<const char16_t*>(nullptr) + s; }, "'ab'"},
        {"append text", u"ab", [](PString s) { return s += u"c"; }, "'abc'"},
        {"null receives empty text", nullptr, [](PString s) { return s += u""; }, "''"},
        {"null receives a string", nullptr, [](PString s) { return s += PString(u"cd"); }, "'cd'"},
        {"append null", u"ab", [&](PString s) { return s += none; }, "'ab'"},
        {"append to itself", u"ab", [](PString s) { return s += s; }, "'abab'"},
    };
    RunCases(cases, std::size(cases));
}

// Null equals only null here; against the empty text it compares unequal in both directions.
TEST(PStringOps, FindAndEqualsIgnoreCaseOnEmptyHandles) {
    struct Eq {
        const char16_t* source;
        const char16_t* other;
        bool want;
    } eqs[] = {
        {nullptr, nullptr, true}, {nullptr, u"", false}, {u"", u"", true},        {u"", nullptr, false},
        {u"abc", nullptr, false}, {u"aBc", u"ABC", true}, {u"abc", u"abd", false}, {u"abc", u"ab", false},
    };
    for (const auto& e : eqs)
        EXPECT_EQ(PString(e.source).EqualsIgnoreCase(e.other), e.want)
            << Show(PString(e.source)) << " " << Show(PString(e.other));
    // The result counts from the beginning of the text, not from start: "c" in "abcabc" searched
    // from 3 is found at 5.
    struct Fd {
        const char16_t* source;
        const char16_t* what;
        int start, want;
    } finds[] = {{u"abcabc", u"c", 0, 2}, {u"abcabc", u"c", 3, 5}, {u"abcabc", u"x", 0, -1}, {nullptr, u"a", 0, -1}};
    for (const auto& f : finds) EXPECT_EQ(PString(f.source).Find(f.what, f.start), f.want);
}

TEST(PStringOps, ContainersHoldOneReferencePerElement) {
    // This handle keeps the node alive throughout, and its own reference is part of base, so the
    // checks below see only what the containers add or give back.
    const PString name(u"container element text");
    auto count = [&] { return name.GetNode()->count.load(); };
    const int base = count();
    {
        Pyx::DynamicArray<PString, 13> blocks;
        Pyx::Array<PString> array(1, 0);
        for (int i = 0; i < 20; ++i) {
            blocks.Add(name);
            array.Add(name);
        }
        // Two containers with 20 elements each account for the 40; any storage moved while they
        // filled must neither have lost nor doubled a reference.
        EXPECT_EQ(count(), base + 40);
        blocks.Remove(blocks.First());
        array.Remove(array.First());
        // One element removed from each container leaves 19 + 19 = 38, so removal has to release
        // the handle at once.
        EXPECT_EQ(count(), base + 38);
        Pyx::DynamicArray<PString, 13> copy(blocks);
        // The copy takes references of its own for the 19 elements left in blocks: 38 + 19 = 57.
        EXPECT_EQ(count(), base + 57);
        blocks.Clear();
        array.Clear();
        // Both originals are now empty and only the 19 references of the copy remain, which shows
        // that clearing blocks does not disturb its copy.
        EXPECT_EQ(count(), base + 19);
    }
    // Leaving the inner scope destroyed the copy, whose 19 references must be returned by its
    // destructor without a call to Clear.
    EXPECT_EQ(count(), base);
}

}  // namespace
