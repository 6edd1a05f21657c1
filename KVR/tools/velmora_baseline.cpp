// velmora_baseline: a program that links everything the main program links and exits at
// once; the whole-process benchmark (scripts/bench.sh) compares the main program's start-up
// time and memory with it.
#include <string>
#include <vector>

#include "KVR/KVRAppMain.h"

int main(int argc, char** argv) {
    // Never taken; keeps the whole program linked in, as the main program has it.
    if (argc > 1000) return AppMain(std::vector<std::u16string>{}, nullptr);
    return 0;
}
