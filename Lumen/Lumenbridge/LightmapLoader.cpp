#include "Lumen/Lumenbridge/LightmapLoader.h"

#include <memory>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/LightmapAPIEXE.h"
#include "Lumen/Lumenbridge/LightmapOptionNames.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOS.h"

namespace lmif {

LightmapLoader* LightmapLoader::singleton = nullptr;

LightmapLoader* LightmapLoader::Get() {
    if (!singleton) singleton = new LightmapLoader();
    return singleton;
}

LightmapLoader::~LightmapLoader() { delete backEnd_; }

bool LightmapLoader::Load(Pyx::OS* os) {
    if (backEnd_) return true;
    if (!os) return false;
    std::unique_ptr<LightmapAPI> candidate;
    if (os->GetOptions().Get(options::kNoLumenhost)) {
        candidate = std::make_unique<LightmapAPIDLL>();
    } else {
        candidate = std::make_unique<LightmapAPIEXE>();
    }
    if (!candidate->Load(os)) return false;
    backEnd_ = candidate.release();
    return true;
}

// Unloading the library deletes the loader and, with it, its back end.
struct LoaderUnload {
    ~LoaderUnload() {
        delete LightmapLoader::singleton;
        LightmapLoader::singleton = nullptr;
    }
};
static LoaderUnload unloadAtExit;

}  // namespace lmif
