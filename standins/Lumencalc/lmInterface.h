// The lightmap baker's calling interface, as the bridge reaches it in a loaded
// build of the baker: plain C entry points, one per operation, found by name
// (lm::kEntryNames), and the baker's records whose layout the bridge reads
// (the process state with its finished and cancelled flags, progress record and
// options, and the output lists).
//
// Scene meaning (the bridge passes every value through unchanged):
//   Init(os, window, 0, event, init)   init: seed of nothing; kept in the options
//   SetObjectLightmapResolution(r)     texels per unit of length
//   SetObjectTransformation(p, r, s)   translation, rotation (degrees about x, y, z,
//                                      applied x then y then z), scale
//   SetGroupMaterial(id)               a material id from SetMaterial
//   BeginPoly(n)                       a convex polygon of n vertices
//   SetPolyVertex(i, pos, normal, uv, flags)   flags bit 0: receives no shadow
//   SetTexture(name, pixels, w, h)     32-bit pixels 0xAARRGGBB
//   SetMaterial(name, texture, diffuse, emissive, strength, flags) -> id (1...)
//   AddSpotLight(pos, dir, range, colour, intensity, inner, outer, flags) -> id
//   AddOmniLight(pos, colour, range, intensity, flags) -> id
//   AddSurfaceLight(points, n, normal, colour, intensity, range, falloff) -> id
//   light flags bit 0: casts shadows.  Ids start at 1; 0 means refused.
//
// Output lists after a finished bake (values are 32-bit):
//   objects    the object's lightmap index, -1 for an object without polygons
//   groups     object index, material id
//   polygons   group index, lightmap index; x, y of its rectangle in the lightmap,
//              vertex count; lightmap u, v of vertices 0..2 (16.16 fixed point)
//   lightmaps  polygons packed into it; width, height and pixels (0xAARRGGBB)
//              for the textures (an object without polygons has a 0 x 0 lightmap)
#pragma once

#include <cstddef>
#include <cstdint>

namespace lm {

struct Vector3 {
    float x, y, z;
};
struct Vector2 {
    float x, y;
};

// Progress of the ten stages: for stage s a value (0..100), a signed 32-bit word
// at 136 + 140 s, and its valid flag, the byte after it.
struct lmProgress {
    static constexpr int kStages = 10;
    alignas(4) uint8_t bytes[1408];
    int32_t* Value(int s) { return reinterpret_cast<int32_t*>(bytes + 136 + 140 * s); }
    const int32_t* Value(int s) const { return reinterpret_cast<const int32_t*>(bytes + 136 + 140 * s); }
    uint8_t* Valid(int s) { return bytes + 140 + 140 * s; }
    const uint8_t* Valid(int s) const { return bytes + 140 + 140 * s; }
};

// The options the caller may change through the bridge before a bake.
struct lmOptions {
    uint32_t size;            // sizeof(lmOptions)
    uint32_t initValue;       // CreateInterface's value
    float ambient[3];         // added to every texel before the albedo
    int32_t shadows;          // 0: no shadows at all
    int32_t lightmapWidth;    // width of every lightmap (texels), 16..1024
    int32_t maxPolyTexels;    // largest side of one polygon's rectangle, 2..256
    char buildName[32];       // the build that made this interface
    uint8_t reserved[160 - 64];
};

// A bake's status, in the caller's memory or (out of process) in shared memory.
struct lmProcessState {
    uint8_t finished;
    uint8_t cancelled;
    uint8_t reserved[14];
    lmProgress progress;   // at 16
    lmOptions options;     // at 1424
};

static_assert(sizeof(lmProgress) == 1408, "progress record");
static_assert(sizeof(lmOptions) == 160, "options record");
static_assert(offsetof(lmProcessState, progress) == 16, "progress at 16");
static_assert(offsetof(lmProcessState, options) == 1424, "options at 1424");
static_assert(sizeof(lmProcessState) == 1584, "process state");

struct OutputLightmap {
    int32_t polygons;
    uint32_t width;
    uint32_t height;
    const uint32_t* pixels;
};

enum OutputList : int { kObjects = 0, kGroups = 1, kPolygons = 2, kLightmaps = 3 };

class lmInterface;  // the baker's, opaque to the bridge
class lmProcess;
class String;

// Entry points of a baker build (extern "C", found by these names).
extern "C" {
using InterfaceNewFn = lmInterface* (*)(lmProcessState* state);
using InterfaceDeleteFn = void (*)(lmInterface*);
using InitFn = bool (*)(lmInterface*, void* os, void* window, int zero, void* event, uint32_t init);
using ProcessLightingFn = void (*)(lmInterface*, const char* name);
using VoidFn = void (*)(lmInterface*);
using BoolFn = bool (*)(lmInterface*);
using SetPointerFn = bool (*)(lmInterface*, void*);
using SetFloatFn = bool (*)(lmInterface*, float);
using SetIntFn = bool (*)(lmInterface*, int);
using SetTransformFn = bool (*)(lmInterface*, Vector3, Vector3, Vector3);
using SetPolyVertexFn = bool (*)(lmInterface*, int, Vector3, Vector3, Vector2, int);
using SetTextureFn = bool (*)(lmInterface*, const String*, const uint32_t* pixels, int width, int height);
using SetMaterialFn = int (*)(lmInterface*, const String*, const String*, Vector3, Vector3, float, int);
using AddSpotLightFn = int (*)(lmInterface*, Vector3, Vector3, float, Vector3*, float, float, float, int);
using AddOmniLightFn = int (*)(lmInterface*, Vector3, Vector3, float, float, int);
using AddSurfaceLightFn = int (*)(lmInterface*, const Vector3*, uint32_t, Vector3, Vector3, float, float, float);
using GlobalShutdownFn = void (*)();
using GetProcessFn = lmProcess* (*)(lmInterface*);
using GetStateFn = lmProcessState* (*)(lmInterface*);
using CheckForKillEventFn = void (*)(lmProcess*);
using GetProgressFn = int (*)(const lmProgress*, int stage);
using ProcessStateConstructFn = lmProcessState* (*)(void* at);
using StringNewFn = String* (*)(const char* text);
using StringDeleteFn = void (*)(String*);
using SetDriverFn = void (*)(void* driver);
using GetDriverFn = void* (*)();
using GetOutputFn = const void* (*)(lmInterface*, int list, uint32_t* count);
}

// The names, in one table, so that the baker and the bridge cannot disagree.
enum Entry : int {
    eInterfaceNew, eInterfaceDelete, eInit, eProcessLighting, eCancelProcess, eDestroy,
    eBeginObject, eEndObject, eSetObjectUserContext, eSetObjectLightmapResolution, eSetObjectTransformation,
    eBeginGroup, eEndGroup, eSetGroupMaterial, eSetGroupUserContext, eBeginPoly, eEndPoly, eSetPolyVertex,
    eSetTexture, eSetMaterial, eAddSpotLight, eAddOmniLight, eAddSurfaceLight, eGlobalShutdown,
    eGetProcess, eGetProcessState, eCheckForKillEvent, eGetProgress, eProcessStateConstruct,
    eStringNew, eStringDelete, eSetDriver, eGetDriver, eGetOutput, eEntryCount
};

inline constexpr const char* kEntryNames[eEntryCount] = {
    "lmInterface_New", "lmInterface_Delete", "lmInterface_Init", "lmInterface_ProcessLighting",
    "lmInterface_CancelProcess", "lmInterface_Destroy", "lmInterface_BeginObject", "lmInterface_EndObject",
    "lmInterface_SetObjectUserContext", "lmInterface_SetObjectLightmapResolution",
    "lmInterface_SetObjectTransformation", "lmInterface_BeginGroup", "lmInterface_EndGroup",
    "lmInterface_SetGroupMaterial", "lmInterface_SetGroupUserContext", "lmInterface_BeginPoly",
    "lmInterface_EndPoly", "lmInterface_SetPolyVertex", "lmInterface_SetTexture", "lmInterface_SetMaterial",
    "lmInterface_AddSpotLight", "lmInterface_AddOmniLight", "lmInterface_AddSurfaceLight",
    "lmInterface_GlobalShutdown", "lmInterface_GetProcess", "lmInterface_GetProcessState",
    "lmProcess_CheckForKillEvent", "lmProgress_GetProgress", "lmProcessState_Construct", "lmString_New",
    "lmString_Delete", "FileSys_SetDriver", "WinFileDevice_GetDriver", "lmInterface_GetOutput",
};

}  // namespace lm
