/*
 * Turns the results of a test run into the problems shown to the user, and looks up the title and
 * sound of a problem code. MapResultsToProblems walks the tests in index order, takes code and
 * severity from kRaise, and adjusts them for the run mode and the DirectX result. The code it
 * yields is the key for the two lookups, and no state is kept between calls.
 */
#include "compattest/Problems.h"

#include <algorithm>

#include "Pyx/PyxBasis/PyxFormat.h"
#include "compattest/TestTable.h"

namespace velmora::compat {

namespace {
// Indexed by code; slot 0 is null because codes start at 1.
constexpr const char* kTitles[20] = {
    nullptr,
    "Windows version not supported",
    "Cannot detect internet connection",
    "Low System Memory (RAM)",
    "Insufficient Hard-Disk Space (<1Gb)",
    "Desktop colour depth may affect performance",
    "OpenGL failure",
    "DirectX needs updating",
    "3D video drivers need updating",
    "3D video card not supported",
    "Low Video memory",
    "Low AGP memory",
    "Stencil buffer below the minimum requirement",
    "Texture combiners not supported",
    "Vertex shaders not supported",
    "Pixel shaders not supported",
    "Bump mapping not supported",
    "Environment mapping not supported",
    "Vertex buffers not supported ",
    "CPU: SSE not found",
};

// Code and severity per test index, for the tests whose mapping is fixed.
struct Raise {
    int32_t code, severity;
};
// Indexed by test number, so the order must follow the table. The severity of entry 6 is replaced
// during the mapping.
constexpr Raise kRaise[TestTable::kTestCount] = {
    {1, 1},  {2, 2},  {19, 1}, {3, 2},  {4, 1},  {6, 0},  {7, 0},  {5, 1},  {9, 2},  {8, 2},  {11, 2},
    {10, 2}, {12, 3}, {9, 2},  {9, 2},  {13, 3}, {14, 3}, {15, 3}, {16, 3}, {17, 3}, {17, 3}, {18, 2},
};
constexpr int kTestDiskSpace = 4, kTestDirectX = 6, kFirstGraphicsTest = 8;
}  // namespace

std::string GetProblemTitle(int32_t code) {
    if (code >= 1 && code <= 19) return kTitles[code];
    // The digits after "0x" are decimal, and a negative code is printed as its unsigned value.
    return Pyx::StrFormatA("0x%04u", static_cast<unsigned>(code));
}

std::vector<Problem> MapResultsToProblems(const TestTable& table, RunMode mode) {
    std::vector<Problem> problems;
    // Works in a single pass because test 6 comes before the first graphics test, 8. Test 7 is not
    // gated.
    bool gate = true;
    for (int i = 0; i < TestTable::kTestCount; ++i) {
        if (!table.HasTest(i)) continue;  // never ran: nothing to report
        TestResult result = table.GetTestEntry(i).result;
        if (result == kPassed) continue;
        Problem p{kRaise[i].code, kRaise[i].severity};
        bool add = true;
        if (i == kTestDiskSpace) {
            add = mode == RunMode::Setup;
        } else if (i == kTestDirectX) {
            gate = false;
            add = mode == RunMode::Setup && (result == kFailed || result == kWarning);
            p.severity = result == kFailed ? 1 : 2;
        } else if (i >= kFirstGraphicsTest) {
            add = gate;
        }
        if (!add) continue;
        // The first test to raise a code also fixes its place and severity.
        if (std::none_of(problems.begin(), problems.end(), [&](const Problem& q) { return q.code == p.code; }))
            problems.push_back(p);
    }
    return problems;
}

int ProblemSoundId(int32_t code) {
    // Code 4 breaks the row because 156 + 4 is 160, the wizard's sound for going back.
    if (code >= 1 && code <= 3) return 156 + code;
    if (code == 4) return 175;
    if (code >= 5 && code <= 18) return code + 156;
    return 0;
}

}  // namespace velmora::compat
