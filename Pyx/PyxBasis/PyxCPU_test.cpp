/*
 * Most tests run the detection against a scripted processor: FakeProcessor holds the register
 * answers for each leaf, FakeProbe() publishes it through g_fake and returns a Probe of plain
 * function pointers, and the CPUIdentification functions read it through them. As g_fake is
 * shared, a probe answers for the fake given to the latest FakeProbe() call, and that fake must
 * outlive its use. The last three tests leave the fake and look at the real machine: a thread's
 * affinity set, Detect() itself, and a child process started under taskset.
 */
#include "Pyx/PyxBasis/PyxCPU.h"

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"

#include "Pyx/PyxBasis/test-support/RunChild.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sched.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

using CPU = Pyx::CPUIdentification;

// A stand-in processor: fixed answers per leaf, optionally faulting on one leaf.
struct FakeProcessor {
    // A leaf that is not in the map answers with zero in all four registers, so a test fills in
    // only the leaves it needs.
    std::map<uint32_t, CPU::Registers> leaves;
    // 0 stands for no fault, so leaf 0 itself cannot be made to fault.
    uint32_t faultLeaf = 0;
    bool probed[CPU::FeatureCount] = {};
};
// The Probe's function pointers carry no state of their own, so the callbacks find their processor
// here.
FakeProcessor* g_fake = nullptr;

// The subleaf is ignored: all subleaves of a leaf give the same answer.
bool FakeCpuid(uint32_t leaf, uint32_t, CPU::Registers& out) {
    if (g_fake->faultLeaf != 0 && leaf == g_fake->faultLeaf) return false;
    auto it = g_fake->leaves.find(leaf);
    out = it == g_fake->leaves.end() ? CPU::Registers{} : it->second;
    return true;
}

// 3DNow! alone answers Absent, so a test can tell that the probe's answer is passed on and not a
// fixed Present.
CPU::TriState FakeExecute(CPU::Feature f) {
    g_fake->probed[f] = true;
    return f == CPU::ThreeDNow ? CPU::Absent : CPU::Present;
}

CPU::Probe FakeProbe(FakeProcessor& fake, bool hasCpuid = true) {
    g_fake = &fake;
    CPU::Probe p;
    p.hasCpuid = hasCpuid;
    p.cpuid = FakeCpuid;
    p.execute = FakeExecute;
    return p;
}

// Lays the text out as the processor does: 16 bytes a leaf in the order eax, ebx, ecx, edx, over
// leaves 0x80000002 to 0x80000004. A shorter text is padded with zeros; one of 48 characters or
// more fills the block and leaves no terminator.
void SetBrand(FakeProcessor& fake, const char* brand48) {
    char bytes[48] = {};
    std::memcpy(bytes, brand48, std::min<size_t>(48, std::strlen(brand48)));
    // Leaf 0x80000000 reports the highest extended leaf; the brand string needs it to reach
    // 0x80000004.
    fake.leaves[0x80000000u].eax = 0x80000004u;
    for (uint32_t i = 0; i < 3; ++i) {
        CPU::Registers r;
        std::memcpy(&r.eax, bytes + 16 * i, 4);
        std::memcpy(&r.ebx, bytes + 16 * i + 4, 4);
        std::memcpy(&r.ecx, bytes + 16 * i + 8, 4);
        std::memcpy(&r.edx, bytes + 16 * i + 12, 4);
        fake.leaves[0x80000002u + i] = r;
    }
}

// Sets one bit at a time and reads all nine features after each, so a bit tied to the wrong
// feature, or to two of them, shows up.
TEST(CPUIdentification, FeaturesFromTheirBits) {
    FakeProcessor fake;
    const auto probe = FakeProbe(fake);
    struct Case {
        int index;
        uint32_t leaf;
        uint32_t CPU::Registers::*reg;
        int bit;
    } cases[] = {
        {CPU::MMX, 1, &CPU::Registers::edx, 23},           {CPU::ThreeDNow, 0x80000001u, &CPU::Registers::edx, 31},
        {CPU::SSE, 1, &CPU::Registers::edx, 25},           {CPU::SSE2, 1, &CPU::Registers::edx, 26},
        {CPU::SSE3, 1, &CPU::Registers::ecx, 0},           {CPU::SSSE3, 1, &CPU::Registers::ecx, 9},
        {CPU::SSE41, 1, &CPU::Registers::ecx, 19},         {CPU::SSE42, 1, &CPU::Registers::ecx, 20},
        {CPU::POPCNT, 1, &CPU::Registers::ecx, 23},
    };
    // The highest extended leaf is just high enough for the one that holds the 3DNow! bit.
    fake.leaves[0x80000000u].eax = 0x80000001u;
    for (const auto& c : cases) {
        for (int index = 0; index < CPU::FeatureCount; ++index)
            EXPECT_EQ(CPU::DetectFeature(index, probe), CPU::Absent) << "nothing set, index " << index;
        // For SSE2 this puts 1 << 26 into edx of leaf 1, and index 3 alone must turn Present.
        fake.leaves[c.leaf].*c.reg = 1u << c.bit;
        for (int index = 0; index < CPU::FeatureCount; ++index)
            EXPECT_EQ(CPU::DetectFeature(index, probe), index == c.index ? CPU::Present : CPU::Absent)
                << "bit for " << c.index << ", index " << index;
        fake.leaves[c.leaf].*c.reg = 0;
    }
    // 9 is FeatureCount, the first index past the features.
    EXPECT_EQ(CPU::DetectFeature(9, probe), CPU::Unknown);
    EXPECT_EQ(CPU::DetectFeature(-1, probe), CPU::Unknown);

    // Without the extended leaves 3DNow! is absent even when the bit would say otherwise.
    fake.leaves[0x80000000u].eax = 0x7FFFFFFFu;
    fake.leaves[0x80000001u].edx = 1u << 31;
    EXPECT_EQ(CPU::DetectFeature(CPU::ThreeDNow, probe), CPU::Absent);

    // A fault while reading gives "unknown" and an error line.
    std::vector<std::u16string> lines;
    Pyx::Log::SetConsole([&](std::u16string_view line) { lines.emplace_back(line); });
    // Leaf 1 holds the SSE2 bit, so the read of that feature meets the fault.
    fake.faultLeaf = 1;
    EXPECT_EQ(CPU::DetectFeature(CPU::SSE2, probe), CPU::Unknown);
    // The callback refers to the local vector, so it is removed before an ASSERT can leave the
    // test early.
    Pyx::Log::SetConsole(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 2), u"! ");
    // The channel name shows in the line with its first 15 characters only.
    EXPECT_NE(lines[0].find(u"CPUIdentificati : Exception occured while obtaining feature support.\r\n"),
              std::u16string::npos)
        << Pyx::N(lines[0]);
}

TEST(CPUIdentification, WithoutIdentificationOldFeaturesAreProbed) {
    FakeProcessor fake;
    const auto probe = FakeProbe(fake, false);
    const CPU::TriState want[] = {CPU::Present, CPU::Absent,  CPU::Present, CPU::Present, CPU::Unknown,
                                  CPU::Unknown, CPU::Unknown, CPU::Unknown, CPU::Unknown};
    for (int i = 0; i < CPU::FeatureCount; ++i) EXPECT_EQ(CPU::DetectFeature(i, probe), want[i]) << i;
    // MMX to SSE2 may be executed; the newer features must be answered without running their
    // instructions.
    for (int i = 0; i < CPU::FeatureCount; ++i) EXPECT_EQ(fake.probed[i], i <= CPU::SSE2) << i;
    EXPECT_TRUE(CPU::DetectTimerPinning(probe)) << "no brand string to trust";
}

TEST(CPUIdentification, TimerPinningFollowsTheBrandString) {
    // Brand strings that use all 48 bytes, with no terminator of their own.
    const std::string full = "AMD Athlon 64 " + std::string(34, '-');
    // 10 + 36 + 2 characters put "X2" at positions 46 and 47, so it is found only when a match may
    // end exactly at the 48th character.
    const std::string fullX2 = "Athlon 64 " + std::string(36, '-') + "X2";
    ASSERT_EQ(full.size(), 48u);
    ASSERT_EQ(fullX2.size(), 48u);
    struct Case {
        const char* brand;
        bool pin;
    } cases[] = {
        {"AMD Athlon(tm) 64 X2 Dual Core Processor 4200+", true},
        {"AMD Athlon(tm) 64 Processor 3200+", false},
        {"athlon 64 x2", true},
        {"AMD EPYC 7B13 64-Core Processor", false},
        {full.c_str(), false},
        {fullX2.c_str(), true},
    };
    for (const auto& c : cases) {
        FakeProcessor fake;
        SetBrand(fake, c.brand);
        const auto probe = FakeProbe(fake);
        bool ok = false;
        const std::string brand = CPU::ReadBrandString(probe, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(brand, std::string(c.brand).substr(0, 48));
        EXPECT_EQ(CPU::DetectTimerPinning(probe), c.pin) << c.brand;
    }
    // No brand-string leaves, or a fault while reading them: pin to be safe.
    FakeProcessor none;
    // One leaf short: the last 16 bytes of the string cannot be read.
    none.leaves[0x80000000u].eax = 0x80000003u;
    EXPECT_TRUE(CPU::DetectTimerPinning(FakeProbe(none)));
    FakeProcessor faulty;
    SetBrand(faulty, "AMD Athlon(tm) 64 Processor");
    // The middle of the three leaves faults. This brand has no "X2" and would not pin if read
    // whole, so the result comes from the fault.
    faulty.faultLeaf = 0x80000003u;
    EXPECT_TRUE(CPU::DetectTimerPinning(FakeProbe(faulty)));
}

TEST(CPUIdentification, FindNoCase) {
    // One character more than the search covers: even a text equal to its pattern is not found,
    // because the match would end at 49.
    const std::string long49(49, 'a');
    struct Case {
        const char* text;
        const char* pattern;
        int want;
    } cases[] = {
        {"anything", "", 0},
        {"", "", 0},
        {"AMD Athlon", "athlon", 4},
        {"aXx2", "X2", 2},
        {"", "x", -1},
        {"x", "xy", -1},
        {long49.c_str(), long49.c_str(), -1},
        // Must end within the first 48 characters.
        {"123456789012345678901234567890123456789012345678X2", "x2", -1},
        {"1234567890123456789012345678901234567890123456X2", "x2", 46},
    };
    // In "aXx2" the X at 1 starts a match that fails, and the search must still find the one at 2.
    // In the last two rows "X2" starts at 48 and would end at 50, giving -1, or starts at 46 and
    // ends at 48, giving 46.
    for (const auto& c : cases) EXPECT_EQ(CPU::FindNoCase(c.text, c.pattern), c.want) << c.text << " / " << c.pattern;
}

TEST(CPUIdentification, CoresFromTheTopology) {
    velmora::testing::TempDir root;
    // Two cores of two threads each, and one core alone; a stray entry is ignored.
    const char* lists[] = {"0-1", "0-1", "2,3", "2,3", "4"};
    for (int i = 0; i < 5; ++i)
        velmora::testing::WriteFile(root / ("cpu" + std::to_string(i)) / "topology" / "thread_siblings_list",
                                    std::string(lists[i]) + "\n");
    // The name begins with "cpu" but no number follows; taking its list in would add a core.
    velmora::testing::WriteFile(root / "cpufreq" / "topology" / "thread_siblings_list", "9-20\n");
    // This fake answers zeros throughout, so the 3 and 5 below can only come from the files.
    FakeProcessor fake;
    uint32_t cores = 0, logical = 0;
    CPU::CountCores(FakeProbe(fake), root.path().string(), cores, logical);
    EXPECT_EQ(cores, 3u);
    EXPECT_EQ(logical, 5u);

    // Without a topology: the identification leaves, else 1 and 1.
    fake.leaves[4].eax = 3u << 26;
    // Bit 28 of edx marks the logical count in bits 16 to 23 of ebx as valid.
    fake.leaves[1].edx = 1u << 28;
    fake.leaves[1].ebx = 8u << 16;
    // Leaf 4 holds the cores less one in its top six bits, so 3 gives 4 cores; ebx of leaf 1 gives
    // 8 logical processors.
    CPU::CountCores(FakeProbe(fake), (root / "missing").string(), cores, logical);
    EXPECT_EQ(cores, 4u);
    EXPECT_EQ(logical, 8u);
    // The 8 stays in ebx but must be ignored once the bit is clear.
    fake.leaves[1].edx = 0;
    CPU::CountCores(FakeProbe(fake), (root / "missing").string(), cores, logical);
    EXPECT_EQ(logical, 1u) << "no hyper-threading bit";
    CPU::CountCores(FakeProbe(fake, false), (root / "missing").string(), cores, logical);
    EXPECT_EQ(cores, 1u);
    EXPECT_EQ(logical, 1u);
}

TEST(CPUIdentification, AvailableProcessorsComeFromTheAffinitySet) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    // Leaving out processor 1 makes the count differ from the highest number plus one: 2, not 3.
    if (!CPU_ISSET(0, &all) || !CPU_ISSET(2, &all)) GTEST_SKIP() << "needs processors 0 and 2";
    // The set is per thread here; a thread restricted to processors 0 and 2 counts 2.
    uint32_t counted = 0;
    // The narrowed set belongs to a thread of its own and ends with it, so the main thread keeps
    // its processors for the last check.
    std::thread([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(0, &two);
        CPU_SET(2, &two);
        // A failure here leaves only the lambda; counted then stays 0 and the check after join()
        // fails as well.
        ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
        counted = CPU::CountAvailableProcessors();
    }).join();
    EXPECT_EQ(counted, 2u);
    EXPECT_EQ(CPU::CountAvailableProcessors(), static_cast<uint32_t>(CPU_COUNT(&all)));
}

// The machine is not known in advance, so the counts are checked against lower limits only.
TEST(CPUIdentification, DetectionOnThisMachine) {
    CPU::Detect();
    ASSERT_TRUE(CPU::IsDetected());
    EXPECT_GE(CPU::numCores, 1u);
    EXPECT_GE(CPU::numLogicalProcessors, CPU::numCores);
    EXPECT_GE(CPU::numProcessorsAvailable, 1u);
#if defined(__x86_64__)
    EXPECT_TRUE(CPU::identificationAvailable);
    EXPECT_EQ(CPU::cpuFeatures[CPU::SSE2], CPU::Present) << "part of every 64-bit x86 processor";
#endif
}

// A real process started under taskset counts only the processors it was given,
// and a spin lock made there uses its fallback when that is one processor.
TEST(CPUIdentification, ChildProcessUnderTaskset) {
    const char* taskset = "/usr/bin/taskset";
    if (access(taskset, X_OK) != 0) GTEST_SKIP() << "util-linux taskset missing";
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    struct Case {
        const char* cpus;
        const char* want;
        bool runnable;
    } cases[] = {
        {"0", "available=1 fallback=1\n", CPU_ISSET(0, &all) != 0},
        {"0,2", "available=2 fallback=0\n", CPU_ISSET(0, &all) && CPU_ISSET(2, &all)},
    };
    for (const auto& c : cases) {
        // A case is passed over when the test's own affinity set lacks one of its processors.
        if (!c.runnable) continue;
        // Detection runs once per process, so a different affinity set needs a fresh process to be
        // seen by it.
        const auto child = pyx_test::RunChild({taskset, "-c", c.cpus, PYX_BASIS_CHILD, "cpu"});
        EXPECT_EQ(child.status, 0) << c.cpus;
        EXPECT_EQ(child.out, c.want) << c.cpus;
    }
}

}  // namespace
