/*
 * Reads the live Linux machine and hands the answers out through the function members of
 * SystemSources. Machine() only binds the readers, which run when a test calls them; the support
 * host alone is settled at once, from the environment. A failed read shows in the returned value:
 * ok false, an empty path or spaceKnown false. Drives take two steps: ParseMounts() turns the
 * mounts table into roots and fixed flags, then MachineDrives() adds the space of the fixed ones.
 */
#include "compattest/SystemSources.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "Pyx/PyxBasis/PyxCPU.h"
#include "compattest/CycleTimer.h"
#include "compattest/DiagStrings.h"
#include "compattest/MachineText.h"

namespace velmora::compat {

namespace {

// Undoes the octal escapes of the mounts table: "\040" is 4 * 8 = 32, a blank. A backslash without
// three octal digits after it is copied as it stands.
std::string DecodeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                // The mask keeps one byte: the digits 777 give 511, which becomes 255.
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8) & 0xFF);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

OsVersion MachineOsVersion() {
    OsVersion v;
    utsname name{};
    if (uname(&name) != 0) {
        v.ok = false;
        return v;
    }
    unsigned major = 0, minor = 0;
    // A release such as "6.1.0-13-amd64" gives 6 and 1; a number that doesn't parse stays 0.
    std::sscanf(name.release, "%u.%u", &major, &minor);
    v.major = major;
    v.minor = minor;
    return v;
}

bool MachineResolve(const std::string& host, std::string& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The AF_INET hint is what makes the sockaddr_in view valid. The text has to be made before
    // freeaddrinfo(), because `in` points into that list.
    bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    if (ok) address = text;
    return ok;
}

MemoryStatus MachineMemory() {
    MemoryStatus status;
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return status;
    status.ok = true;
    // Widened before multiplying, so the product can't overflow where the counters are 32 bits
    // wide.
    status.totalBytes = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    status.availableBytes = static_cast<uint64_t>(info.freeram) * info.mem_unit;
    // The kernel's own estimate of what a program can still have, when it gives one.
    std::istringstream meminfo(ReadMachineFile("/proc/meminfo"));
    std::string key;
    uint64_t kilobytes = 0;
    std::string unit;
    // getline() takes the unit and the line end, so the next key starts a new line. If parsing
    // stops before MemAvailable, the freeram figure stays.
    while (meminfo >> key >> kilobytes) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") status.availableBytes = kilobytes * 1024;
    }
    return status;
}

std::string MachineProgramPath() {
    char buffer[4096] = {};
    // readlink() writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::vector<DriveInfo> MachineDrives() {
    std::vector<DriveInfo> drives = ParseMounts(ReadMachineFile("/proc/self/mounts"));
    for (DriveInfo& d : drives) {
        // Other mounts are never asked for their space, so an unresponsive network share can't
        // stall the list here.
        if (!d.fixed) continue;
        struct statvfs fs {};
        if (statvfs(d.root.c_str(), &fs) != 0) continue;
        d.spaceKnown = true;
        d.totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
        // f_bavail leaves out the blocks reserved for privileged users; f_bfree would count them.
        d.freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    }
    return drives;
}

}  // namespace

bool IsFixedFileSystem(const std::string& type) {
    static const std::set<std::string> fixed = {"ext2", "ext3", "ext4",  "xfs",   "btrfs", "f2fs",     "zfs",
                                                "jfs",  "vfat", "exfat", "ntfs",  "ntfs3", "reiserfs", "bcachefs",
                                                "overlay"};
    return fixed.count(type) != 0;
}

std::vector<DriveInfo> ParseMounts(const std::string& text) {
    std::vector<DriveInfo> drives;
    std::set<std::string> seen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string source, mountPoint, type;
        if (!(fields >> source >> mountPoint >> type)) continue;
        DriveInfo d;
        d.root = DecodeMountField(mountPoint);
        d.fixed = IsFixedFileSystem(type);
        // Compared after decoding; the first line for a mount point wins and later ones are
        // dropped.
        if (!seen.insert(d.root).second) continue;
        drives.push_back(std::move(d));
    }
    return drives;
}

SystemSources SystemSources::Machine() {
    SystemSources s;
    s.osVersion = MachineOsVersion;
    s.resolve = MachineResolve;
    // Tests name a host of their own (resolved on loopback) so that no run
    // under test ever asks a name server.
    const char* host = std::getenv("VELMORA_SUPPORT_HOST");
    // A variable that is set but empty counts as unset.
    s.supportHost = host && *host ? host : kSupportHost;
    s.cycleCounter = CycleTimer::ReadProcessorCounter;
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    s.hasSSE = [] {
        Pyx::CPUIdentification::Detect();
        // Detect() runs on each call, ahead of this lookup; any state other than Present counts as
        // no SSE.
        return Pyx::CPUIdentification::cpuFeatures[Pyx::CPUIdentification::SSE] == Pyx::CPUIdentification::Present;
    };
    s.memory = MachineMemory;
    s.programPath = MachineProgramPath;
    s.drives = MachineDrives;
    s.desktop = ReadXDesktop;
    s.now = [] { return std::time(nullptr); };
    return s;
}

}  // namespace velmora::compat
