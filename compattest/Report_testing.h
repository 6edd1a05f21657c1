// A fixed machine for the diagnostic report: every source of the system
// information, the process list and the device list answers the same on every
// run, so the report can be compared byte for byte.
#pragma once

#include "compattest/DiagnosticReport.h"

namespace velmora::compat::testing {

// The values are picked so that SystemInformationEntries goes through its less common branches
// too: a blank OEM model, a processor without a name and a machine without a battery. Changing one
// changes the expected report text.
inline ReportSources FixedReportSources() {
    ReportSources r;
    SystemInfoSources& s = r.system;
    // The instant is fixed, but the report formats it with localtime_r, so the printed hour also
    // depends on the time zone in force.
    s.now = [] { return std::time_t{1765720800}; };  // 14/12/2025, 14:00:00 UTC
    s.osText = [] { return std::string("Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)"); };
    s.screen = [] { return DesktopInfo{true, 1280, 1024, 24}; };
    // In whole megabytes these are 2048 MB in all and 1029 MB free (1024 + 5).
    s.memory = [] { return MemoryStatus{true, 2147483648ull, 1073741824ull + 5u * 1048576u}; };
    s.virtualFree = [] { return uint64_t{140737488355328ull - 4294967296ull}; };
    // Both lambdas share ownership of the counter, so it outlives this function. Only sleep moves
    // it, by 2400000000 cycles whatever the duration asked: one sleep of a second therefore
    // measures 2400 MHz, printed as "~2.40 GHZ".
    auto counter = std::make_shared<uint64_t>(0);
    s.cycleCounter = [counter] { return *counter; };
    s.sleep = [counter](std::chrono::milliseconds) { *counter += 2400000000ull; };
    s.processor = [] {
        ProcessorInfo p;
        p.oemId = 9, p.count = 2, p.pageSize = 4096, p.type = 8664, p.architecture = 9, p.level = 6;
        // Model in the high part, stepping in the low byte, as Processor() packs them: 158 * 256 +
        // 10 = 40458.
        p.revision = (158u << 8) | 10u, p.granularity = 4096;
        p.names = {{"x86_64 Family 6 Model 158 Stepping 10, GenuineIntel", "  Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz "},
                   {"x86_64 Family 6 Model 158 Stepping 10, GenuineIntel", ""}};
        p.mmx = p.rdtsc = p.sse = p.sse2 = p.pae = true;
        return p;
    };
    // The manufacturer loses its outer blanks in the report; the model is nothing but blanks, so
    // its line is left out.
    s.oem = [] { return std::make_pair(std::string(" Velmora Test Systems "), std::string("   ")); };
    s.power = [] { return PowerStatus{1, 128, 255, 0xFFFFFFFF, 0xFFFFFFFF}; };
    r.compiledOn = "Nov  3 2016 08:40:28";
    r.processes = [] {
        return std::vector<ProcessInfo>{{1, "/sbin/init", 12582912},
                                        {2, "", 0},  // a kernel thread: no program
                                        {310, "/usr/bin/Xvfb", 1536},
                                        {311, "/opt/velmora/KVRDiag", 0},
                                        {312, "C:\\Velmora\\velmora.exe", 4096}};
    };
    r.devices = [] {
        return std::vector<DeviceEntry>{{"System", "PCI\\VEN_8086&DEV_3E1F"},
                                        {"Display", "PCI\\VEN_10DE&DEV_0045"},
                                        {"DiskDrive", "Samsung SSD 860"},
                                        {"", "no class"},
                                        {"Net", "PCI\\VEN_8086&DEV_15B8"},
                                        {"Display", "PCI\\VEN_1002&DEV_0001"}};
    };
    return r;
}

}  // namespace velmora::compat::testing
