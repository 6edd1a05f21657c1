// Stand-in for the main program "velmora" while it does not exist: it records
// how it was started and, when asked, runs as the main program does for its
// neighbours (the mutex "Global\Velmora" and a window of class "PYX").
//
// Record: see StandinRecord.h.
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

#include "StandinRecord.h"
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
    std::ofstream out;
    RecordStart(argc, argv, out, false);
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
