#include "Pyx/PyxBasis/PyxStartup.h"

#include "Pyx/PyxBasis/PyxCPU.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxSync.h"

#include <atomic>
#include <clocale>
#include <cstdlib>

// Bounds of the start-up hook section, provided by the linker.
extern "C" Pyx::StartupHook __start_pyx_hooks[];
extern "C" Pyx::StartupHook __stop_pyx_hooks[];

// Referenced by the library's link options, so that every program linking the
// library carries this unit and starts the library.
extern "C" {
extern const int pyx_startup_anchor;
const int pyx_startup_anchor = 1;
}

namespace Pyx {

ExitCallbackList exitCallbacks = {};

namespace {

// Bit 0 set once the module is attached.
std::atomic<uint32_t> g_attachGuard{0};

void StartupHookOfLibrary() { AttachModule(); }

}  // namespace

PYX_STARTUP_HOOK(StartupHookOfLibrary);

bool ExitCallbackList::Add(ExitCallback callback) {
    if (count >= kCapacity) return false;
    entries[count++] = callback;
    return true;
}

void ExitCallbackList::Run() {
    while (count > 0) {
        --count;
        if (entries[count]) entries[count]();
    }
}

void RunStartupHooks(const StartupHook* begin, const StartupHook* end, int (*atExit)(void (*)())) {
    // The exit runner is queued before any hook attaches anything, so that
    // whatever the hooks queue for exit (the thread-local index registry's
    // teardown, static objects) runs before the exit callbacks.
    atExit(RunExitCallbacks);
    for (const StartupHook* hook = begin; hook < end; ++hook) {
        if (*hook) (*hook)();
    }
}

void RunStartupHooks() { RunStartupHooks(__start_pyx_hooks, __stop_pyx_hooks, std::atexit); }

void AttachModule() {
    if (g_attachGuard.fetch_or(1u) & 1u) return;
    try {
        ProcessAttach();
    } catch (...) {
        g_attachGuard.fetch_and(~1u);
        throw;
    }
    exitCallbacks.Add(ProcessDetach);
}

bool IsModuleAttached() { return (g_attachGuard.load() & 1u) != 0; }

void RunExitCallbacks() { exitCallbacks.Run(); }

bool AddExitCallback(ExitCallback callback) { return exitCallbacks.Add(callback); }

void ProcessAttach() {
    Log::GetClient(u"DLL")->OutputString(LogClient::LevelDiag, u"Process Attach: PyxBasis");
    // The system's 8-bit code page is UTF-8 here. Only character types change:
    // number formatting keeps the "C" rules.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    KernelStartup();
}

void KernelStartup() {
    PString::InitCache();
    CPUIdentification::Detect();
    Time::SetTimerPinning(CPUIdentification::timerNeedsPinning);
    TlsRegistry::Startup();
}

void ProcessDetach() {
    Log::GetClient(u"DLL")->OutputString(LogClient::LevelDiag, u"Process Detach: PyxBasis");
    PString::DestroyCache();
    Log::Shutdown();
}

namespace {
// Ahead of every initialiser without a priority, in the library and in the program.
__attribute__((constructor(101))) void StartLibrary() { RunStartupHooks(); }
}  // namespace

}  // namespace Pyx
