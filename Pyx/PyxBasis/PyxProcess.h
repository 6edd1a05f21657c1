// Pyx::Process: a program this process started, reference counted.
//
// LaunchProcess takes a command line in the engine's (Windows) form, splits it
// by the usual rules (blanks outside double quotes, 2n backslashes before a
// quote give n and open or close the quote, 2n+1 give n and a literal quote)
// and starts the program with that argument vector, never through a shell. The
// program (first argument, backslashes as separators) is used as given when it
// is absolute and otherwise looked up in the running program's folder; a name
// ending in ".exe" that does not exist there is tried without it. Mode 1 keeps
// the console (standard streams inherited), mode 2 starts it without one
// (streams on /dev/null). Null when it cannot be started.
//
// IsAlive is true until the program ends. GetExitCode is false while it runs or
// when no code can be had; a program ended by a signal gives 128 + the signal.
// Releasing the last reference does not end the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxReference.h"

namespace Pyx {

class Process : public ReferenceCount {
public:
    enum Mode : int { kWithConsole = 1, kWithoutConsole = 2 };

    static Process* LaunchProcess(const char16_t* commandLine, int mode);
    // Splits a command line (exposed for callers that build or check one).
    static std::vector<std::string> SplitCommandLine(std::u16string_view commandLine);

    bool IsAlive();
    bool GetExitCode(uint32_t& code);
    // Ends the program at once (SIGKILL through its process descriptor) and
    // waits for it. True when it has ended.
    bool Kill();
    uint32_t GetProcessId() const { return static_cast<uint32_t>(pid_); }

protected:
    ~Process() override;

private:
    Process(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    bool Reap(bool wait);

    int pid_;
    int pidfd_;
    bool ended_ = false;
    bool haveCode_ = false;
    uint32_t code_ = 0;
};

}  // namespace Pyx
