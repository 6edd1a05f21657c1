// velmora_makehome <home file> <objects>: saves a home of that many plain objects (no
// saved data of their own, 100 different components among them, as a furnished home
// repeats its furniture) through the home manager, for the whole-process benchmark
// (scripts/bench-process.py --first-frame), which starts the program on it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "KVR/online/KVRHomeManager_testing.h"

int main(int argc, char** argv) {
    const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : -1;
    if (count < 0 || count > 10000000) {
        std::fprintf(stderr, "usage: velmora_makehome <home file> <objects, 0 to 10000000>\n");
        return 2;
    }
    using namespace kvr::online::testing;
    ManagedHomeFile home(argv[1]);
    FillHome(home.model.home(), static_cast<int>(count), 0, 1);
    for (std::size_t i = 0; i < home.model.home().GetObjects().size(); ++i)
        home.model.home().GetObjects()[i].assetId = 1000 + static_cast<int32_t>(i % 100);
    const KVRHomeSaveResult result = home.manager.SaveHome(P(home.path), true);
    if (result != KVRHomeSaveResult::Saved) {
        std::fprintf(stderr, "the home was not saved (%s)\n", KVRHomeSaveName(result));
        return 1;
    }
    return 0;
}
