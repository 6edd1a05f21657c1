/*
 * Finds out what processor the program runs on: instruction set features, cores, logical
 * processors and whether the timer needs pinning. Detect does it once under a lock, through a
 * Probe that carries the means of asking the hardware, and puts the answers in plain static
 * members. Setting g_detected last publishes them, so a thread should read the members only after
 * IsDetected has returned true or Detect has returned. DetectFeature, DetectTimerPinning and
 * CountCores take the Probe as an argument and touch none of the static results.
 */
#include "Pyx/PyxBasis/PyxCPU.h"

#include "Pyx/PyxBasis/PyxAffinity.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define PYX_HAS_CPUID 1
#else
#define PYX_HAS_CPUID 0
#endif

namespace Pyx {

CPUIdentification::TriState CPUIdentification::cpuFeatures[CPUIdentification::FeatureCount] = {
    Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, Unknown, Unknown};
uint32_t CPUIdentification::numCores = 1;
uint32_t CPUIdentification::numLogicalProcessors = 1;
uint32_t CPUIdentification::numProcessorsAvailable = 1;
bool CPUIdentification::timerNeedsPinning = false;
bool CPUIdentification::identificationAvailable = false;

namespace {

std::atomic<bool> g_detected{false};

void LogFeatureFault() {
    static LogClient* const channel = Log::GetClient(u"CPUIdentification");
    channel->OutputString(LogClient::LevelError, u"Exception occured while obtaining feature support.");
}

#if PYX_HAS_CPUID
bool MachineCpuid(uint32_t leaf, uint32_t subleaf, CPUIdentification::Registers& out) {
    unsigned a, b, c, d;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    out.eax = a;
    out.ebx = b;
    out.ecx = c;
    out.edx = d;
    return true;
}

// Used only without the identification instruction, which every 64-bit x86
// processor has; MMX, SSE and SSE2 belong to the 64-bit instruction set itself.
CPUIdentification::TriState MachineExecute(CPUIdentification::Feature feature) {
    switch (feature) {
#if defined(__x86_64__)
        case CPUIdentification::MMX:
        case CPUIdentification::SSE:
        case CPUIdentification::SSE2:
            return CPUIdentification::Present;
#endif
        default:
            return CPUIdentification::Absent;
    }
}
#endif

bool Bit(uint32_t value, int bit) { return (value >> bit) & 1u; }

// "0-3,8,10-11" -> 7
uint32_t CountCpuList(const std::string& list) {
    uint32_t count = 0;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(pos, end - pos);
        size_t dash = item.find('-');
        char* stop = nullptr;
        unsigned long first = std::strtoul(item.c_str(), &stop, 10);
        // An item that does not start with a number adds nothing, and neither does a range that
        // runs backwards: "5-" reads its missing end as 0 and is left out. For the example above
        // the items add 4, 1 and 2.
        if (stop != item.c_str()) {
            unsigned long last = first;
            if (dash != std::string::npos) last = std::strtoul(item.c_str() + dash + 1, nullptr, 10);
            if (last >= first) count += static_cast<uint32_t>(last - first + 1);
        }
        pos = end + 1;
    }
    return count;
}

std::string ReadTrimmed(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

}  // namespace

CPUIdentification::Probe CPUIdentification::MachineProbe() {
    Probe probe;
#if PYX_HAS_CPUID
    probe.hasCpuid = __get_cpuid_max(0, nullptr) != 0;
    probe.cpuid = MachineCpuid;
    probe.execute = MachineExecute;
#endif
    return probe;
}

CPUIdentification::TriState CPUIdentification::DetectFeature(int index, const Probe& probe) {
    if (index < 0 || index >= FeatureCount) return Unknown;
    if (!probe.hasCpuid || !probe.cpuid) {
        // Without the identification instruction only features up to SSE2 can be tried, so this
        // relies on the order of the Feature values; later ones stay Unknown.
        if (index > SSE2 || !probe.execute) return Unknown;
        return probe.execute(static_cast<Feature>(index));
    }
    Registers leaf1, extMax, ext1;
    bool ok = probe.cpuid(1, 0, leaf1) && probe.cpuid(0x80000000u, 0, extMax);
    if (ok && extMax.eax >= 0x80000000u) ok = probe.cpuid(0x80000001u, 0, ext1);
    // A failed query gives Unknown rather than Absent, so callers can tell not known from not
    // supported.
    if (!ok) {
        LogFeatureFault();
        return Unknown;
    }
    bool present = false;
    switch (index) {
        case MMX: present = Bit(leaf1.edx, 23); break;
        case ThreeDNow: present = Bit(ext1.edx, 31); break;
        case SSE: present = Bit(leaf1.edx, 25); break;
        case SSE2: present = Bit(leaf1.edx, 26); break;
        case SSE3: present = Bit(leaf1.ecx, 0); break;
        case SSSE3: present = Bit(leaf1.ecx, 9); break;
        case SSE41: present = Bit(leaf1.ecx, 19); break;
        case SSE42: present = Bit(leaf1.ecx, 20); break;
        case POPCNT: present = Bit(leaf1.ecx, 23); break;
    }
    return present ? Present : Absent;
}

std::string CPUIdentification::ReadBrandString(const Probe& probe, bool* ok) {
    if (ok) *ok = false;
    if (!probe.hasCpuid || !probe.cpuid) return std::string();
    Registers r;
    // The brand lies in leaves 0x80000002 to 0x80000004, so the highest extended leaf must reach
    // the last of them.
    if (!probe.cpuid(0x80000000u, 0, r) || r.eax < 0x80000004u) return std::string();
    // 48 bytes from three leaves, always followed by a terminating zero.
    char brand[49] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        if (!probe.cpuid(0x80000002u + i, 0, r)) return std::string();
        // Each leaf gives 16 characters, four to a register in the order eax, ebx, ecx, edx; the
        // second leaf fills bytes 16 to 31.
        std::memcpy(brand + 16 * i + 0, &r.eax, 4);
        std::memcpy(brand + 16 * i + 4, &r.ebx, 4);
        std::memcpy(brand + 16 * i + 8, &r.ecx, 4);
        std::memcpy(brand + 16 * i + 12, &r.edx, 4);
    }
    if (ok) *ok = true;
    return std::string(brand);
}

int CPUIdentification::FindNoCase(const char* text, const char* pattern) {
    const size_t patternLength = std::strlen(pattern);
    if (patternLength == 0) return 0;
    if (patternLength > 48) return -1;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (AsciiLower(text[i]) != AsciiLower(pattern[0])) continue;
        // 48 is the length of a brand string. Later positions would fit even less, so the search
        // ends here: six characters starting at 43 would need 49.
        if (i + patternLength > 48) return -1;
        size_t k = 1;
        while (k < patternLength && AsciiLower(text[i + k]) == AsciiLower(pattern[k])) ++k;
        if (k == patternLength) return static_cast<int>(i);
    }
    return -1;
}

bool CPUIdentification::BrandNeedsPinning(const char* brand) {
    return FindNoCase(brand, "Athlon") >= 0 && FindNoCase(brand, "64") >= 0 && FindNoCase(brand, "X2") >= 0;
}

bool CPUIdentification::DetectTimerPinning(const Probe& probe) {
    // Any doubt counts as needing pinning: no identification instruction here, an unreadable brand
    // below.
    if (!probe.hasCpuid) return true;
    bool ok = false;
    const std::string brand = ReadBrandString(probe, &ok);
    return !ok || BrandNeedsPinning(brand.c_str());
}

void CPUIdentification::CountCores(const Probe& probe, const std::string& cpuRoot, uint32_t& cores,
                                   uint32_t& logical) {
    cores = 1;
    logical = 1;
    // One entry per core: the list of logical processors sharing it.
    std::set<std::string> coreLists;
    std::error_code ec;
    // Errors end the walk instead of throwing; a missing directory leaves the set empty and the
    // identification instruction is used instead.
    for (std::filesystem::directory_iterator it(cpuRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Takes "cpu0" or "cpu12" but not "cpufreq" or a bare "cpu".
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        std::string list = ReadTrimmed(it->path() / "topology" / "core_cpus_list");
        if (list.empty()) list = ReadTrimmed(it->path() / "topology" / "thread_siblings_list");
        // Processors on one core report the same list, and the set keeps it once. With two threads
        // on each of four cores, cpu0 and cpu4 may both give "0,4"; four lists of two remain, so 4
        // cores and 8 logical processors.
        if (!list.empty()) coreLists.insert(list);
    }
    if (!coreLists.empty()) {
        uint32_t total = 0;
        for (const auto& list : coreLists) total += CountCpuList(list);
        cores = static_cast<uint32_t>(coreLists.size());
        logical = total > 0 ? total : 1;
        return;
    }
    if (!probe.hasCpuid || !probe.cpuid) return;
    Registers leaf4, leaf1;
    // The top six bits hold the count less one: 3 there means 4 cores. If a query fails, the
    // starting value of 1 stays.
    if (probe.cpuid(4, 0, leaf4)) cores = 1 + (leaf4.eax >> 26);
    // The thread count in bits 16 to 23 of ebx only means something when bit 28 of edx is set;
    // zero is raised to 1.
    if (probe.cpuid(1, 0, leaf1) && Bit(leaf1.edx, 28)) {
        const uint32_t threads = (leaf1.ebx >> 16) & 0xFFu;
        logical = threads > 0 ? threads : 1;
    }
}

uint32_t CPUIdentification::CountAvailableProcessors() {
    // However many processors the set holds: no limit of 32 or 64.
    AffinitySet set;
    const int count = set.Read(0) ? set.Count() : 0;
    return count > 0 ? static_cast<uint32_t>(count) : 1;
}

// Acquire pairs with the release store in Detect: a thread that sees true also sees the results
// written before it.
bool CPUIdentification::IsDetected() { return g_detected.load(std::memory_order_acquire); }

void CPUIdentification::Detect() {
    if (IsDetected()) return;
    // One detection at a time; the results are published by g_detected.
    static CheckedMutex detectionLock;
    MutexLock guard(detectionLock);
    // Another thread may have finished while this one waited for the lock.
    if (IsDetected()) return;
    const Probe probe = MachineProbe();
    identificationAvailable = probe.hasCpuid;
    for (int i = 0; i < FeatureCount; ++i) cpuFeatures[i] = DetectFeature(i, probe);
    timerNeedsPinning = DetectTimerPinning(probe);
    CountCores(probe, "/sys/devices/system/cpu", numCores, numLogicalProcessors);
    numProcessorsAvailable = CountAvailableProcessors();
    // Must stay last. If a step before it throws, the flag stays false and the next call detects
    // again.
    g_detected.store(true, std::memory_order_release);
}

}  // namespace Pyx
