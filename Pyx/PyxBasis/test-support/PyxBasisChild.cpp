// A small program the engine base library's tests start as a real process, to
// watch what happens before main and after it returns.
//
//   PyxBasisChild startup   prints, one per line, the steps it sees from
//                           start-up to the very end of the process
//   PyxBasisChild cpu       prints the detected processor figures
#include "Pyx/PyxBasis/PyxCPU.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxStartup.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool g_trace = false;

void Say(const std::string& line) {
    if (!g_trace) return;
    std::string text = line + "\n";
    ssize_t ignored = write(1, text.data(), text.size());
    (void)ignored;
}

bool IsTraceRun() {
    // The command line is not at hand before main; the kernel keeps it.
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return false;
    char buf[4096] = {};
    size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    size_t first = std::strlen(buf) + 1;
    return first < n && std::strcmp(buf + first, "startup") == 0;
}

// This file is linked ahead of the library, so this hook comes first in the
// section: it runs before the library attaches and opens the library's log
// lines to the test.
void ProgramHook() {
    g_trace = IsTraceRun();
    Say(std::string("hook attached=") + (Pyx::IsModuleAttached() ? "1" : "0"));
    if (!g_trace) return;
    Pyx::Log::SetConsole([](std::u16string_view line) {
        std::string text = Pyx::Utf16ToUtf8(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        Say("log " + text.substr(text.find(": ") == std::string::npos ? 0 : text.find(": ") + 2));
    });
    Pyx::Log::GetClient(u"DLL")->SetThreshold(Pyx::LogClient::LevelDiag);
}
PYX_STARTUP_HOOK(ProgramHook);
PYX_STARTUP_HOOK(nullptr);

struct ProgramStatic {
    Pyx::PString name{u"ProgramStaticName"};
    ProgramStatic() {
        Say(std::string("static attached=") + (Pyx::IsModuleAttached() ? "1" : "0") +
            " detected=" + (Pyx::CPUIdentification::IsDetected() ? "1" : "0") +
            " tls=" + (Pyx::ThreadIndex != Pyx::kNoTlsIndex ? "1" : "0"));
    }
    ~ProgramStatic() { Say(std::string("static-exit cache=") + (Pyx::PString::Cache() ? "1" : "0")); }
} g_programStatic;

void ProgramExitCallback() {
    Pyx::PStringCache* cache = Pyx::PString::Cache();
    Say(std::string("exit-callback cache=") + (cache ? "1" : "0") +
        " live=" + (cache ? std::to_string(cache->GetStats().liveStrings) : "-"));
}

// Runs after every exit handler of the process.
__attribute__((destructor)) void Final() {
    Say(std::string("final cache=") + (Pyx::PString::Cache() ? "1" : "0"));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup") {
        // Asking again attaches nothing more.
        Pyx::AttachModule();
        Pyx::ModuleAttach again;
        (void)again;
        Say("main exit-callbacks=" + std::to_string(Pyx::exitCallbacks.count));
        Pyx::AddExitCallback(ProgramExitCallback);
        return 0;
    }
    if (mode == "cpu") {
        Pyx::SpinLock spin;
        std::printf("available=%u fallback=%d\n", Pyx::CPUIdentification::numProcessorsAvailable,
                    spin.UsesFallback() ? 1 : 0);
        if (!spin.Lock()) return 1;
        spin.Unlock();
        return 0;
    }
    std::fprintf(stderr, "usage: PyxBasisChild startup|cpu\n");
    return 2;
}
