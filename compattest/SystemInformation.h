// The "System Information" section of the diagnostic report: time of the
// report, operating system, screen, memory, the processor's measured clock
// speed, identity and features, the maker's name and model and the power
// state. Every value comes through SystemInfoSources; Machine() reads this
// Linux machine (os-release and uname, the X display, sysinfo and
// /proc/self/status, the time-stamp counter, /proc/cpuinfo and sysconf, the
// firmware's DMI names, /sys/class/power_supply).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "compattest/ReportText.h"
#include "compattest/SystemSources.h"

namespace velmora::compat {

struct ProcessorInfo {
    uint32_t oemId = 0, count = 0, pageSize = 0, type = 0, architecture = 0, level = 0, revision = 0,
             granularity = 0;
    bool ntFamily = true;  // the processor features are listed
    // Per processor: identifier and name (either may be empty).
    std::vector<std::pair<std::string, std::string>> names;
    bool threeDNow = false, fpEmulated = false, fpPrecisionErrata = false, mmx = false, pae = false, rdtsc = false,
         sse = false, sse2 = false;
};

struct PowerStatus {
    uint8_t acLine = 255;        // 0 offline, 1 online, 255 unknown
    uint8_t batteryFlag = 255;   // 1 high, 2 low, 4 critical, 8 charging, 128 no battery, 255 unknown
    uint8_t percent = 255;       // 255 unknown
    uint32_t lifeSeconds = 0xFFFFFFFF;      // unknown
    uint32_t fullLifeSeconds = 0xFFFFFFFF;  // unknown
};

struct SystemInfoSources {
    std::function<std::time_t()> now;
    std::function<std::string()> osText;
    std::function<DesktopInfo()> screen;
    std::function<MemoryStatus()> memory;
    std::function<uint64_t()> virtualFree;  // bytes of address space the process can still map
    std::function<uint64_t()> cycleCounter;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<ProcessorInfo()> processor;
    std::function<std::pair<std::string, std::string>()> oem;  // manufacturer, model
    std::function<PowerStatus()> power;

    static SystemInfoSources Machine();
};

// The section's entries, in the report's order.
std::vector<ReportEntry> SystemInformationEntries(const SystemInfoSources& sources);
// "~2.40 GHZ" above 1000 MHz, else "~998 MHZ".
std::string ClockSpeedText(double mhz);
// "%7.0f MB" of bytes >> 20 without the leading blanks.
std::string MegabytesText(uint64_t bytes);
void AddPowerStatus(const PowerStatus& power, std::vector<ReportEntry>& entries);

}  // namespace velmora::compat
