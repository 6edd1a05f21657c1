// SystemSources: where the system tests read the machine from.
//
// Machine() answers from this Linux machine: uname (a Linux system counts as
// the supported platform family), getaddrinfo, the processor's time-stamp
// counter and identification (the engine's processor detection), sysinfo and
// /proc/meminfo, /proc/self/exe and /proc/self/mounts with statvfs, and the X
// display named by $DISPLAY. Every member is a seam: tests replace single
// members to stand in another machine.
//
// Drives are mount points. A fixed drive is a mounted local disk file system
// (ext4, xfs, btrfs, overlay, ...); optical discs, network shares and the
// kernel's own file systems are not fixed.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace velmora::compat {

struct OsVersion {
    bool ok = true;
    bool nt = true;  // the supported platform family
    uint32_t major = 0;
    uint32_t minor = 0;
};

struct MemoryStatus {
    bool ok = false;
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
};

struct DriveInfo {
    std::string root;
    bool fixed = false;
    bool spaceKnown = false;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;  // free to the calling user
};

struct DesktopInfo {
    bool ok = false;
    int width = 0;
    int height = 0;
    int bits = 0;
};

struct SystemSources {
    std::function<OsVersion()> osVersion;
    // The first IPv4 address of `host` in dotted form; false when not found.
    std::function<bool(const std::string& host, std::string& address)> resolve;
    std::string supportHost;
    std::function<uint64_t()> cycleCounter;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<bool()> hasSSE;
    std::function<MemoryStatus()> memory;
    // The path of the running program.
    std::function<std::string()> programPath;
    std::function<std::vector<DriveInfo>()> drives;
    std::function<DesktopInfo()> desktop;
    std::function<std::time_t()> now;

    static SystemSources Machine();
};

// The screen of the X display named by $DISPLAY; not ok without one.
DesktopInfo ReadXDesktop();
// True for the file-system types that count as a fixed drive.
bool IsFixedFileSystem(const std::string& type);
// The mounted file systems of a mounts table ("/proc/self/mounts" lines):
// mount point (octal escapes decoded) and whether it is fixed; space unknown.
std::vector<DriveInfo> ParseMounts(const std::string& text);

}  // namespace velmora::compat
