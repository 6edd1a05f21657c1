// A small program the engine base library's tests start as a real process, to
// watch what happens before main and after it returns.
//
//   PyxBasisChild startup   prints, one per line, the steps it sees from
//                           start-up to the very end of the process
//   PyxBasisChild cpu       prints the detected processor figures
//   PyxBasisChild parse <f> parses <f> as a configuration file and reads it as text
//                           under a memory limit, printing the results and log lines
#include "Pyx/PyxBasis/PyxCPU.h"
#include "Pyx/PyxBasis/PyxConfigParser.h"
#include "Pyx/PyxBasis/PyxException.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxStartup.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "testing/Sanitizers.h"

namespace {

bool g_trace = false;
[[maybe_unused]] constexpr rlim_t kParseMemoryLimit = rlim_t(768) << 20;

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
    if (mode == "parse" && argc == 3) {
        // Outside input under a memory limit: the address space without the sanitizer (whose
        // shadow memory takes more than any limit), its allocation limit with it (set by the
        // test through ASAN_OPTIONS).
#if !VELMORA_ASAN
        struct rlimit limit = {kParseMemoryLimit, kParseMemoryLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 1;
#endif
        Pyx::Log::SetConsole([](std::u16string_view line) {
            std::string text = Pyx::Utf16ToUtf8(line);
            std::printf("log %s", text.c_str());
        });
        std::u16string path = Pyx::Utf8ToUtf16(argv[2]);
        Pyx::ConfigParser parser;
        std::printf("result=%d\n", parser.Parse(path.c_str()));
        // The same file through the file layer's own text reader.
        Pyx::File file;
        int opened = file.Open(path.c_str(), Pyx::File::kReadDetect);
        std::printf("open=%d\n", opened);
        if (opened == 0 && (file.GetMode() & Pyx::File::kReadMask) == Pyx::File::kReadCompressed) {
            try {
                Pyx::TextBuffer text;
                file.ReadText(text, file.Size());
                std::printf("text=%zu\n", text.text.size());
            } catch (const Pyx::Exception& e) {
                std::printf("read error\n");
            }
        }
        std::fflush(stdout);
        return 0;
    }
    std::fprintf(stderr, "usage: PyxBasisChild startup|cpu|parse <file>\n");
    return 2;
}
