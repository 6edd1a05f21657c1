#include "Lumen/Lumenbridge/LightmapLoader.h"

#include <cstdlib>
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
    // Exit handlers and static destructors run in the reverse order of their
    // registration. Registered now, once the back end is running, the handler
    // deletes it before anything it made or used while starting is destroyed
    // (the library's own IPC registries are never destroyed). Unloading the
    // library runs it too.
    static const bool registered = std::atexit(&LoaderUnload::DeleteLoader) == 0;
    if (!registered) Pyx::Log::GetClient(u"LightmapLoader")->OutputString(1, u"Could not register the unload at exit.");
    return true;
}

void LoaderUnload::DeleteLoader() {
    delete LightmapLoader::singleton;
    LightmapLoader::singleton = nullptr;
}

// A loader that never loaded a back end goes when the library is unloaded.
static LoaderUnload unloadAtExit;

}  // namespace lmif
