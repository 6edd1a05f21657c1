// The process exception handler. Main runs the program's entry function under a
// guard: an exception that escapes it is reported (its text on the standard
// error stream and, once Init has named a crash-report prefix through the
// option CorePrefix, in the file "<prefix>Crash.txt") and the process ends with
// the exit code kCrashExitCode. Without an escaping exception Main returns the
// function's result.
#pragma once

#include <string>

namespace Pyx {

class Options;

class ExceptionHandler {
public:
    using Function = int (*)(void* argument);
    static constexpr int kCrashExitCode = 3;

    static int Main(Function function, void* argument);
    // Takes the crash-report prefix from the option CorePrefix (a path and file
    // name prefix, written with either kind of slash).
    static void Init(const Options& options);
    // The report file Main writes, or empty before Init named a prefix.
    static std::string ReportPath();
};

}  // namespace Pyx
