/*
 * Builds the diagnostic report as one string and puts it on disk. The machine's processes and
 * devices are gathered from /proc and /sys by functions that ReportSources carries, so
 * FormatReport calls them only when it reaches their section and can be fed other data. Write
 * prepares the folder, refuses links, formats the text and replaces the file as the last step; a
 * failed step comes back as a message in the outcome.
 */
#include "compattest/DiagnosticReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"
#include "compattest/MachineText.h"
#include "compattest/CapsDump.h"
#include "compattest/TestTable.h"
#include "platform/KnownFolders.h"

namespace velmora::compat {

namespace {

std::vector<ProcessInfo> MachineProcesses() {
    std::vector<ProcessInfo> processes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string id = entry.path().filename().string();
        // Only all-digit names in /proc are processes; entries such as "meminfo" are skipped.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessInfo p;
        p.id = static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 10));
        char exe[4096] = {};
        // readlink adds no terminating zero and returns -1 on failure, so the name is built from
        // the count. Without a readable link, as for kernel threads, the name is not set but the
        // process is still collected.
        ssize_t n = readlink((entry.path() / "exe").c_str(), exe, sizeof exe - 1);
        if (n > 0) p.name.assign(exe, static_cast<std::size_t>(n));
        // The kernel gives resident memory in kB: "VmRSS: 2048 kB" is read from offset 6 as 2048
        // and stored as 2097152 bytes.
        std::istringstream status(ReadMachineFile(entry.path() / "status"));
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) p.memoryBytes = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
        processes.push_back(std::move(p));
    }
    // Directory order is not specified, so the list is sorted by numeric id; sorted as text, 10
    // would come before 9.
    std::sort(processes.begin(), processes.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.id < b.id; });
    return processes;
}

// The device classes of the original platform for PCI base classes.
const char* PciClassName(unsigned base) {
    switch (base) {
        case 0x01: return "HDC";
        case 0x02: return "Net";
        case 0x03: return "Display";
        case 0x04: return "MEDIA";
        case 0x07: return "Ports";
        case 0x09: return "HIDClass";
        case 0x0B: return "Processor";
        case 0x0C: return "USB";
        case 0x0D: return "Net";
        default: return "System";
    }
}

std::vector<DeviceEntry> MachineDevices() {
    std::vector<DeviceEntry> devices;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", ec)) {
        unsigned long cls = std::strtoul(TrimBlanks(ReadMachineFile(entry.path() / "class")).c_str(), nullptr, 16);
        unsigned long vendor = std::strtoul(TrimBlanks(ReadMachineFile(entry.path() / "vendor")).c_str(), nullptr, 16);
        unsigned long device = std::strtoul(TrimBlanks(ReadMachineFile(entry.path() / "device")).c_str(), nullptr, 16);
        // The class file holds 24 bits with the base class on top: 0x030000 shifted right by 16 is
        // 0x03, which gives "Display".
        devices.push_back({PciClassName(static_cast<unsigned>((cls >> 16) & 0xFF)),
                           Pyx::StrFormatA("PCI\\VEN_%04X&DEV_%04X", static_cast<unsigned>(vendor & 0xFFFF),
                                           static_cast<unsigned>(device & 0xFFFF))});
    }
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block", ec)) {
        std::string name = entry.path().filename().string();
        // Loop and memory-backed block devices are not disks. The prefix "ram" does not cover
        // "zram0", so that has its own test.
        if (name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0) continue;
        std::string model = TrimBlanks(ReadMachineFile(entry.path() / "device" / "model"));
        // Disks without a model text, as many virtual ones are, go by their kernel name, such as
        // "vda".
        devices.push_back({"DiskDrive", model.empty() ? name : model});
    }
    return devices;
}

std::string CompiledOn() { return std::string(__DATE__) + " " + __TIME__; }

// Every byte outside printable ASCII of a text from another program becomes a blank.
std::string Printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

}  // namespace

ReportSources ReportSources::Machine() {
    return ReportSources{SystemInfoSources::Machine(), CompiledOn(), MachineProcesses, MachineDevices};
}

std::filesystem::path DiagPrivateFolder() {
    auto data = platform::GetKnownFolder(platform::KnownFolder::UserAppData);
    return (data ? data.value() : std::filesystem::path("/nonexistent")) / "Velmora" / "KVRDiag";
}

std::string FormatReport(const TestTable& table, PyxExtensionCheck& suite, const ReportSources& sources) {
    ReportText report;
    report.Section("Velmora Diagnostic Tool", {{"Version", "1.0"}, {"Compiled on", sources.compiledOn}});
    report.Section("System Information", SystemInformationEntries(sources.system));

    std::vector<ReportEntry> results, details;
    for (int i = 0; i < table.GetTestCount(); ++i) {
        const TestEntry& entry = table.GetTestEntry(i);
        results.push_back({entry.name, TestResultName(entry.result)});
        if (!entry.message.empty()) details.push_back({entry.name, entry.message});
    }
    report.Section("Test Results", std::move(results));
    // An empty table also leaves details empty, so no detail row can appear without its header.
    if (table.GetTestCount() > 0) report.WriteSectionHeader("Extra Details Return from Tests");
    report.entries() = std::move(details);
    report.WriteEntries();

    // Running processes: the program's file name and its resident memory.
    std::vector<ReportEntry> processes;
    uint64_t totalKilobytes = 0;
    for (const ProcessInfo& p : sources.processes()) {
        std::string name = p.name;
        // "/usr/bin/foo" becomes "foo"; the backslash counts only when there is no slash at all.
        std::size_t cut = name.find_last_of('/');
        if (cut == std::string::npos) cut = name.find_last_of('\\');
        if (cut != std::string::npos) name = name.substr(cut + 1);
        std::string value;
        if (p.memoryBytes != 0) {
            // The total is added up before the name test below, so it includes processes that are
            // not listed for want of a name.
            totalKilobytes += p.memoryBytes / 1024;
            value = "Memory Used = " + std::to_string(p.memoryBytes / 1024) + " K";
        }
        if (!name.empty()) processes.push_back({Printable(name), value});
    }
    processes.push_back({"TOTAL MEMORY USED", std::to_string(totalKilobytes) + " K"});
    report.Section("Running Processes", std::move(processes));

    // Devices in a stated order: by class, then by description.
    std::vector<ReportEntry> devices;
    for (const DeviceEntry& d : sources.devices())
        if (!d.deviceClass.empty() && !d.description.empty())
            devices.push_back({Printable(d.deviceClass), Printable(d.description)});
    std::sort(devices.begin(), devices.end(), [](const ReportEntry& a, const ReportEntry& b) {
        return std::tie(a.name, a.value) < std::tie(b.name, b.value);
    });
    report.Section("System Devices", std::move(devices));

    report.Section("OpenGL extensions", {{"OpenGL extensions", suite.GL().ExtensionText()}});
    // Shows the state the probe is in now: unless the DirectX test has read the capabilities
    // before this call, the section only says that DirectX is not initialised.
    report.Section("DirectX capabilities", {{"Caps", DumpD3DCaps(suite.D3D())}});
    return report.text();
}

ReportWriter::Outcome DiagnosticReportWriter::Write(const TestTable& table, PyxExtensionCheck& suite) {
    Outcome outcome;
    std::filesystem::path path = folder_ / "KVRDiag.txt";
    outcome.path = path.string();
    // Returns a copy of the outcome with its path already set, so the caller learns the path on
    // failure too; failureMessage is what tells the two apart.
    auto fail = [&](int error) {
        outcome.failureMessage = "Couldn't open file: " + std::string(std::strerror(error)).substr(0, 1023);
        return outcome;
    };
    if (!platform::PrivateFolder(folder_)) {
        // Tell why: a part of the path that is no folder, a link, or rights.
        std::error_code ec;
        // The result of PrivateFolder is used only as yes or no, so creating the folders again
        // serves to obtain an error code. If that succeeds the folder exists, and the cause is
        // reported as a link (ELOOP) or else as rights (EACCES).
        std::filesystem::create_directories(folder_, ec);
        if (ec) return fail(ec.value());
        return fail(std::filesystem::is_symlink(folder_, ec) ? ELOOP : EACCES);
    }
    // A link in the report's place is refused, as opening it without following would be.
    std::error_code linkError;
    if (std::filesystem::is_symlink(path, linkError)) return fail(ELOOP);
    // Replaced whole (owner-only rights): an earlier report stays until the new one is
    // complete.
    const std::string text = FormatReport(table, suite, sources_);
    std::string error;
    int code = 0;
    // A code of 0 would read as success in the message, so EIO stands in for an unknown cause.
    if (!Pyx::AtomicFile::Replace(path.string(), text, Pyx::AtomicFile::Rights::OwnerOnly, &error, &code))
        return fail(code ? code : EIO);
    return outcome;
}

}  // namespace velmora::compat
