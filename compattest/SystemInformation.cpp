/*
 * Builds the system part of the diagnostic report as an ordered list of labelled texts.
 * SystemInfoSources::Machine fills a table of callbacks with readers of this machine, some local
 * and based on /proc, /sys and /etc, others taken from SystemSources. SystemInformationEntries
 * calls them in report order and formats what they return, ending with AddPowerStatus. It reaches
 * the machine only through those callbacks, so a fixed table gives repeatable entries.
 */
#include "compattest/SystemInformation.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Pyx/PyxBasis/PyxFormat.h"
#include "compattest/MachineText.h"
#include "compattest/CycleTimer.h"

namespace velmora::compat {

namespace {

// Joins the distribution's name and the kernel, as in "Debian GNU/Linux 12 (bookworm) (Linux
// 6.1.0-18-amd64)". Without a PRETTY_NAME line the kernel stands alone, and if uname fails it is
// just "Linux".
std::string OsText() {
    std::string pretty;
    std::istringstream release(ReadMachineFile("/etc/os-release"));
    std::string line;
    while (std::getline(release, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            pretty = line.substr(12);
            // The size test keeps a lone quote, which is both first and last character, from being
            // taken for a pair.
            if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') pretty = pretty.substr(1, pretty.size() - 2);
        }
    utsname name{};
    std::string kernel = uname(&name) == 0 ? std::string(name.sysname) + " " + name.release : "Linux";
    return pretty.empty() ? kernel : pretty + " (" + kernel + ")";
}

uint64_t VirtualFree() {
    // The user half of the x86-64 address space less what the process has mapped.
    constexpr uint64_t kUserSpace = uint64_t{1} << 47;
    std::istringstream status(ReadMachineFile("/proc/self/status"));
    std::string key;
    uint64_t kilobytes = 0;
    std::string rest;
    while (status >> key) {
        // The kernel gives VmSize in units of 1024 bytes: 4194304 becomes 4294967296 bytes, taken
        // from 2^47. The min keeps the unsigned subtraction from wrapping. If the line is missing
        // or its number unreadable, the function returns 0.
        if (key == "VmSize:" && status >> kilobytes) return kUserSpace - std::min(kUserSpace, kilobytes * 1024);
        std::getline(status, rest);
    }
    return 0;
}

// Reads /proc/cpuinfo as blocks parted by blank lines, one for each logical processor. Each block
// adds a pair of names, but level, revision and features come from the first block alone, so the
// processors are taken to be alike.
ProcessorInfo Processor() {
    ProcessorInfo info;
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    long page = sysconf(_SC_PAGESIZE);
    info.count = count > 0 ? static_cast<uint32_t>(count) : 1;
    info.pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
    info.granularity = info.pageSize;  // mappings are placed page by page
    info.architecture = 9;             // x86-64
    info.oemId = 9;
    info.type = 8664;
    std::istringstream cpuinfo(ReadMachineFile("/proc/cpuinfo"));
    std::string line;
    std::map<std::string, std::string> current;
    // Turns the collected block into an entry and empties it. An empty block is ignored, so
    // repeated blank lines, or one at the end of the file, add no processor.
    auto flush = [&] {
        if (current.empty()) return;
        std::string identifier = "x86_64 Family " + current["cpu family"] + " Model " + current["model"] + " Stepping " +
                                 current["stepping"];
        if (!current["vendor_id"].empty()) identifier += ", " + current["vendor_id"];
        if (info.names.empty()) {
            info.level = static_cast<uint32_t>(std::strtoul(current["cpu family"].c_str(), nullptr, 10));
            // The low byte is the stepping, the rest the model: model 158 with stepping 10 gives
            // 40448 + 10 = 40458.
            info.revision = static_cast<uint32_t>((std::strtoul(current["model"].c_str(), nullptr, 10) << 8) |
                                                  (std::strtoul(current["stepping"].c_str(), nullptr, 10) & 0xFF));
            // Blanks around the list and around the searched word make whole words match;
            // otherwise "sse" would also be found inside "sse2".
            std::string flags = " " + current["flags"] + " ";
            auto has = [&](const char* f) { return flags.find(std::string(" ") + f + " ") != std::string::npos; };
            info.threeDNow = has("3dnow");
            info.fpEmulated = !has("fpu");
            info.mmx = has("mmx");
            info.pae = has("pae");
            info.rdtsc = has("tsc");
            info.sse = has("sse");
            info.sse2 = has("sse2");
        }
        info.names.emplace_back(identifier, current["model name"]);
        current.clear();
    };
    while (std::getline(cpuinfo, line)) {
        // Splitting at the first colon leaves later colons in the value. Lines that are not blank
        // and have no colon are skipped.
        std::size_t colon = line.find(':');
        if (TrimBlanks(line).empty()) flush();
        else if (colon != std::string::npos) current[TrimBlanks(line.substr(0, colon))] = TrimBlanks(line.substr(colon + 1));
    }
    // The last block may end with the file instead of a blank line.
    flush();
    return info;
}

// Takes the mains state and the first battery listed; further batteries are ignored. If the folder
// cannot be opened the loop does not run, and the result says there is no battery.
PowerStatus Power() {
    PowerStatus power;
    bool battery = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", ec)) {
        std::string type = TrimBlanks(ReadMachineFile(entry.path() / "type"));
        if (type == "Mains") {
            power.acLine = TrimBlanks(ReadMachineFile(entry.path() / "online")) == "1" ? 1 : 0;
        } else if (type == "Battery" && !battery) {
            battery = true;
            std::string status = TrimBlanks(ReadMachineFile(entry.path() / "status"));
            unsigned long capacity = std::strtoul(TrimBlanks(ReadMachineFile(entry.path() / "capacity")).c_str(), nullptr, 10);
            power.percent = static_cast<uint8_t>(std::min(capacity, 100ul));
            // Charging goes before the level. Otherwise 3 percent gives 4 (critical), 20 gives 2
            // (low), 80 gives 1 (high), and 33 to 66 gives 0, for which AddPowerStatus writes no
            // charge line.
            if (status == "Charging") power.batteryFlag = 8;
            else if (capacity < 5) power.batteryFlag = 4;
            else if (capacity < 33) power.batteryFlag = 2;
            else if (capacity > 66) power.batteryFlag = 1;
            else power.batteryFlag = 0;
            double now = std::strtod(ReadMachineFile(entry.path() / "energy_now").c_str(), nullptr);
            double full = std::strtod(ReadMachineFile(entry.path() / "energy_full").c_str(), nullptr);
            double rate = std::strtod(ReadMachineFile(entry.path() / "power_now").c_str(), nullptr);
            // Energy over power is hours: 30000000 uWh at 10000000 uW is 3 hours, or 10800
            // seconds. A rate of zero would divide by zero. The cap of 4.0e9 fits in 32 bits and
            // stays below 0xFFFFFFFF, which AddPowerStatus reads as unknown.
            if (status == "Discharging" && rate > 0) {
                power.lifeSeconds = static_cast<uint32_t>(std::min(now / rate * 3600.0, 4.0e9));
                power.fullLifeSeconds = static_cast<uint32_t>(std::min(full / rate * 3600.0, 4.0e9));
            }
        }
    }
    if (!battery) power.batteryFlag = 128;
    return power;
}

// Counts whole minutes, rounded down: 119 seconds is "1 minute", 150 is "2 minutes", and 30 is "0
// minute", as the plural starts at two.
std::string Plural(uint32_t seconds) {
    int minutes = static_cast<int>(seconds / 60);
    return Pyx::StrFormatA("%d minute%s", minutes, minutes >= 2 ? "s" : "");
}

}  // namespace

// 2400 gives "~2.40 GHZ"; exactly 1000 still counts as megahertz and gives "~1000 MHZ".
std::string ClockSpeedText(double mhz) {
    return mhz > 1000.0 ? Pyx::StrFormatA("~%.2lf GHZ", mhz / 1000.0) : Pyx::StrFormatA("~%.0lf MHZ", mhz);
}

std::string MegabytesText(uint64_t bytes) {
    // The shift drops any part of a megabyte. The width of 7 only pads, and the padding is cut off
    // next; longer numbers are printed whole.
    std::string text = Pyx::StrFormatA("%7.0f", static_cast<double>(bytes >> 20));
    return text.substr(std::min(text.find_first_not_of(' '), text.size())) + " MB";
}

void AddPowerStatus(const PowerStatus& power, std::vector<ReportEntry>& entries) {
    if (power.acLine == 0) entries.push_back({"AC Power Status", "Offline"});
    else if (power.acLine == 1) entries.push_back({"AC Power Status", "Online"});
    else if (power.acLine == 255) entries.push_back({"AC Power Status", "Unknown"});
    static const std::pair<uint8_t, const char*> kFlags[] = {{1, "High"},     {2, "Low"},
                                                             {4, "Critical"}, {8, "Charging"},
                                                             {128, "No System Battery"}, {255, "Unknown Status"}};
    // Compares whole values, not bits: a combined flag such as 9 (8 and 1) matches no row and adds
    // no line.
    for (const auto& [flag, text] : kFlags)
        if (power.batteryFlag == flag) entries.push_back({"Battery charge status", text});
    if (power.percent == 255) entries.push_back({"Battery percent remaining", "Unknown Status"});
    else entries.push_back({"Battery remaining", Pyx::StrFormatA("%u%%", static_cast<unsigned>(power.percent))});
    if (power.lifeSeconds == 0xFFFFFFFF) entries.push_back({"Battery minutes remaining", "Unknown"});
    else entries.push_back({"Battery time remaining", Plural(power.lifeSeconds)});
    if (power.fullLifeSeconds == 0xFFFFFFFF) entries.push_back({"Battery time when full", "Unknown"});
    else entries.push_back({"Battery time when full", Plural(power.fullLifeSeconds)});
}

std::vector<ReportEntry> SystemInformationEntries(const SystemInfoSources& s) {
    std::vector<ReportEntry> entries;
    std::time_t now = s.now();
    std::tm local{};
    char time[64] = {};
    // If the time cannot be converted, the zeroed buffer leaves an empty text, and the entry is
    // still added.
    if (localtime_r(&now, &local)) std::strftime(time, sizeof time, "%d/%m/%Y, %H:%M:%S", &local);
    entries.push_back({"Time of this report", time});
    entries.push_back({"Operating System", s.osText()});
    DesktopInfo screen = s.screen();
    entries.push_back({"Screen Size", Pyx::StrFormatA("%u x %u", static_cast<unsigned>(screen.ok ? screen.width : 0),
                                                      static_cast<unsigned>(screen.ok ? screen.height : 0))});
    MemoryStatus memory = s.memory();
    entries.push_back({"Ram Found", MegabytesText(memory.totalBytes)});
    entries.push_back({"Ram Free", MegabytesText(memory.availableBytes)});
    entries.push_back({"Virtual Ram Free", MegabytesText(s.virtualFree())});

    // The cycles counted over one second, divided by a million, are megahertz. The sleep length
    // and the divisor belong together: a sleep of 500 ms would halve the reported speed. With the
    // real sources this step holds the caller for about a second.
    CycleTimer timer(s.cycleCounter);
    timer.Start();
    s.sleep(std::chrono::milliseconds(1000));
    entries.push_back({"Raw Cpu Clock Speed", ClockSpeedText(static_cast<double>(timer.Elapsed()) / 1000000.0)});

    ProcessorInfo cpu = s.processor();
    entries.push_back({"OEM ID", Pyx::StrFormatA("%u", cpu.oemId)});
    auto [manufacturer, model] = s.oem();
    if (!TrimBlanks(manufacturer).empty()) entries.push_back({"OEM Manufacturer", TrimBlanks(manufacturer)});
    if (!TrimBlanks(model).empty()) entries.push_back({"OEM Model", TrimBlanks(model)});
    entries.push_back({"Number of processors", Pyx::StrFormatA("%u", cpu.count)});
    // Stops at the shorter of the name list and the processor count. The printed number follows
    // the position, so a processor whose name is blank loses that line without renumbering the
    // next.
    for (std::size_t i = 0; i < cpu.names.size() && i < cpu.count; ++i) {
        if (!TrimBlanks(cpu.names[i].first).empty())
            entries.push_back({Pyx::StrFormatA("Processor %d Identifier", static_cast<int>(i + 1)), TrimBlanks(cpu.names[i].first)});
        if (!TrimBlanks(cpu.names[i].second).empty())
            entries.push_back({Pyx::StrFormatA("Processor %d Name", static_cast<int>(i + 1)), TrimBlanks(cpu.names[i].second)});
    }
    entries.push_back({"Page size", Pyx::StrFormatA("%u", cpu.pageSize)});
    entries.push_back({"Processor type", Pyx::StrFormatA("%u", cpu.type)});
    entries.push_back({"Processor Architecture", Pyx::StrFormatA("%u", cpu.architecture)});
    entries.push_back({"Processor Level", Pyx::StrFormatA("%u", cpu.level)});
    entries.push_back({"Processor Revision", Pyx::StrFormatA("%u", cpu.revision)});
    entries.push_back({"Allocation Granularity", Pyx::StrFormatA("%u", cpu.granularity)});
    if (cpu.ntFamily) {
        auto available = [](bool b) { return b ? "Available" : "Unavailable"; };
        entries.push_back({"3D-Now", available(cpu.threeDNow)});
        entries.push_back({"FP operations", cpu.fpEmulated ? "Emulated" : "Not Emulated"});
        entries.push_back({"FP precision error", cpu.fpPrecisionErrata ? "Occurs" : "Does not occur"});
        entries.push_back({"MMX", available(cpu.mmx)});
        entries.push_back({"Physical Address Extension", available(cpu.pae)});
        entries.push_back({"RDTSC instruction", available(cpu.rdtsc)});
        entries.push_back({"SSE instruction", available(cpu.sse)});
        entries.push_back({"SSE2 instruction", available(cpu.sse2)});
    }
    AddPowerStatus(s.power(), entries);
    return entries;
}

// SystemInformationEntries calls its sources without testing whether they are set, so a source
// added to the table must be filled here and in FixedReportSources too.
SystemInfoSources SystemInfoSources::Machine() {
    SystemSources system = SystemSources::Machine();
    SystemInfoSources s;
    s.now = [] { return std::time(nullptr); };
    s.osText = OsText;
    s.screen = system.desktop;
    s.memory = system.memory;
    s.virtualFree = VirtualFree;
    s.cycleCounter = system.cycleCounter;
    s.sleep = system.sleep;
    s.processor = Processor;
    s.oem = [] {
        return std::make_pair(TrimBlanks(ReadMachineFile("/sys/class/dmi/id/sys_vendor")),
                              TrimBlanks(ReadMachineFile("/sys/class/dmi/id/product_name")));
    };
    s.power = Power;
    return s;
}

}  // namespace velmora::compat
