/*
 * Checks the option set through its public calls: raw text goes in through ProcessRaw or Init, and
 * the answers of Get, GetAll and GetNext are compared with what the text should yield. A
 * parameterised test runs one lookup per raw text, each on a fresh set, so no case sees another's
 * options. The remaining tests cover what needs several calls on one set: repeated options, typed
 * lookups with their defaults, and walking a list with a cursor.
 */
#include "Pyx/PyxBasis/PyxOptions.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"

namespace {

using Pyx::Options;

// The raw option texts that the program entry, the render-option builder and the
// start-up add, and what the option set answers for them.
struct RawCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only ASCII
    // letters, digits and underscores, as GoogleTest requires.
    const char* label;
    std::u16string raw;
    std::u16string name;
    bool present;
    // Ignored when `present` is false; the test then expects the default instead.
    std::u16string value;  // first value ("" for a flag)
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case
// instead of the struct's raw bytes.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.label; }

class OptionsRawForms : public ::testing::TestWithParam<RawCase> {};

TEST_P(OptionsRawForms, ReadsBack) {
    const RawCase& c = GetParam();
    Options o;
    o.ProcessRaw(c.raw);
    EXPECT_EQ(o.Get(c.name), c.present);
    std::u16string v;
    // The default differs from the empty string, so a bare flag, which reads as "", can be told
    // from an absent option.
    EXPECT_EQ(o.Get(c.name, v, u"<none>"), c.present);
    EXPECT_EQ(Pyx::N(v), Pyx::N(c.present ? c.value : u"<none>"));
}

INSTANTIATE_TEST_SUITE_P(
    RawTexts, OptionsRawForms,
    ::testing::Values(
        RawCase{"flag", u"-FPUPreserve", u"FPUPreserve", true, u""},
        RawCase{"flag_any_case", u"-StartKVR", u"startkvr", true, u""},
        RawCase{"bare_flag", u"HideWindow", u"HideWindow", true, u""},
        RawCase{"quoted_value", u"-WindowTitle=\"velmora\"", u"WindowTitle", true, u"velmora"},
        RawCase{"bare_name_value", uR"(x.exe -run_dist LogFile="C:\u\Velmora\Logs\KVRLog.txt" CorePrefix="C:\u\Velmora\Logs\KVR")",
                u"LogFile", true, uR"(C:\u\Velmora\Logs\KVRLog.txt)"},
        RawCase{"core_prefix", uR"(-run_dist LogFile="C:\L\KVRLog.txt" CorePrefix="C:\L\KVR")", u"CorePrefix", true, uR"(C:\L\KVR)"},
        RawCase{"run_type", uR"(-run_dist LogFile="C:\L\KVRLog.txt")", u"run_dist", true, u""},
        RawCase{"quoted_folder_keeps_backslash", uR"(+PluginDir="Plugins\Doors\")", u"PluginDir", true, uR"(Plugins\Doors\)"},
        RawCase{"unquoted_path_with_blank", uR"(-Load=d:\homes\my house.home)", u"Load", true, uR"(d:\homes\my house.home)"},
        RawCase{"quoted_path_with_blank", uR"(-Script="C:\s\my script.gm" -NoScriptAlert)", u"Script", true, uR"(C:\s\my script.gm)"},
        RawCase{"flag_after_quoted_value", uR"(-Script="C:\s\a.gm" -NoScriptAlert)", u"NoScriptAlert", true, u""},
        RawCase{"empty_value", u"-Name=", u"Name", true, u""},
        RawCase{"absent", u"-A -B=1", u"C", false, u""},
        RawCase{"render_line", u"-render=DirectX9,OpenGL -width=1024 -height=768 -showrenderAPI=false -windowed ", u"height", true, u"768"}),
    [](const auto& info) { return std::string(info.param.label); });

// The two folder options are interleaved to show that "+" gathers values per name, in the order
// given.
TEST(Options, PlusAppendsAndMinusReplaces) {
    Options o;
    o.ProcessRaw(uR"(+PluginIniDir="Plugins\A\")");
    o.ProcessRaw(uR"(+PluginDir="Plugins\A\")");
    o.ProcessRaw(uR"(+PluginIniDir="Plugins\B\")");
    o.ProcessRaw(uR"(+PluginDir="Plugins\B\")");
    EXPECT_EQ(o.GetAll(u"PluginDir"), (std::vector<std::u16string>{uR"(Plugins\A\)", uR"(Plugins\B\)"}));
    o.ProcessRaw(u"-Render=DirectX9");
    o.ProcessRaw(u"-Render=OpenGL");
    EXPECT_EQ(o.GetAll(u"Render"), (std::vector<std::u16string>{u"OpenGL"}));
}

TEST(Options, TypedValuesAndDefaults) {
    Options o;
    o.Init(u"", u"-ShowFPS=False -EnableDebugSupport -PerfTargetFPS=30.5 -MaxImposterTexSize=512 -Level=-3 -Bad=abc");
    struct {
        const char16_t* name;
        bool given;
        bool b;
    } bools[] = {{u"ShowFPS", true, false}, {u"EnableDebugSupport", true, true}, {u"Missing", false, true}, {u"Bad", true, true}};
    for (const auto& c : bools) {
        // Starts opposite to the default of true, so the rows for Missing and Bad pass only if Get
        // writes the default.
        bool v = false;
        EXPECT_EQ(o.Get(c.name, v, true), c.given) << Pyx::N(c.name);
        EXPECT_EQ(v, c.b) << Pyx::N(c.name);
    }
    float f = 0;
    EXPECT_TRUE(o.Get(u"PerfTargetFPS", f, 20.0f));
    EXPECT_FLOAT_EQ(f, 30.5f);
    EXPECT_FALSE(o.Get(u"PerfSetViewportScale", f, 0.0f));
    // f still held 30.5 from the lookup before, so this shows that an absent option overwrites the
    // variable.
    EXPECT_FLOAT_EQ(f, 0.0f);
    uint32_t u = 0;
    EXPECT_TRUE(o.Get(u"MaxImposterTexSize", u, 0u));
    EXPECT_EQ(u, 512u);
    int32_t i = 0;
    EXPECT_TRUE(o.Get(u"Level", i, 7));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(o.Get(u"Bad", i, 7));  // given, but not a number: the default stands
    EXPECT_EQ(i, 7);

    // Names and values as interned and owned strings.
    Pyx::PString p;
    EXPECT_TRUE(o.Get(Pyx::PString(u"bad"), p, Pyx::PString(u"dflt")));
    // PString equality compares nodes, so this holds because both handles intern the same text.
    EXPECT_EQ(p, Pyx::PString(u"abc"));
    Pyx::String s;
    EXPECT_FALSE(o.Get(u"Script", s, Pyx::String(u"none")));
    EXPECT_EQ(Pyx::N(s.View()), "none");
}

TEST(Options, ListElementsWithSeparators) {
    Options o;
    // " OpenGL" continues the value with its blank, which GetNext trims; the empty piece between
    // the two commas is skipped, leaving three elements.
    o.ProcessRaw(u"-Render=DirectX9, OpenGL,,HAL");
    o.SetSeparators(u"Render", u",");
    std::vector<std::u16string> got;
    std::u16string e;
    int32_t cursor = 0;
    while (o.GetNext(u"Render", e, cursor))
        got.push_back(e);
    EXPECT_EQ(got, (std::vector<std::u16string>{u"DirectX9", u"OpenGL", u"HAL"}));

    // Separators for an absent option do not make it present.
    o.SetSeparators(u"Other", u",");
    EXPECT_FALSE(o.Get(u"Other"));
    // The loop above left the cursor advanced; a new walk has to start from 0.
    cursor = 0;
    EXPECT_FALSE(o.GetNext(u"Other", e, cursor));
}

}  // namespace
