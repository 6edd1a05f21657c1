#include "Pyx/PyxBasis/PyxNamedObject.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxPercentText.h"
#include "Pyx/PyxBasis/PyxRuntimeFolder.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

std::string SystemObjectName(const char16_t* name) {
    if (!name || !*name) return std::string();
    const std::string out = "/velmora." + std::to_string(static_cast<unsigned long>(geteuid())) + "." +
                            PercentEncode(Utf16ToUtf8(name), FileNameByte);
    // Named semaphores add "sem." in front of the name in /dev/shm.
    if (out.size() > NAME_MAX - 4) return std::string();
    return out;
}

bool OwnedByUsOnly(const struct stat& st) {
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string SocketFolder() {
    std::string folder;
    if (const char* v = std::getenv("VELMORA_RUNTIME_DIR"); v && *v) {
        // The same folder the instance lock takes: absolute, and this user's alone, or a
        // user who may rename its entries could put another "ipc" in place of ours.
        if (v[0] != '/') return std::string();
        mkdir(v, 0700);
        if (CheckPrivateFolder(v) != 0) return std::string();
        folder = std::string(v) + "/ipc";
    } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
        folder = std::string(x) + "/velmora";
    } else {
        // The shared temporary folder: never a name someone else may have made first.
        folder = SharedTempRuntimeFolder(TempFolderFromEnvironment(), UserDataFromEnvironment()).folder;
        if (folder.empty()) return std::string();
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return CheckPrivateFolder(folder) == 0 ? folder : std::string();
}

timespec MonotonicDeadline(uint32_t timeoutMs) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

uint32_t MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= int64_t{UINT32_MAX} ? UINT32_MAX - 1 : static_cast<uint32_t>(ms);
}

}  // namespace Pyx
