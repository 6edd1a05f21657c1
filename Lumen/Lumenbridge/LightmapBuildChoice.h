// Which build of the lightmap baker the in-process back end loads.
//
// The options can name the build: "lmDllPath" (a folder) first, else the first
// force option present in the order lmForceSSE3MT / lmForceSSSE3MT (Core\SSSE3MT),
// lmForceSSE3 / lmForceSSSE3 (Core\SSSE3), lmForceSSE (Core\SSE), lmForceNoSSE
// (Core\noSSE). Otherwise the build table is walked in order; a row is skipped
// when "lmnwonly" is true and it is not a network build, when it is a network
// build and neither "lmnw" nor "lmnwonly" is true, when the process may use
// fewer processors than the row needs, or when its processor feature is not
// present. Every row left is a candidate, tried in order until one loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxOptions.h"

namespace lmif {

struct BuildRow {
    const char16_t* folder;
    uint32_t leastProcessors;
    bool network;
    int feature;  // index into the processor-feature list
};
extern const BuildRow kBuildTable[7];

// What the choice needs to know of the processor.
struct ProcessorInfo {
    uint8_t features[9];  // 1: present (indexed MMX, 3DNow!, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT)
    uint32_t processors;  // processors the process may use
    static ProcessorInfo OfThisMachine();
};

// The folder the options ask for ("" when they ask for none).
std::u16string RequestedBuildFolder(const Pyx::Options& options);
// The build-table folders ("Core/<row>") to try, in order.
std::vector<std::u16string> CandidateBuildFolders(const Pyx::Options& options, const ProcessorInfo& cpu);

}  // namespace lmif
