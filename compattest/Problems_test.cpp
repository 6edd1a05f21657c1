/*
 * Checks how test results become listed problems, and which title and sound each code has. Ran
 * builds a table with chosen results written straight into its entries, so no real test has to
 * run. The parameterised Mapping cases pass such a table and a run mode to MapResultsToProblems
 * and compare the whole list. Separate tests cover slots without a test and the two lookups by
 * code.
 */
#include "compattest/Problems.h"

#include <gtest/gtest.h>

#include <map>

#include "compattest/TestTable.h"

namespace velmora::compat {
namespace {

// A table where every test is built; `results` sets the results of the latest
// run (every other test passed), `absent` leaves slots without a test.
TestTable Ran(const std::map<int, TestResult>& results, std::initializer_list<int> absent = {}) {
    TestTable table;
    for (int i = 0; i < TestTable::kTestCount; ++i) {
        // The function only makes the slot count as having a test; nothing here calls it, and the
        // result is set by hand.
        table.SetTest(i, [](PyxExtensionCheck&, TestText&, TestText&) { return kPassed; });
        table.GetTestEntry(i).result = kPassed;
    }
    // Chosen results go in before the absent slots are cleared, so a slot named in both ends up
    // absent.
    for (auto [i, r] : results) table.GetTestEntry(i).result = r;
    for (int i : absent) {
        table.SetTest(i, nullptr);
        table.GetTestEntry(i).result = kNotRun;
    }
    return table;
}

// One row of the mapping table: `results` is keyed by test index, while each pair in `expected` is
// a code and a severity.
struct MappingCase {
    const char* name;
    RunMode mode;
    std::map<int, TestResult> results;
    std::vector<Problem> expected;
};

// GoogleTest finds this by its name and argument types, and prints the case's name instead of its
// raw bytes when a check fails.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class Mapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, ListsTheProblemsOfTheRun) {
    const MappingCase& c = GetParam();
    // Comparing whole vectors also checks the order and that nothing extra is listed.
    EXPECT_EQ(MapResultsToProblems(Ran(c.results), c.mode), c.expected);
}

// One-letter names keep each case of the table below on a line or two.
constexpr RunMode I = RunMode::Interactive, S = RunMode::Setup, C = RunMode::Configure;

// Results to problem codes and severities.
INSTANTIATE_TEST_SUITE_P(
    Table, Mapping,
    ::testing::Values(
        MappingCase{"AllPass", I, {}, {}},
        MappingCase{"Os", I, {{0, kFailed}}, {{1, 1}}},
        MappingCase{"Internet", C, {{1, kFailed}}, {{2, 2}}},
        MappingCase{"CpuWithoutSse", I, {{2, kFailed}}, {{19, 1}}},
        MappingCase{"MemoryWarning", I, {{3, kWarning}}, {{3, 2}}},
        MappingCase{"MemoryCannotRunStillMaps", I, {{3, kCannotRun}}, {{3, 2}}},
        MappingCase{"DiskInteractiveIgnored", I, {{4, kWarning}}, {}},
        MappingCase{"DiskConfigureIgnored", C, {{4, kFailed}}, {}},
        MappingCase{"DiskSetupBlocks", S, {{4, kWarning}}, {{4, 1}}},
        MappingCase{"OpenGL", I, {{5, kFailed}}, {{6, 0}}},
        MappingCase{"Desktop", I, {{7, kFailed}}, {{5, 1}}},
        MappingCase{"CardType", I, {{8, kCannotRun}}, {{9, 2}}},
        MappingCase{"DriverAge", I, {{9, kWarning}}, {{8, 2}}},
        MappingCase{"Agp", I, {{10, kCannotRun}}, {{11, 2}}},
        MappingCase{"VideoMemory", I, {{11, kCannotRun}}, {{10, 2}}},
        MappingCase{"Stencil", I, {{12, kWarning}}, {{12, 3}}},
        MappingCase{"CardCodeOnceFrom8_13_14", I, {{8, kFailed}, {13, kWarning}, {14, kWarning}}, {{9, 2}}},
        MappingCase{"Combiners", I, {{15, kWarning}}, {{13, 3}}},
        MappingCase{"VertexShaders", I, {{16, kWarning}}, {{14, 3}}},
        MappingCase{"PixelShaders", I, {{17, kWarning}}, {{15, 3}}},
        MappingCase{"Bump", I, {{18, kWarning}}, {{16, 3}}},
        MappingCase{"EnvironmentOnceFrom19_20", I, {{19, kWarning}, {20, kCannotRun}}, {{17, 3}}},
        MappingCase{"VertexBuffers", I, {{21, kWarning}}, {{18, 2}}},
        MappingCase{"NotRunMaps", I, {{0, kNotRun}}, {{1, 1}}},
        MappingCase{"DirectXFailedSetup", S, {{6, kFailed}}, {{7, 1}}},
        MappingCase{"DirectXWarningSetupClosesGraphics", S, {{6, kWarning}, {8, kFailed}, {21, kWarning}, {3, kWarning}},
                    {{3, 2}, {7, 2}}},
        MappingCase{"DirectXNotRunSetupListsNothing", S, {{6, kNotRun}, {12, kWarning}}, {}},
        MappingCase{"DirectXCannotRunSetup", S, {{6, kCannotRun}}, {}},
        MappingCase{"DirectXFailedInteractiveNoCodeNoGraphics", I, {{6, kFailed}, {9, kWarning}, {5, kFailed}},
                    {{6, 0}}},
        MappingCase{"OrderIsTableOrder", I, {{21, kWarning}, {12, kWarning}, {0, kFailed}}, {{1, 1}, {12, 3}, {18, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mapping, SlotsWithoutATestNeverRaiseAProblem) {
    // Tests this build does not have never ran; their "Not Run" is no finding,
    // and a DirectX test that is absent closes no gate.
    TestTable table = Ran({{12, kWarning}}, {0, 1, 6});
    // If the absent slots counted, tests 0 and 1 would add codes 1 and 2, and test 6 would close
    // the gate and hide test 12. Only code 12 with severity 3 may remain.
    EXPECT_EQ(MapResultsToProblems(table, RunMode::Setup), (std::vector<Problem>{{12, 3}}));
    // A table that was never filled has no tests, so it gives an empty list and not one problem
    // per slot.
    EXPECT_TRUE(MapResultsToProblems(TestTable(), RunMode::Setup).empty());
}

// Codes 0 and 20 lie just outside the two ends of the title list. 12345 shows that the digits are
// decimal, and -1 becomes 4294967295 when converted to a 32-bit unsigned number.
TEST(ProblemTitle, KnownCodesAndTheNumberForm) {
    struct {
        int32_t code;
        const char* title;
    } cases[] = {
        {1, "Windows version not supported"},
        {4, "Insufficient Hard-Disk Space (<1Gb)"},
        {7, "DirectX needs updating"},
        {18, "Vertex buffers not supported "},
        {19, "CPU: SSE not found"},
        {0, "0x0000"},
        {20, "0x0020"},
        {12345, "0x12345"},
        {-1, "0x4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetProblemTitle(c.code), c.title) << c.code;
}

// Covers the edges of each range: 1 to 3 give 157 to 159, 4 stands apart with 175, and 5 to 18 run
// from 161 to 174. Code 19 has a title but no sound, so it gives 0 like the unknown codes.
TEST(ProblemSound, IdPerCode) {
    std::map<int32_t, int> expected = {{1, 157}, {2, 158}, {3, 159}, {4, 175}, {5, 161},
                                       {12, 168}, {18, 174}, {19, 0}, {0, 0}, {20, 0}};
    for (auto [code, id] : expected) EXPECT_EQ(ProblemSoundId(code), id) << code;
}

}  // namespace
}  // namespace velmora::compat
