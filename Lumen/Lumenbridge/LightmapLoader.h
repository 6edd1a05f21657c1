// lmif::LightmapLoader: the one loader of the process, which picks and loads a
// lightmap back end. Get makes it on first use; Load reads the engine options of
// the OS object and makes the in-process back end when "nolumenhost" is present
// (any value), else the out-of-process one, and keeps it when its Load
// succeeds. A failed load keeps nothing (no half-made back end) and there is no
// fallback from one back end to the other. A Load while a back end is loaded
// changes nothing and answers true. The loader cannot be copied. At exit (or
// when the library is unloaded) it deletes its back end and itself, from an
// exit handler registered once the first back end is loaded, so the back end
// goes before what it uses.
#pragma once

#include "Lumen/Lumenbridge/LightmapAPI.h"

namespace lmif {

class LightmapLoader {
public:
    static LightmapLoader* Get();
    bool Load(Pyx::OS* os);
    LightmapAPI* GetLightmapAPI() const { return backEnd_; }

    LightmapLoader(const LightmapLoader&) = delete;
    LightmapLoader& operator=(const LightmapLoader&) = delete;

    static LightmapLoader* singleton;

private:
    friend struct LoaderUnload;
    LightmapLoader() = default;
    ~LightmapLoader();

    LightmapAPI* backEnd_ = nullptr;
};

struct LoaderUnload {
    static void DeleteLoader();
    ~LoaderUnload() { DeleteLoader(); }
};

}  // namespace lmif
