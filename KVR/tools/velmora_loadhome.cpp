// velmora_loadhome <home file>: loads the home once through the home manager in a fresh
// process, as the home manager benchmark's LoadHome does (its home model and host), and
// prints the milliseconds the load took. The whole-process benchmark (scripts/bench-process.py
// --home) sets the running program's load of the same file beside it: both pay for memory
// the process touches for the first time, which a benchmark repeating the load in one
// process pays only once.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "KVR/online/KVRHomeManager_testing.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_loadhome <home file>\n");
        return 2;
    }
    using namespace kvr::online::testing;
    ManagedHomeFile home(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    const KVRHomeLoadResult result = home.manager.LoadHome(P(home.path), false, Pyx::PString(u""));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (result != KVRHomeLoad::Loaded) {
        std::fprintf(stderr, "the home did not load: %s%s%s\n", KVRHomeLoadName(result.outcome),
                     result.cause.empty() ? "" : ": ", result.cause.c_str());
        return 1;
    }
    std::printf("%.1f\n", took.count());
    return 0;
}
