// The table of the 22 tests of the compatibility test, in run order.
//
// Each entry holds the test's name (replaced by the test's summary after a run
// in which the test wrote one), its detail text from the latest run, an unused
// spare text, a fixed description (stored only), the latest result and the
// operation that performs the test. The names, descriptions and run order are
// fixed; the operations are installed by the code that builds the tests
// (InstallBuiltTests, BuiltTests.h). A slot without an operation is a test this
// build does not have: the runner skips it, it raises no problem and its result
// stays "Not Run", so the program never reports a test it did not run.
//
// The program uses one process-wide table (Global), whose names, messages and
// results of one run stay until the next run overwrites them. Tests make tables
// of their own. A table is used by the test worker only while a run is going.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "compattest/DiagTypes.h"
#include "compattest/TestText.h"

namespace velmora::compat {

class PyxExtensionCheck;

// Performs one test on the run's suite; writes its one-line summary and its
// (possibly multi-line, "\r\n"-separated) detail and gives the result.
using TestOperation = std::function<TestResult(PyxExtensionCheck& suite, TestText& summary, TestText& detail)>;

struct TestEntry {
    std::string name;
    std::string message;
    std::string spare;
    std::string description;
    TestResult result = kNotRun;
    TestOperation test;
};

class TestTable {
public:
    static constexpr int kTestCount = 22;

    // The 22 entries with their names and descriptions and no operations.
    TestTable();

    static TestTable& Global();

    int GetTestCount() const { return kTestCount; }
    // The entry of `index`, or entry 0 for an index outside the table.
    TestEntry& GetTestEntry(int index);
    const TestEntry& GetTestEntry(int index) const;

    void SetTest(int index, TestOperation test);
    bool HasTest(int index) const;
    // How many slots have an operation.
    int PresentCount() const;

    // Runs test `index` on `suite` and stores its outcome in the entry: the
    // result; the summary, when not empty, as the name; the detail as the message.
    void RunTest(int index, PyxExtensionCheck& suite);

private:
    std::array<TestEntry, kTestCount> entries_;
};

}  // namespace velmora::compat
