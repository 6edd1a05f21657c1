// Helpers of the IPC service tests: unique object names, the peer program's
// command line, bounded waits and a look at the shared-memory folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Pyx/PyxBasis/PyxProcess.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace pyx_test {

inline std::u16string UniqueName(const char* what) {
    static int serial = 0;
    return Pyx::Utf8ToUtf16(std::string("test.") + what + "." + std::to_string(getpid()) + "." +
                            std::to_string(++serial));
}

inline std::u16string ChildCommand(const std::string& args) {
    return Pyx::Utf8ToUtf16(std::string(PYX_IPC_CHILD) + " " + args);
}

// Waits (bounded) until `done` holds.
template <class F>
bool WaitFor(F done, int seconds = 30) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

inline bool WaitForExit(Pyx::Process* p, uint32_t& code) {
    return WaitFor([&] { return !p->IsAlive(); }) && p->GetExitCode(code);
}

inline bool ShmExists(const std::string& systemName) {
    struct stat st {};
    return stat(("/dev/shm" + systemName).c_str(), &st) == 0;
}

inline mode_t ShmMode(const std::string& systemName) {
    struct stat st {};
    return stat(("/dev/shm" + systemName).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace pyx_test
