// The user interface as the main program sees it. The program does not know which
// interface it runs: its entry hands AppMain a loader that makes one from the program's
// options before the task loop runs (the interface joins the engine's tasks itself and
// drives the main task from there). Failed() says whether the interface ended the run as
// a failure, which makes the program's exit code 1.
#pragma once

#include <memory>
#include <string>

namespace Pyx {
class Options;
}  // namespace Pyx

class KVRUserInterface {
public:
    virtual ~KVRUserInterface() = default;
    virtual bool Failed() const = 0;
};

// Makes the interface for the program's options; null and the reason in `error` when it
// cannot (a session file that cannot be read, say).
using KVRUserInterfaceLoader = std::unique_ptr<KVRUserInterface> (*)(const Pyx::Options& options,
                                                                      std::string& error);
