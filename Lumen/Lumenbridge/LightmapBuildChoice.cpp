/*
 * Works out which build folders are worth trying, without loading any of them. The folder named by
 * the options and the candidates from the table come from separate functions that do not consult
 * each other, so the caller combines them.
 */
#include "Lumen/Lumenbridge/LightmapBuildChoice.h"

#include "Lumen/Lumenbridge/LightmapOptionNames.h"
#include "Pyx/PyxBasis/PyxCPU.h"

namespace lmif {

const BuildRow kBuildTable[7] = {
    {u"MTNetwork_SSE42", 2, true, 7}, {u"MTNetwork", 2, true, 5}, {u"SSE42MT", 2, false, 7},
    {u"SSSE3MT", 2, false, 5},        {u"SSSE3", 1, false, 5},    {u"SSE", 1, false, 2},
    {u"DefaultDLL", 1, false, 2},
};

ProcessorInfo ProcessorInfo::OfThisMachine() {
    // Detection runs first because the loop and the processor count below read what
    // CPUIdentification holds.
    Pyx::CPUIdentification::Detect();
    ProcessorInfo info{};
    for (int i = 0; i < 9; ++i)
        info.features[i] = Pyx::CPUIdentification::cpuFeatures[i] == Pyx::CPUIdentification::Present ? 1 : 0;
    info.processors = Pyx::CPUIdentification::numProcessorsAvailable;
    return info;
}

std::u16string RequestedBuildFolder(const Pyx::Options& options) {
    std::u16string folder;
    if (options.Get(options::kDllPath, folder, u"")) return folder;
    if (options.Get(options::kForceSSE3MT) || options.Get(options::kForceSSSE3MT)) return u"Core\\SSSE3MT";
    if (options.Get(options::kForceSSE3) || options.Get(options::kForceSSSE3)) return u"Core\\SSSE3";
    if (options.Get(options::kForceSSE)) return u"Core\\SSE";
    if (options.Get(options::kForceNoSSE)) return u"Core\\noSSE";
    return u"";
}

std::vector<std::u16string> CandidateBuildFolders(const Pyx::Options& options, const ProcessorInfo& cpu) {
    bool network = false, networkOnly = false;
    options.Get(options::kNetwork, network, false);
    options.Get(options::kNetworkOnly, networkOnly, false);
    std::vector<std::u16string> out;
    // With four processors, both network options false and features 2, 5 and 7 present, this
    // yields SSE42MT, SSSE3MT, SSSE3, SSE and DefaultDLL, in that order.
    for (const BuildRow& row : kBuildTable) {
        if (networkOnly && !row.network) continue;
        if (row.network && !network && !networkOnly) continue;
        if (cpu.processors < row.leastProcessors) continue;
        // The bound keeps the index inside the nine-entry features array. If no row passes, the
        // list stays empty.
        if (row.feature > 8 || cpu.features[row.feature] != 1) continue;
        out.push_back(std::u16string(u"Core/") + row.folder);
    }
    return out;
}

}  // namespace lmif
