/*
 * Holds the fixed texts of the tests and the table that pairs them with installed operations and
 * their latest outcome. The constructor copies names and descriptions from kRows, SetTest puts
 * operations into slots, and RunTest calls one and stores what it wrote. The position in kRows
 * ties everything together: the row, the entry and the index given to SetTest and RunTest must
 * mean the same test. The methods take no lock, so callers must keep concurrent users of one table
 * apart.
 */
#include "compattest/TestTable.h"

#include <memory>

namespace velmora::compat {

// An unknown value gives an empty string rather than null, so callers can print or compare the
// answer without a check. The strings are literals and stay valid for the whole program.
const char* TestResultName(int32_t result) {
    switch (result) {
    case kNotRun: return "Not Run";
    case kFailed: return "Failed";
    case kPassed: return "Passed";
    case kWarning: return "Warning";
    case kCannotRun: return "Cannot Run";
    default: return "";
    }
}

namespace {
// Plain pointers to literals allow the rows to be constexpr. The entries need strings of their
// own, because a run can replace an entry's name.
struct Row {
    const char* name;
    const char* description;
};
// Run order; the numbers in the descriptions are not the tests' thresholds.
constexpr Row kRows[TestTable::kTestCount] = {
    {"OS : Version", "Test for Windows Version. "},
    {"Internet Connection",
     "Tests if is present an Internet Connection. Velmora needs an internet connection to be updated. "},
    {"CPU", "Tests the capabilities and speed of the CPU. Velmora needs at least 1 GHz to run well. "},
    {"System Memory", "Tests for the amount of system memory. Velmora typically requires 256 MB"},
    {"Hard Drive Space",
     "Tests for the amount of free hard drive space.  Velmora typically requires 1 GB after installation for "
     "additonal content and save files"},
    {"OpenGL : Version", "Tests for the OpenGL version"},
    {"DirectX : Version", "Tests for the DirectX version"},
    {"Desktop Mode",
     "Tests if the current desktop settings will run Velmora in windowed mode.  If this test fails, other tests "
     "could also fail, but Velmora might still run in fullscreen mode."},
    {"Card Type", "Tests the type of video card on this system."},
    {"Video Driver's Age",
     "Tests the age of display drivers on this system.  Drivers older than 12 months should probably be updated."},
    {"AGP Memory",
     "Tests for the maximum and available AGP memory.  Velmora typically requires 10 MB, however Velmora can run "
     "with less AGP memory than this."},
    {"Video Memory",
     "Tests for the maximum and available Video card memory.  Velmora typically requires 32 MB, however Velmora "
     "can run with less video memory than this."},
    {"Stencil Buffer",
     "Tests for stencil buffer support.  The stencil buffer is used in Velmora for advanced effects such as "
     "shadows.  These effects are disabled if there is no stencil buffer."},
    {"Multi-Texturing",
     "Tests for the number of simultaneously active textures when rendering.  Two textures are generally enough "
     "for most applications."},
    {"Texture Compression DXT", "Tests for texture (DXT) compression support."},
    {"Texture Combiners",
     "Tests for hardware texture combiner support.  This is used for combining textures to create effects such "
     "as reflective and glossy surfaces.  These effects may be absent or run poorly if this support is not "
     "present."},
    {"Vertex Shaders",
     "Tests for hardware vertex shader support.  Vertex shaders are used for advanced visual effects and "
     "animating objects in the hardware.  If this support is not present, visual effects might be absent or run "
     "poorly and animations will be updated in software, impacting system performance."},
    {"Pixel Shaders",
     "Tests for hardware pixel shader support.  Pixel shaders are used for advanced surface effects.  These "
     "effects will be absent if this support is not present."},
    {"Bump Mapping",
     "Tests for hardware bump mapping support.  Bump mapping is used to increase the apparent detail of a "
     "surface."},
    {"Spherical Environment Mapping",
     "Tests for hardware spherical environment mapping support. Spherical environment mapping enables "
     "reflections to be added to objects."},
    {"Cubic Environment Mapping",
     "Tests for hardware cubic environment mapping support. Cubic environment mapping enables more accurate "
     "reflections to be added to objects."},
    {"Vertex Buffers",
     "Tests for hardware vertex buffer support.  Vertex buffers accelerate the rendering of geometry.  No vertex "
     "buffer support will impact the performance of Velmora."},
};
}  // namespace

// kRows must fill all 22 rows. The compiler accepts a shorter list and zero-fills the rest, and
// assigning such a null name to a string is undefined.
TestTable::TestTable() {
    for (int i = 0; i < kTestCount; ++i) {
        entries_[i].name = kRows[i].name;
        entries_[i].description = kRows[i].description;
    }
}

// The local static is set up once, on the first call, even when several threads arrive together.
TestTable& TestTable::Global() {
    // Never destroyed: a worker the wizard stopped waiting for may still run a
    // test and write its result while the process ends.
    static TestTable* table = new TestTable;
    return *table;
}

// The fallback keeps the reference valid for any index, so -1 and 22 both give the first entry. A
// caller that must tell a wrong index from the first test has to check the range itself.
TestEntry& TestTable::GetTestEntry(int index) { return entries_[index >= 0 && index < kTestCount ? index : 0]; }
const TestEntry& TestTable::GetTestEntry(int index) const {
    return entries_[index >= 0 && index < kTestCount ? index : 0];
}

// An index outside 0 to 21 is dropped here instead of falling back, so a wrong index cannot
// replace the operation of entry 0. An empty operation makes the slot absent again; the name,
// message and result stay as they are.
void TestTable::SetTest(int index, TestOperation test) {
    if (index >= 0 && index < kTestCount) entries_[index].test = std::move(test);
}

// The range check must come first: it stops the evaluation before entries_ is indexed out of
// bounds.
bool TestTable::HasTest(int index) const { return index >= 0 && index < kTestCount && entries_[index].test; }

// Counts the same slots that HasTest accepts, so the runner's total agrees with the number of
// tests its loop runs when nothing cancels it.
int TestTable::PresentCount() const {
    int n = 0;
    for (const TestEntry& e : entries_) n += e.test ? 1 : 0;
    return n;
}

// The index must be in range, because GetTestEntry maps any other to entry 0, whose test would
// then run. A slot without an operation returns early and keeps its stored name, message and
// result.
void TestTable::RunTest(int index, PyxExtensionCheck& suite) {
    TestEntry& entry = GetTestEntry(index);
    if (!entry.test) return;
    // Two zero-filled buffers per call, as a test may expect.
    auto summary = std::make_unique<TestText>();
    auto detail = std::make_unique<TestText>();
    entry.result = entry.test(suite, *summary, *detail);
    // An empty summary keeps the earlier name, so the entry does not lose its label. The message
    // is replaced even by an empty detail, so no text of an earlier run lingers beside the new
    // result.
    if (!summary->empty()) entry.name = std::string(summary->view());
    entry.message = std::string(detail->view());
}

}  // namespace velmora::compat
