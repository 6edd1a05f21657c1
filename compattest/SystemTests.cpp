/*
 * Judges one aspect of the machine per function, from values fetched through SystemSources, and
 * keeps no state between calls. A test first checks whether its reading succeeded, then writes the
 * summary and detail texts, stores raw figures in the suite's hardware record where it has fields
 * for them, and returns the verdict. Memory and desktop answer kCannotRun for a failed reading and
 * leave their record fields alone. Byte counts are cut to whole megabytes before they are
 * compared, shown or stored.
 */
#include "compattest/SystemTests.h"

#include <algorithm>
#include <limits>
#include <string>

#include "Pyx/PyxBasis/PyxFormat.h"
#include "compattest/CycleTimer.h"

namespace velmora::compat {

namespace {

constexpr uint64_t kMB = 1048576;

// Saturates instead of wrapping: 2^64 - 1 bytes are 17592186044415 MB, which is stored as
// 4294967295 rather than as unrelated low bits.
uint32_t ClampTo32(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// The mount point of `drives` that holds `path` (the longest one that is a
// whole-component prefix of it), or nullptr.
const DriveInfo* DriveOf(const std::vector<DriveInfo>& drives, const std::string& path) {
    // The result points into `drives`, so that vector must outlive it and stay unchanged.
    const DriveInfo* best = nullptr;
    for (const DriveInfo& d : drives) {
        if (d.root.empty() || d.root[0] != '/') continue;
        // The character after the prefix must be a slash: "/opt" holds "/opt/velmora/KVRDiag" but
        // not "/optical/x". "/" is handled apart because its own slash is already part of the
        // prefix; it holds even an empty path.
        bool holds = d.root == "/" || path == d.root ||
                     (path.size() > d.root.size() && path.compare(0, d.root.size(), d.root) == 0 &&
                      path[d.root.size()] == '/');
        if (holds && (!best || d.root.size() > best->root.size())) best = &d;
    }
    return best;
}

}  // namespace

TestResult TestWindowsVersion(const SystemSources& sources, PyxExtensionCheck&, TestText& summary, TestText& detail) {
    OsVersion v = sources.osVersion();
    if (!v.ok) {
        summary.Set("OS Test is failed");
        detail.Set("OS Test is failed");
        return kFailed;
    }
    // A pass leaves both texts untouched.
    if (v.nt) return kPassed;
    // Stays in use for version pairs not listed below, such as 4.3.
    const char* name = "OS";
    if (v.major == 4 && v.minor == 0) name = "Microsoft Windows 95 ";
    if (v.major == 4 && v.minor == 10) name = "Microsoft Windows 98 ";
    if (v.major == 4 && v.minor == 90) name = "Microsoft Windows Millennium Edition";
    summary.Format("%s is not supported", name);
    detail.Format("%s is not supported", name);
    return kFailed;
}

TestResult TestInternet(const SystemSources& sources, PyxExtensionCheck&, TestText& summary, TestText& detail) {
    std::string address;
    if (sources.resolve(sources.supportHost, address)) {
        summary.Set("Internet Connection: found");
        detail.Format("Found Host: %s on IP Address: %s", sources.supportHost.c_str(), address.c_str());
        return kPassed;
    }
    summary.Set("Internet Connection: not found");
    detail.Set("Cannot find Host.");
    return kFailed;
}

TestResult TestCpu(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    CycleTimer timer(sources.cycleCounter);
    timer.Start();
    sources.sleep(std::chrono::milliseconds(1000));
    // Cycles in one second divided by a million are MHz: 1.2e9 counts give 1200. The sleep must
    // really last that second, or the figure shrinks in proportion. Elapsed() is read before
    // hasSSE() so that detection isn't counted.
    double mhz = static_cast<double>(timer.Elapsed()) / 1000000.0;
    HardwareRecord& record = suite.Record();
    // Converting a double beyond the uint32_t range is undefined behaviour, hence the cap.
    // Fractions are dropped: 998.7 is stored as 998. The speed is only reported; SSE alone decides
    // the result.
    record.CPUSpeed = mhz >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(mhz);
    bool sse = sources.hasSSE();
    record.SSE = sse ? 1 : 0;
    if (sse) {
        summary.Set("CPU: SSE found");
        detail.Format("CPU: SSE found. Speed approx. ~%.2lf GHZ- Velmora needs a SSE enabled processor", mhz / 1000.0);
        return kPassed;
    }
    summary.Set("CPU: SSE not found");
    detail.Format("CPU: SSE not found. Speed approx. ~%.2lf GHZ- Velmora needs a SSE enabled processor", mhz / 1000.0);
    return kFailed;
}

TestResult TestSystemMemory(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    // Memory isn't queried when the OS version can't be read; the default MemoryStatus has ok
    // false and takes the same exit as a failed query.
    MemoryStatus memory = sources.osVersion().ok ? sources.memory() : MemoryStatus{};
    if (!memory.ok) {
        summary.Set("System Memory : Unable to be determined");
        return kCannotRun;
    }
    uint32_t total = ClampTo32(memory.totalBytes / kMB);
    uint32_t free = ClampTo32(memory.availableBytes / kMB);
    summary.Format("System Memory : %u MB", total);
    suite.Record().SysMemoryRun = 1;
    suite.Record().SysMemory = total;
    // Total memory decides, not free memory, and after rounding down: a few bytes short of 250 MB
    // counts as 249 and warns.
    if (total >= 250) {
        detail.Format("System Memory : %uMB (%uMB free)", total, free);
        return kPassed;
    }
    detail.Format("System Memory : %uMB (%uMB free) - Velmora recommends %uMB", total, free, 250u);
    return kWarning;
}

TestResult TestDiskSpace(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    HardwareRecord& record = suite.Record();
    // Remains the answer when no fixed drive with known space turns up.
    TestResult result = kFailed;
    summary.Set("Hard Drive Space: Unknown");
    std::vector<DriveInfo> drives = sources.drives();

    const DriveInfo* own = DriveOf(drives, sources.programPath());
    if (own && own->fixed && own->spaceKnown) {
        uint64_t freeMB = own->freeBytes / kMB;
        // The text is rounded but the verdict isn't: 1023 MB prints as 1.00 GB and still gives
        // kWarning.
        summary.Format("Hard Drive Space: %.2lf GB Free", static_cast<double>(freeMB) / 1024.0);
        record.DriveSpaceRun = 1;
        record.DriveSpace = ClampTo32(freeMB);
        result = freeMB >= 1024 ? kPassed : kWarning;
    }

    // The roots are walked as far as their list fits the 1024 bytes it is read into.
    std::string lines;
    std::size_t listBytes = 1;
    for (const DriveInfo& d : drives) {
        listBytes += d.root.size() + 1;
        if (listBytes > 1024) break;
        if (!d.fixed || !d.spaceKnown) continue;
        uint64_t freeMB = d.freeBytes / kMB;
        lines += Pyx::StrFormatA("Drive %s : Total %.2lf GB Free %.2lf GB\r\n", d.root.c_str(),
                                 static_cast<double>(d.totalBytes / kMB) / 1024.0, static_cast<double>(freeMB) / 1024.0);
        if (record.DriveSpaceRun == 0) {
            record.DriveSpaceRun = 1;
            record.DriveSpace = ClampTo32(freeMB);
            result = freeMB >= 1024 ? kPassed : kWarning;
        }
    }
    // A longer list leaves the detail as it was instead of showing part of it.
    if (lines.size() < 1000) detail.Set(lines);
    return result;
}

TestResult TestDesktopMode(const SystemSources& sources, PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
    DesktopInfo desktop = sources.desktop();
    if (!desktop.ok) {
        summary.Set("Desktop Mode : Unable to be determined");
        return kCannotRun;
    }
    summary.Format("Desktop Mode : %d bit colors", desktop.bits);
    detail.Format("Desktop Mode : %dx%d with %d bit colors", desktop.width, desktop.height, desktop.bits);
    HardwareRecord& record = suite.Record();
    record.DeskTopRun = 1;
    // Negative sizes are stored as 0, since the cast would turn them into huge numbers. The record
    // is filled before the verdict, so a failing mode is kept too.
    record.DeskTopWidth = static_cast<uint32_t>(std::max(desktop.width, 0));
    record.DeskTopHeight = static_cast<uint32_t>(std::max(desktop.height, 0));
    record.DeskTopBits = static_cast<uint32_t>(std::max(desktop.bits, 0));
    // The depth must exceed 16 bits, while 1024x768 itself is enough.
    return desktop.bits > 16 && desktop.width >= 1024 && desktop.height >= 768 ? kPassed : kFailed;
}

}  // namespace velmora::compat
