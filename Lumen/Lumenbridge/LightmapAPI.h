// lmif::LightmapAPI: a lightmap back end. The caller calls these operations
// through the table of virtual functions, so their order (slot 0 the
// destructor, then Load ... GetOutputGeometry, 30 in all) is part of the
// library's calling interface and must never change.
//
// Slots 4 to 29 run on behalf of the interface given first; the back end keeps
// its per-bake data there. Results are the baker's, passed through: false, 0 or
// null when a call failed.
#pragma once

#include <cstdint>

#include "Lumen/Lumenbridge/LightmapOutput.h"
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxString.h"
#include "Pyx/PyxBasis/PyxVector.h"

namespace Pyx {
class OS;
}
namespace lm {
struct lmOptions;
}

namespace lmif {

class LightmapInterface;

// Both back ends answer through these slots: LightmapAPIDLL calls the baker inside this process,
// LightmapAPIEXE sends each building call as a message to a server program. A caller therefore
// goes Load, CreateInterface, build the scene, StartLightmapping, poll, then fetch the output.
class LightmapAPI {
public:
    // Virtual, because deleting a back end through this type has to run its own clean-up as well:
    // closing the baker library, or ending the server program.
    virtual ~LightmapAPI();                                                            // 0
    // Goes before the other slots; a null `os` is answered with false by both back ends.
    virtual bool Load(Pyx::OS* os) = 0;                                                // 1
    virtual void GlobalShutdown() = 0;                                                 // 2
    virtual LightmapInterface* CreateInterface(Pyx::OS* os, int32_t initValue) = 0;   // 3
    // True says that the start was handed on, not that the bake is done or has succeeded; the
    // caller learns the end by polling slots 5 and 6.
    virtual bool StartLightmapping(LightmapInterface* i, const char* processName) = 0;  // 4
    // False also stands for an interface the back end cannot use, so a polling loop needs a way
    // out besides this answer.
    virtual bool IsProcessFinished(LightmapInterface* i) = 0;                          // 5
    virtual bool IsProcessCancelled(LightmapInterface* i) = 0;                         // 6
    virtual void CancelProcess(LightmapInterface* i) = 0;                              // 7
    virtual void DestroyProcess(LightmapInterface* i) = 0;                             // 8
    // Points into the bake's own state rather than at a copy, so it must not be kept longer than
    // that state.
    virtual lm::lmOptions* GetOptions(LightmapInterface* i) = 0;                       // 9
    // 0 stands both for no progress yet and for a call that could not be made.
    virtual int GetProgress(LightmapInterface* i, int stage) = 0;                      // 10
    virtual bool BeginObject(LightmapInterface* i) = 0;                                // 11
    virtual bool EndObject(LightmapInterface* i) = 0;                                  // 12
    virtual bool SetObjectUserContext(LightmapInterface* i, void* context) = 0;        // 13
    virtual bool SetObjectLightmapResolution(LightmapInterface* i, float resolution) = 0;  // 14
    virtual bool SetObjectTransformation(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b,
                                         const Pyx::Vector3& c) = 0;                   // 15
    virtual bool BeginGroup(LightmapInterface* i) = 0;                                 // 16
    virtual bool EndGroup(LightmapInterface* i) = 0;                                   // 17
    virtual bool SetGroupMaterial(LightmapInterface* i, int material) = 0;             // 18
    virtual bool SetGroupUserContext(LightmapInterface* i, void* context) = 0;         // 19
    virtual bool BeginPoly(LightmapInterface* i, int vertexCount) = 0;                 // 20
    virtual bool EndPoly(LightmapInterface* i) = 0;                                    // 21
    virtual bool SetPolyVertex(LightmapInterface* i, int index, const Pyx::Vector3& position,
                               const Pyx::Vector3& normal, const Pyx::Vector2& uv, int flags) = 0;  // 22
    virtual bool SetTexture(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::Bitmap& bitmap) = 0;  // 23
    virtual int SetMaterial(LightmapInterface* i, const Pyx::AnsiString& name, const Pyx::AnsiString& texture,
                            const Pyx::Vector3& a, const Pyx::Vector3& b, float f, int n) = 0;  // 24
    virtual int AddSpotLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1,
                             Pyx::Vector3& c, float f2, float f3, float f4, int n) = 0;  // 25
    virtual int AddOmniLight(LightmapInterface* i, const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2,
                             int n) = 0;                                               // 26
    // `points` may be null only when `count` is 0; otherwise the call is answered with 0.
    virtual int AddSurfaceLight(LightmapInterface* i, const Pyx::Vector3* points, uint32_t count,
                                const Pyx::Vector3& a, const Pyx::Vector3& b, float f1, float f2, float f3) = 0;  // 27
    // Adds one bitmap for each lightmap to what `out` already holds, so pass an empty array if
    // index k is to mean lightmap k.
    virtual void GetOutputLightMapTextures(LightmapInterface* i, Pyx::Array<Pyx::Bitmap>& out) = 0;  // 28
    // Pass empty arrays: in process the records are added behind existing ones, while the server
    // back end replaces the contents of an array it receives records for.
    virtual void GetOutputGeometry(LightmapInterface* i, Pyx::Array<lmOutputObject>& objects,
                                   Pyx::Array<lmOutputGroup>& groups, Pyx::Array<lmOutputPoly>& polys,
                                   Pyx::Array<lmOutputLightmap>& lightmaps) = 0;       // 29
};

}  // namespace lmif
