// Processor detection, run once per process (at library start-up, or earlier by
// the first SpinLock): instruction-set extensions, cores and logical processors,
// the processors this process may run on, and whether reads of the clock must
// be pinned to one processor. Detect() is safe from several threads; the values
// are plain reads afterwards.
//
//   cpuFeatures[i]   0 absent, 1 present, 2 unknown; indexed by Feature.
//   numCores         processor cores of the machine (at least 1).
//   numLogicalProcessors   logical processors of the machine (at least 1).
//   numProcessorsAvailable processors in the process's affinity set (no upper
//                    limit; 1 when the set cannot be read).
//   timerNeedsPinning      the brand string names a processor whose per-core
//                    counters drift apart ("Athlon", "64" and "X2").
//
// The detection reaches the processor through a Probe, so that tests can stand
// in a processor with other answers (or without the identification instruction).
#pragma once

#include <cstdint>
#include <string>

namespace Pyx {

class CPUIdentification {
public:
    enum TriState : uint8_t { Absent = 0, Present = 1, Unknown = 2 };
    enum Feature { MMX, ThreeDNow, SSE, SSE2, SSE3, SSSE3, SSE41, SSE42, POPCNT, FeatureCount };

    static TriState cpuFeatures[FeatureCount];
    static uint32_t numCores;
    static uint32_t numLogicalProcessors;
    static uint32_t numProcessorsAvailable;
    static bool timerNeedsPinning;
    static bool identificationAvailable;

    static void Detect();
    static bool IsDetected();

    // ---- the pieces of the detection, open to tests ----
    struct Registers {
        uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    };
    struct Probe {
        bool hasCpuid = false;
        // Runs the identification instruction; false when it faulted.
        bool (*cpuid)(uint32_t leaf, uint32_t subleaf, Registers& out) = nullptr;
        // Executes one instruction of a feature (used without the
        // identification instruction): Present when it ran, Absent when it faulted.
        TriState (*execute)(Feature feature) = nullptr;
    };
    // The real processor.
    static Probe MachineProbe();

    // Feature `index` (0..8; above that Unknown). With identification it is read
    // from the feature bits; a fault gives Unknown and an error line on the
    // "CPUIdentification" channel. Without it MMX, 3DNow!, SSE and SSE2 are
    // probed and the newer ones are Unknown.
    static TriState DetectFeature(int index, const Probe& probe);
    static bool DetectTimerPinning(const Probe& probe);
    // The 48-byte brand string (empty when the processor has none or a fault
    // occurred); `ok` false in those cases.
    static std::string ReadBrandString(const Probe& probe, bool* ok = nullptr);
    static bool BrandNeedsPinning(const char* brand);
    // Position of `pattern` in `text`, ignoring the case of ASCII letters, or -1.
    // An empty pattern matches at 0; a match must end within the first 48
    // characters of the text.
    static int FindNoCase(const char* text, const char* pattern);
    // Cores and logical processors from the kernel's processor topology under
    // `cpuRoot` (normally /sys/devices/system/cpu); when it cannot be read, from
    // the identification instruction; else both stay 1.
    static void CountCores(const Probe& probe, const std::string& cpuRoot, uint32_t& cores, uint32_t& logical);
    // Processors in the calling thread's affinity set (the process's set unless
    // the thread changed its own).
    static uint32_t CountAvailableProcessors();
};

}  // namespace Pyx
