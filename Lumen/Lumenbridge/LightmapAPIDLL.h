// lmif::LightmapAPIDLL: the in-process back end. Load picks the baker build
// (LightmapBuildChoice.h), loads it, and every operation then calls the build's
// entry point of the same name (bound by name on first use) on the interface's
// baker object. Build folders that are not absolute ("Core/...", or a relative
// "lmDllPath") are found in the bridge library's own folder, never the current
// one. Log lines go to the channel "LightmapAPI".
//
// Bitmaps handed back own a copy of the baker's pixels; a lightmap of zero size
// comes back as an empty bitmap in its place. SetTexture refuses a bitmap that
// is not 32 bits a pixel or holds no pixels; arrays from the caller are read
// within their stated counts. The back end and its interfaces cannot be copied.
#pragma once

#include <string>

#include "Lumen/Lumenbridge/LightmapBuildChoice.h"
#include "Lumen/Lumenbridge/LightmapInterface.h"
#include "standins/Lumencalc/lmInterface.h"

namespace Pyx {
class DynamicLibrary;
}

namespace lmif {

class LightmapAPIDLL : public LightmapAPI {
public:
    // The baker file in each build folder.
    static constexpr char16_t kBakerFileName[] = u"libLumencalc.so";

    LightmapAPIDLL() = default;
    ~LightmapAPIDLL() override;
    LightmapAPIDLL(const LightmapAPIDLL&) = delete;
    LightmapAPIDLL& operator=(const LightmapAPIDLL&) = delete;

    bool Load(Pyx::OS* os) override;
    void GlobalShutdown() override;
    LightmapInterface* CreateInterface(Pyx::OS* os, int32_t initValue) override;
    // The server's form: the baker's process state is constructed at `stateAt`
    // (a process block in shared memory) instead of in the baker's own memory.
    LightmapInterface* CreateInterfaceIn(Pyx::OS* os, int32_t initValue, void* stateAt);
    bool StartLightmapping(LightmapInterface* i, const char* processName) override;
    bool IsProcessFinished(LightmapInterface* i) override;
    bool IsProcessCancelled(LightmapInterface* i) override;
    void CancelProcess(LightmapInterface* i) override;
    void DestroyProcess(LightmapInterface* i) override;
    lm::lmOptions* GetOptions(LightmapInterface* i) override;
    int GetProgress(LightmapInterface* i, int stage) override;
    bool BeginObject(LightmapInterface* i) override;
    bool EndObject(LightmapInterface* i) override;
    bool SetObjectUserContext(LightmapInterface* i, void* context) override;
    bool SetObjectLightmapResolution(LightmapInterface* i, float resolution) override;
    bool SetObjectTransformation(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b,
                                 const Pyx::Vector3& c) override;
    bool BeginGroup(LightmapInterface* i) override;
    bool EndGroup(LightmapInterface* i) override;
    bool SetGroupMaterial(LightmapInterface* i, int material) override;
    bool SetGroupUserContext(LightmapInterface* i, void* context) override;
    bool BeginPoly(LightmapInterface* i, int vertexCount) override;
    bool EndPoly(LightmapInterface* i) override;
    bool SetPolyVertex(LightmapInterface* i, int index, const Pyx::Vector3& position, const Pyx::Vector3& normal,
                       const Pyx::Vector2& uv, int flags) override;
    bool SetTexture(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::Bitmap& bitmap) override;
    int SetMaterial(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::AnsiString& texture,
                    const Pyx::Vector3& a, const Pyx::Vector3& b, float f, int n) override;
    int AddSpotLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, Pyx::Vector3& c,
                     float f2, float f3, float f4, int n) override;
    int AddOmniLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2,
                     int n) override;
    int AddSurfaceLight(LightmapInterface* i, const Pyx::Vector3* points, uint32_t count, const Pyx::Vector3& a,
                        const Pyx::Vector3& b, float f1, float f2, float f3) override;
    void GetOutputLightMapTextures(LightmapInterface* i, Pyx::Array<Pyx::Bitmap>& out) override;
    void GetOutputGeometry(LightmapInterface* i, Pyx::Array<lmOutputObject>& objects,
                           Pyx::Array<lmOutputGroup>& groups, Pyx::Array<lmOutputPoly>& polys,
                           Pyx::Array<lmOutputLightmap>& lightmaps) override;

    // The path of the loaded build (empty before a successful Load).
    const std::u16string& GetLoadedPath() const { return loadedPath_; }

    // ---- seams for tests ----
    // Stands in another processor (null: this machine's).
    static void SetProcessorForTesting(const ProcessorInfo* cpu);
    // Finds build folders below `root` instead of the bridge's folder (empty: the bridge's).
    static void SetBuildRootForTesting(const std::u16string& root);
    // The bridge library's own folder.
    static std::u16string BridgeFolder();

private:
    template <class F>
    F Bind(lm::Entry entry);
    bool LoadBuild(const std::u16string& folder, bool tableRow);

    Pyx::DynamicLibrary* library_ = nullptr;
    void* entries_[lm::eEntryCount] = {};
    std::u16string loadedPath_;
};

}  // namespace lmif
