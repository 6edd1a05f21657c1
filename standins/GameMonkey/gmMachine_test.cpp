/*
 * Tests of the script machine from outside: scripts go in through ExecuteString, and results are
 * read back from globals, from the log and from a list of calls made to bound functions. The
 * Machine fixture registers three such functions, and its constructor empties the shared call
 * list, so expectations on calls start from nothing. Two tests are tables that give a fresh
 * machine to each script; the others use one machine throughout, so its log, variables and limits
 * carry over from step to step.
 */
#include "gmMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starting with first set to true restarts the walk at the oldest entry; GetEntry clears the flag
// itself. Nothing is removed, so repeated calls give the whole log again.
std::vector<std::string> Entries(gmMachine& m) {
    std::vector<std::string> out;
    bool first = true;
    while (const char* e = m.GetLog().GetEntry(first)) out.emplace_back(e);
    return out;
}

// Records its calls; "Fail" returns the exception code, "Two" needs two parameters.
std::vector<std::string> g_calls;
// Joins the arguments with commas, strings by their text and other values by a word: ("a", 1,
// null) is stored as "a,int,other". A call without arguments still stores an empty string.
int Record(gmThread* t) {
    std::string line;
    for (int i = 0; i < t->GetNumParams(); ++i)
        line += (i ? "," : "") + (t->ParamType(i) == GM_STRING ? std::string(t->ParamString(i))
                                  : t->ParamType(i) == GM_INT    ? std::string("int")
                                                                 : std::string("other"));
    g_calls.push_back(line);
    t->PushInt(t->GetNumParams());
    return GM_OK;
}
int Fail(gmThread*) { return GM_EXCEPTION; }
int Two(gmThread* t) {
    // CheckParamCount has already written its own log entry when this returns, so a short call
    // leaves two entries but counts as one error.
    if (!t->CheckParamCount(2)) return GM_EXCEPTION;
    // ParamString gives null for an argument that is no string, and a std::string must not be
    // built from null; "?" stands in.
    t->PushNewString(std::string(t->ParamString(0) ? t->ParamString(0) : "?") + "|" +
                     (t->ParamString(1) ? t->ParamString(1) : "?"));
    return GM_OK;
}
const gmFunctionEntry kLibrary[] = {{"Record", Record}, {"Fail", Fail}, {"Two", Two}};

// Building a second Machine empties g_calls for the first one too, so only one should be in use
// while calls are checked.
struct Machine : gmMachine {
    Machine() {
        g_calls.clear();
        RegisterLibrary(kLibrary, 3);
    }
    // The type prefix keeps the integer 1 ("i:1") apart from the string "1" ("s:1").
    std::string Text(const char* name) const {
        gmVariable v = GetGlobal(name);
        if (v.type == GM_STRING) return "s:" + *v.s;
        if (v.type == GM_INT) return "i:" + std::to_string(v.i);
        return v.type == GM_NULL ? "null" : "function";
    }
};

// Each script runs alone and leaves `r`; a table of what the language gives.
TEST(gmMachine, EvaluatesTheLanguage) {
    // Some results worth tracing: in the first script 2 * 3 is 6 and 4 / 2 % 3 is 2, so 1 + 6 - 2
    // gives 5. Division drops the fraction towards zero (-7 / 2 is -3), and a shift by 33 acts as
    // a shift by 1. "+" groups from the left, so "a" + 1 + 2 gives "a12" while 1 + 2 + "a" gives
    // "3a".
    struct Case {
        const char* script;
        const char* r;
    } cases[] = {
        {"r = 1 + 2 * 3 - 4 / 2 % 3;", "i:5"},
        {"r = (1 + 2) * 3;", "i:9"},
        {"r = -7 / 2;", "i:-3"},
        {"r = 0x7fffffff + 1;", "i:-2147483648"},
        {"r = 4294967295;", "i:-1"},
        {"r = 1 << 33;", "i:2"},
        {"r = -8 >> 1;", "i:-4"},
        {"r = (6 & 3) | (8 ^ 1);", "i:11"},
        {"r = ~0;", "i:-1"},
        {"r = !0 + !5 + !null + !\"\";", "i:2"},
        {"r = \"a\" + 1 + 2;", "s:a12"},
        {"r = 1 + 2 + \"a\";", "s:3a"},
        {"r = \"x\\\"y\\n\\\\\";", "s:x\"y\n\\"},
        {"r = `C:\\dir\\file`;", "s:C:\\dir\\file"},
        {"r = \"abc\" == \"abc\";", "i:1"},
        {"r = \"abc\" < \"abd\";", "i:1"},
        {"r = 1 == \"1\";", "i:0"},
        {"r = null == null;", "i:1"},
        {"r = undefined;", "null"},
        {"r = 1 < 2 && 2 < 1 || 3 >= 3;", "i:1"},
        {"r = true + false;", "i:1"},
        {"local r = 5; r += 2; r *= 3; r -= 1; r /= 4; r %= 3;", "i:2"},
        {"global r;", "null"},
        {"i = 0; r = 0; while (i < 10) { i = i + 1; if (i % 2 == 0) { r = r + i; } }", "i:30"},
        {"x = 5; if (x < 3) r = 1; else if (x < 6) r = 2; else r = 3;", "i:2"},
        {"x = 9; if (x < 3) { r = 1; } else if (x < 6) { r = 2; } else { r = 3; }", "i:3"},
        {"r = 1; // r = 2;\n/* r = 3;\n */ ;;", "i:1"},
        {"f = Record; r = f(\"a\", 2);", "i:2"},
        {"r = Two(\"a\", \"b\");", "s:a|b"},
    };
    for (const Case& c : cases) {
        Machine m;
        EXPECT_EQ(m.ExecuteString(c.script), 0) << c.script << "\n" << (Entries(m).empty() ? "" : Entries(m)[0]);
        EXPECT_EQ(m.Text("r"), c.r) << c.script;
    }
}

TEST(gmMachine, CallsBoundFunctionsInOrderWithTheirArguments) {
    Machine m;
    // The condition is itself a call: Record() has no arguments and pushes 0, so the body runs,
    // and its empty entry lands between the other two.
    ASSERT_EQ(m.ExecuteString("Record(\"a\", 1, null);\nif (Record() == 0) { Record(\"b\" + \"c\"); }"), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a,int,other", "", "bc"}));
}

// Errors: the count, the log entries, and whether anything ran before them.
TEST(gmMachine, ReportsCompileAndRunErrors) {
    struct Case {
        const char* script;
        std::vector<std::string> log;
        std::vector<std::string> calls;
    } cases[] = {
        {"Record(\"a\");\nRecord(\"b\"", {"line 2: expected ')'"}, {}},  // nothing runs on a syntax error
        {"x = \"open;", {"line 1: string not closed"}, {}},
        {"/* open", {"line 1: comment not closed"}, {}},
        {"x = 1.5;", {"line 1: bad number"}, {}},
        {"x = 99999999999;", {"line 1: integer constant too large"}, {}},
        {"x = @;", {"line 1: unexpected character"}, {}},
        {"else x = 1;", {"line 1: 'else' without 'if'"}, {}},
        {"1 = x;", {"line 1: cannot assign to this expression"}, {}},
        {"Record(\"a\");\nNoSuch(1);\nRecord(\"b\");", {"line 2: 'NoSuch' is not a function"}, {"a"}},
        {"Record(\"a\");\nFail();\nRecord(\"b\");", {"line 2: exception in 'Fail'"}, {"a"}},
        {"Two(\"a\");", {"expecting 2 param(s)", "line 1: exception in 'Two'"}, {}},
        {"x = 1 / 0;", {"line 1: division by zero"}, {}},
        {"x = \"a\" - 1;", {"line 1: operator - cannot take string and int"}, {}},
        {"x = -\"a\";", {"line 1: operator - needs an int, not string"}, {}},
    };
    for (const Case& c : cases) {
        Machine m;
        // The result counts errors, not log entries, so it is 1 even for Two("a"), which logs two
        // lines.
        EXPECT_EQ(m.ExecuteString(c.script), 1) << c.script;
        EXPECT_EQ(Entries(m), c.log) << c.script;
        EXPECT_EQ(g_calls, c.calls) << c.script;
    }
}

TEST(gmMachine, LogIsWalkedOldestFirstAndReset) {
    Machine m;
    m.ExecuteString("Fail();");
    m.ExecuteString("Two();");
    EXPECT_EQ(Entries(m),
              (std::vector<std::string>{"line 1: exception in 'Fail'", "expecting 2 param(s)", "line 1: exception in 'Two'"}));
    m.GetLog().Reset();
    bool first = true;
    EXPECT_EQ(m.GetLog().GetEntry(first), nullptr);
}

// Any text stays bounded: deep nesting is a syntax error, long chains are
// fine up to their limit, runs and strings stop at their limits.
TEST(gmMachine, LimitsBoundEveryInput) {
    Machine m;
    // 300 levels are well past kMaxNesting, which is 200.
    std::string deep = "x = " + std::string(300, '(') + "1" + std::string(300, ')') + ";";
    EXPECT_EQ(m.ExecuteString(deep), 1);
    std::string blocks = std::string(300, '{') + std::string(300, '}');
    EXPECT_EQ(m.ExecuteString(blocks), 1);
    std::string chain = "x = 0";
    // A chain of "+" adds no parser recursion, but its tree grows one level per operator. 1500
    // operators must fit under the depth limit and 2500 must not.
    for (int i = 0; i < 1500; ++i) chain += " + 1";
    EXPECT_EQ(m.ExecuteString(chain + ";"), 0);
    EXPECT_EQ(m.Text("x"), "i:1500");
    std::string tooLong = "x = 0";
    for (int i = 0; i < 2500; ++i) tooLong += " + 1";
    EXPECT_EQ(m.ExecuteString(tooLong + ";"), 1);
    std::string elses = "x = 0; if (x == 1) x = 1;";
    for (int i = 0; i < 1000; ++i) elses += " else if (x == 1) x = 1;";
    EXPECT_EQ(m.ExecuteString(elses + " else x = 7;"), 0) << "else-if chains are flat";
    EXPECT_EQ(m.Text("x"), "i:7");

    m.GetLog().Reset();
    // This limit stays set for the string test below, whose loop has to end long before 1000
    // steps.
    m.SetStepLimit(1000);
    EXPECT_EQ(m.ExecuteString("while (1) { }"), 1);
    EXPECT_EQ(Entries(m), std::vector<std::string>{"line 1: step limit reached"});

    m.GetLog().Reset();
    m.SetStringLimit(1000);
    // The text doubles from 2 bytes: eight rounds give 512, and the ninth would give 1024, over
    // the limit of 1000.
    EXPECT_EQ(m.ExecuteString("s = \"ab\"; while (1) { s = s + s; }"), 1);
    EXPECT_EQ(Entries(m), std::vector<std::string>{"line 1: string too long"});
}

TEST(gmMachine, TextEndsAtItsFirstZeroByte) {
    Machine m;
    const char text[] = "r = 1;\0 r = @;";
    EXPECT_EQ(m.ExecuteString(text), 0);
    EXPECT_EQ(m.Text("r"), "i:1");
    // Subtracting 1 drops only the terminator of the literal; the zero byte in the middle stays in
    // the view and reaches the scanner, which knows no token that starts with it.
    EXPECT_EQ(m.ExecuteString(std::string_view(text, sizeof text - 1)), 1) << "a zero byte inside a view is refused";
}

TEST(gmMachine, RegisterLibraryTakesGlobalsOnly) {
    gmMachine m;
    const gmFunctionEntry entries[] = {{"A", Record}, {nullptr, Record}, {"B", nullptr}};
    EXPECT_TRUE(m.RegisterLibrary(entries, 3));
    EXPECT_EQ(m.GetGlobal("A").type, GM_FUNCTION);
    EXPECT_EQ(m.GetGlobal("B").type, GM_NULL);
    EXPECT_FALSE(m.RegisterLibrary(entries, 1, "table"));
}

}  // namespace
