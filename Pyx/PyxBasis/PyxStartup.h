// Start-up and shut-down of the engine base library.
//
// The library starts while the program's static objects are being built,
// before any code of the program runs, and shuts down after the last of them
// has been destroyed:
//
//  1. RunStartupHooks runs from an initialiser of the highest priority (ahead
//     of every ordinary static initialiser of the library and the program). It
//     first queues RunExitCallbacks for process exit, then calls every non-null
//     hook of the start-up hook section in address order. The library's own
//     hook attaches the module: ProcessAttach (log line, character-type locale,
//     KernelStartup: string cache, processor detection, clock pinning,
//     thread-local index registry) and appends ProcessDetach to the exit
//     callbacks.
//  2. At exit (last queued first): the program's static destructors and the
//     library's function-local statics (the thread-local index registry among
//     them), then RunExitCallbacks, last appended first, ending with
//     ProcessDetach (log line, string cache destroyed, log channels freed).
//     Static interned strings therefore release their nodes while the cache
//     still exists, and log channels outlive everything that logs at exit.
//
// Modules add hooks with PYX_STARTUP_HOOK(function). A unit that needs the
// library attached before its own statics holds a static ModuleAttach (attach
// runs once however often it is asked for).
//
// Everything here runs on the thread that starts or ends the process.
#pragma once

#include <cstdint>

namespace Pyx {

using StartupHook = void (*)();
using ExitCallback = void (*)();

// The process-wide list of exit callbacks.
struct ExitCallbackList {
    static constexpr uint32_t kCapacity = 1024;
    ExitCallback entries[kCapacity];
    uint32_t count;

    // False (and nothing stored) when the list is full.
    bool Add(ExitCallback callback);
    // Calls the callbacks last-added first; one added during the run is called
    // in the same run.
    void Run();
};
extern ExitCallbackList exitCallbacks;

void RunStartupHooks();
// The steps of RunStartupHooks over a given hook range and exit registration.
void RunStartupHooks(const StartupHook* begin, const StartupHook* end, int (*atExit)(void (*)()));

void AttachModule();
bool IsModuleAttached();
void RunExitCallbacks();
bool AddExitCallback(ExitCallback callback);

void ProcessAttach();
void KernelStartup();
void ProcessDetach();

class ModuleAttach {
public:
    ModuleAttach() { AttachModule(); }
};

}  // namespace Pyx

#define PYX_STARTUP_HOOK_CONCAT2(a, b) a##b
#define PYX_STARTUP_HOOK_CONCAT(a, b) PYX_STARTUP_HOOK_CONCAT2(a, b)
// Places `function` in the start-up hook section.
#define PYX_STARTUP_HOOK(function)                                                           \
    __attribute__((used, section("pyx_hooks"))) static ::Pyx::StartupHook PYX_STARTUP_HOOK_CONCAT( \
        pyxStartupHook_, __LINE__) = (function)
