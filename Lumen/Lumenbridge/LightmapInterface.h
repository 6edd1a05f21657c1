// lmif::LightmapInterface: one bake, reference counted (a new interface holds
// one reference; the last release deletes it). Every method calls the back end
// that made it (its owner) with the interface itself first and returns the
// result unchanged; without an owner a method answers false, 0 or null and does
// nothing. Only back ends create interfaces and only a release deletes them;
// the back ends' own interfaces cannot be copied.
#pragma once

#include <cstdint>

#include "Lumen/Lumenbridge/LightmapAPI.h"
#include "Pyx/PyxBasis/PyxReference.h"

namespace lmif {

class LightmapInterface : public Pyx::ReferenceCount {
public:
    LightmapInterface(const LightmapInterface& other) : Pyx::ReferenceCount(other), owner_(other.owner_) {}
    LightmapInterface& operator=(const LightmapInterface& other) {
        owner_ = other.owner_;
        return *this;
    }

    LightmapAPI* GetOwner() const { return owner_; }

    bool StartLightmapping(const char* processName);
    bool IsProcessFinished() const;
    bool IsProcessCancelled() const;
    void CancelProcess();
    void DestroyProcess();
    lm::lmOptions* GetOptions();
    int GetProgress(int stage) const;
    bool BeginObject();
    bool EndObject();
    bool SetObjectUserContext(void* context);
    bool SetObjectLightmapResolution(float resolution);
    bool SetObjectTransformation(const Pyx::Vector3& a, const Pyx::Vector3& b, const Pyx::Vector3& c);
    bool BeginGroup();
    bool EndGroup();
    bool SetGroupMaterial(int material);
    bool SetGroupUserContext(void* context);
    bool BeginPoly(int vertexCount);
    bool EndPoly();
    bool SetPolyVertex(int index, const Pyx::Vector3& position, const Pyx::Vector3& normal, const Pyx::Vector2& uv,
                       int flags);
    bool SetTexture(const Pyx::AnsiString& name, const Pyx::Bitmap& bitmap);
    int SetMaterial(const Pyx::AnsiString& name, const Pyx::AnsiString& texture, const Pyx::Vector3& a,
                    const Pyx::Vector3& b, float f, int n);
    int AddSpotLight(const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, Pyx::Vector3& c, float f2, float f3,
                     float f4, int n);
    int AddOmniLight(const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2, int n);
    int AddSurfaceLight(const Pyx::Vector3* points, uint32_t count, const Pyx::Vector3& a, const Pyx::Vector3& b,
                        float f1, float f2, float f3);
    void GetOutputLightMapTextures(Pyx::Array<Pyx::Bitmap>& out) const;
    void GetOutputGeometry(Pyx::Array<lmOutputObject>& objects, Pyx::Array<lmOutputGroup>& groups,
                           Pyx::Array<lmOutputPoly>& polys, Pyx::Array<lmOutputLightmap>& lightmaps) const;

protected:
    explicit LightmapInterface(LightmapAPI* owner) : owner_(owner) {}
    ~LightmapInterface() override = default;

private:
    LightmapAPI* owner_;
};

}  // namespace lmif
