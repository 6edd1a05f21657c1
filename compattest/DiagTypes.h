// Values shared by every part of the compatibility test: the run mode chosen on
// the command line, the result of one test, and a problem (code and severity).
#pragma once

#include <cstdint>

namespace velmora::compat {

// Chosen once at start-up from the command line (DiagCommandLine.h).
enum class RunMode : int32_t {
    Interactive = 0,  // started by a user; record in the temporary folder, opened when done
    Setup = 1,        // started by the installer; Cancel asks before aborting the installation
    Configure = 2,    // silent configuration run; Cancel does nothing; short pauses
};

enum TestResult : int32_t {
    kNotRun = 0,
    kFailed = 1,
    kPassed = 2,
    kWarning = 3,
    kCannotRun = 4,
};

// "Not Run", "Failed", "Passed", "Warning", "Cannot Run"; "" for any other value.
const char* TestResultName(int32_t result);

// A listed problem: a code 1..19 and its severity (1 blocking, 2, 3, 0).
struct Problem {
    int32_t code = 0;
    int32_t severity = 0;
    bool operator==(const Problem&) const = default;
};

}  // namespace velmora::compat
