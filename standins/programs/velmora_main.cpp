// Stand-in for the main program "velmora" while it does not exist: it records
// how it was started and, when asked, runs as the main program does for its
// neighbours (the mutex "Global\Velmora" and a window of class "PYX").
//
// Record: the file named by VELMORA_STANDIN_RECORD (nothing when unset) gets,
// one per line, "cwd=<current folder>", "arg=<argument>" for each argument
// after the program name, and "env:<name>=<value>" for the login variables
// that are set.
//
// With VELMORA_STANDIN_SERVE set to a number of seconds it then takes the
// mutex, creates the window (title "Velmora"), writes "serving" to the record
// and waits for WM_CLOSE or the end of that time; exit code 0, or 3 when the
// mutex is taken. Its file version is the main program's, 5.0.0.5038.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileVersion.h"
#include "platform/NamedMutex.h"
#include "platform/WindowBus.h"

using namespace velmora::platform;

// The main program's file version (a later build for update tests).
#ifndef VELMORA_STANDIN_BUILD
#define VELMORA_STANDIN_BUILD 5038
#endif
VELMORA_FILE_VERSION(5, 0, 0, VELMORA_STANDIN_BUILD);

int main(int argc, char** argv) {
    const char* record = std::getenv("VELMORA_STANDIN_RECORD");
    std::ofstream out;
    if (record && *record) out.open(record, std::ios::app);
    if (out) {
        std::error_code ec;
        out << "cwd=" << std::filesystem::current_path(ec).string() << "\n";
        for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
        for (const char* name : {"VELMORA_LOGIN_USERNAME", "VELMORA_LOGIN_PASSWORD"})
            if (const char* value = std::getenv(name)) out << "env:" << name << "=" << value << "\n";
        out.flush();
    }
    const char* serve = std::getenv("VELMORA_STANDIN_SERVE");
    if (!serve || !*serve) return 0;
    auto mutex = NamedMutex::TryCreateOwned(u"Global\\Velmora");
    if (!mutex) return 3;
    WindowBus bus;
    bool closed = false;
    auto window = bus.CreateWindow(u"PYX", u"Velmora", [&](const WindowMessage& m) -> int64_t {
        if (m.message == WM_CLOSE) closed = true;
        return 0;
    });
    if (!window) return 4;
    if (out) out << "serving\n" << std::flush;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(serve));
    while (!closed && std::chrono::steady_clock::now() < end) {
        bus.WaitMessage(std::chrono::milliseconds(200));
        bus.Pump();
    }
    return 0;
}
