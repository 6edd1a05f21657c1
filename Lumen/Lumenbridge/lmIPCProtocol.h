// The messages between the out-of-process back end (client) and the lightmap
// server: 27 records in the queue's shared memory, every field a fixed-width
// little-endian value at a fixed offset (the header: id at 0, interface handle
// at 8; blocking messages carry the 104-byte blocked response at 16 and their
// own fields from 120). Bulk data travels on the pipe, never in a message.
//
// Interface handles are an index and a generation into the server's table of
// live interfaces (lmIPCHandleTable), never addresses. Decode is the server's
// one check of a message the peer wrote: it works on a private copy, checks
// the id, the fixed size, every text offset (texts zero-terminated inside the
// message), point and pixel counts (computed in 64 bits, with limits) and the
// blocked response's event name, and says whether to run, drop or refuse it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace lmif::ipc {

enum MessageId : uint32_t {
    kInitializeSharedMemory = 0, kValidateMessageSize, kCreateInterface, kDeleteInterface, kGlobalShutdown,
    kStartLightmapping, kCancelProcess, kDestroy, kBeginObject, kEndObject, kSetObjectUserContext,
    kSetObjectLightmapResolution, kSetObjectTransformation, kBeginGroup, kEndGroup, kSetGroupMaterial,
    kSetGroupUserContext, kBeginPoly, kEndPoly, kSetPolyVertex, kSetTexture, kSetMaterial, kAddSpotLight,
    kAddOmniLight, kAddSurfaceLight, kGetOutputLightMapTextures, kGetOutputGeometry, kMessageCount
};

inline constexpr uint32_t kHeaderBytes = 16;
inline constexpr uint32_t kIdOffset = 0;
inline constexpr uint32_t kHandleOffset = 8;
inline constexpr uint32_t kResponseOffset = 16;
inline constexpr uint32_t kResponseBytes = 104;
inline constexpr uint32_t kBodyOffset = 120;
// Inside the blocked response.
inline constexpr uint32_t kResponseNameBytes = 64;   // UTF-16 "lmIPCBlock_%08x_%08x" and its zero
inline constexpr uint32_t kResponseTokenOffset = 64; // 8 bytes: the client's event token
inline constexpr uint32_t kResponseRepliedOffset = 100;
inline constexpr uint32_t kResponseNameChars = 28;

// Limits of what one message may ask for.
inline constexpr uint32_t kMaxMessageBytes = 64 * 1024;
inline constexpr uint64_t kMaxTexturePixels = uint64_t(8192) * 8192;
inline constexpr uint32_t kMaxSurfacePoints = 4096;

// Space a text of n bytes (its zero included) takes in a message.
inline constexpr uint32_t TextSpace(uint32_t n) { return (n & ~3u) + 4; }

// ---- little-endian fields ----
inline void PutU32(uint8_t* m, uint32_t off, uint32_t v) {
    for (int k = 0; k < 4; ++k) m[off + k] = uint8_t(v >> (8 * k));
}
inline uint32_t GetU32(const uint8_t* m, uint32_t off) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(m[off + k]) << (8 * k);
    return v;
}
inline void PutU64(uint8_t* m, uint32_t off, uint64_t v) {
    PutU32(m, off, uint32_t(v));
    PutU32(m, off + 4, uint32_t(v >> 32));
}
inline uint64_t GetU64(const uint8_t* m, uint32_t off) { return GetU32(m, off) | (uint64_t(GetU32(m, off + 4)) << 32); }
inline void PutI32(uint8_t* m, uint32_t off, int32_t v) { PutU32(m, off, static_cast<uint32_t>(v)); }
inline int32_t GetI32(const uint8_t* m, uint32_t off) { return static_cast<int32_t>(GetU32(m, off)); }
inline void PutF32(uint8_t* m, uint32_t off, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(m, off, v);
}
inline float GetF32(const uint8_t* m, uint32_t off) {
    const uint32_t v = GetU32(m, off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
struct V3 {
    float x, y, z;
};
struct V2 {
    float x, y;
};
inline void PutV3(uint8_t* m, uint32_t off, V3 v) {
    PutF32(m, off, v.x);
    PutF32(m, off + 4, v.y);
    PutF32(m, off + 8, v.z);
}
inline V3 GetV3(const uint8_t* m, uint32_t off) { return {GetF32(m, off), GetF32(m, off + 4), GetF32(m, off + 8)}; }
inline void PutV2(uint8_t* m, uint32_t off, V2 v) {
    PutF32(m, off, v.x);
    PutF32(m, off + 4, v.y);
}
inline V2 GetV2(const uint8_t* m, uint32_t off) { return {GetF32(m, off), GetF32(m, off + 4)}; }

// A field of a message: its type and offset.
template <class T, uint32_t Offset>
struct Field {
    static constexpr uint32_t kOffset = Offset;
    static void Put(uint8_t* m, T v) {
        if constexpr (std::is_same_v<T, uint32_t>) PutU32(m, Offset, v);
        else if constexpr (std::is_same_v<T, int32_t>) PutI32(m, Offset, v);
        else if constexpr (std::is_same_v<T, float>) PutF32(m, Offset, v);
        else if constexpr (std::is_same_v<T, V3>) PutV3(m, Offset, v);
        else PutV2(m, Offset, v);
    }
    static T Get(const uint8_t* m) {
        if constexpr (std::is_same_v<T, uint32_t>) return GetU32(m, Offset);
        else if constexpr (std::is_same_v<T, int32_t>) return GetI32(m, Offset);
        else if constexpr (std::is_same_v<T, float>) return GetF32(m, Offset);
        else if constexpr (std::is_same_v<T, V3>) return GetV3(m, Offset);
        else return GetV2(m, Offset);
    }
};

// ---- the layout of each message: its fields and fixed size ----
// The encoders below write through these tables and the server reads through them
// (Decode, the records' Exec), so the two sides cannot place a field differently.
// Scene meanings are the baker's (standins/Lumencalc/lmInterface.h).
namespace layout {
struct InitializeSharedMemory {
    using BlocksOffset = Field<uint32_t, 16>;  // of the process-block array in the shared bytes
    static constexpr uint32_t kSize = 24;
};
struct ValidateMessageSize {
    static constexpr uint32_t kSizes = 16;  // kMessageCount words, in id order
    static constexpr uint32_t kSize = 128;
};
struct CreateInterface {
    using InitValue = Field<uint32_t, 120>;
    using ReplyBlockIndex = Field<uint32_t, 124>;  // the new handle goes into the header
    static constexpr uint32_t kSize = 128;
};
// No fields of their own: plain (ids 4, 6, 8, 9, 13, 14, 18) and blocking (ids 3, 7).
struct Plain {
    static constexpr uint32_t kSize = 16;
};
struct BlockingPlain {
    static constexpr uint32_t kSize = 120;
};
// One 32-bit argument (ids 10, 11, 15, 16, 17).
struct Word {
    using Value = Field<uint32_t, 16>;
    static constexpr uint32_t kSize = 24;
};
struct StartLightmapping {
    static constexpr uint32_t kName = 16;  // the process name's text
    static constexpr uint32_t kSize = 16;
};
struct SetObjectTransformation {
    using Translation = Field<V3, 16>;
    using Rotation = Field<V3, 28>;
    using Scale = Field<V3, 40>;
    static constexpr uint32_t kSize = 56;
};
struct SetPolyVertex {
    using Index = Field<int32_t, 16>;
    using Position = Field<V3, 20>;
    using Normal = Field<V3, 32>;
    using Uv = Field<V2, 44>;
    using Flags = Field<int32_t, 52>;
    static constexpr uint32_t kSize = 56;
};
struct SetTexture {
    using NameOffset = Field<uint32_t, 16>;  // always kName
    using PixelBytes = Field<uint32_t, 20>;
    using Width = Field<uint32_t, 24>;
    using Height = Field<uint32_t, 28>;
    static constexpr uint32_t kName = 32;
    static constexpr uint32_t kSize = 32;
};
struct SetMaterial {
    using NameOffset = Field<uint32_t, 120>;     // always kTexts
    using TextureOffset = Field<uint32_t, 124>;  // after the name's space, 0 without a texture
    using Diffuse = Field<V3, 128>;
    using Emissive = Field<V3, 140>;
    using Strength = Field<float, 152>;
    using Flags = Field<int32_t, 156>;
    using ReplyResult = Field<int32_t, 160>;
    static constexpr uint32_t kTexts = 168;
    static constexpr uint32_t kSize = 168;
};
struct AddSpotLight {
    using Position = Field<V3, 120>;
    using Direction = Field<V3, 132>;
    using Range = Field<float, 144>;
    using Colour = Field<V3, 148>;
    using Intensity = Field<float, 160>;
    using Inner = Field<float, 164>;
    using Outer = Field<float, 168>;
    using Flags = Field<int32_t, 172>;
    using ReplyResult = Field<int32_t, 176>;
    static constexpr uint32_t kSize = 184;
};
struct AddOmniLight {
    using Position = Field<V3, 120>;
    using Colour = Field<V3, 132>;
    using Range = Field<float, 144>;
    using Intensity = Field<float, 148>;
    using Flags = Field<int32_t, 152>;
    using ReplyResult = Field<int32_t, 156>;
    static constexpr uint32_t kSize = 160;
};
struct AddSurfaceLight {
    using PointsOffset = Field<uint32_t, 120>;  // always kPoints
    using Normal = Field<V3, 124>;
    using Colour = Field<V3, 136>;
    using PointCount = Field<uint32_t, 148>;
    using Intensity = Field<float, 152>;
    using Range = Field<float, 156>;
    using Falloff = Field<float, 160>;
    using ReplyResult = Field<int32_t, 164>;
    static constexpr uint32_t kPoints = 168;  // 12 bytes each
    static constexpr uint32_t kSize = 168;
};
struct GetOutputLightMapTextures {
    using ReplyCount = Field<uint32_t, 120>;
    static constexpr uint32_t kSize = 128;
};
struct GetOutputGeometry {
    static constexpr uint32_t kReplyCounts = 120;  // objects, groups, polygons, lightmaps: a word each
    static constexpr uint32_t kSize = 136;
};
}  // namespace layout

// The fixed size of every message, by id.
inline constexpr uint32_t kMessageSizes[kMessageCount] = {
    layout::InitializeSharedMemory::kSize, layout::ValidateMessageSize::kSize, layout::CreateInterface::kSize,
    layout::BlockingPlain::kSize,          layout::Plain::kSize,               layout::StartLightmapping::kSize,
    layout::Plain::kSize,                  layout::BlockingPlain::kSize,       layout::Plain::kSize,
    layout::Plain::kSize,                  layout::Word::kSize,                layout::Word::kSize,
    layout::SetObjectTransformation::kSize, layout::Plain::kSize,              layout::Plain::kSize,
    layout::Word::kSize,                   layout::Word::kSize,                layout::Word::kSize,
    layout::Plain::kSize,                  layout::SetPolyVertex::kSize,       layout::SetTexture::kSize,
    layout::SetMaterial::kSize,            layout::AddSpotLight::kSize,        layout::AddOmniLight::kSize,
    layout::AddSurfaceLight::kSize,        layout::GetOutputLightMapTextures::kSize,
    layout::GetOutputGeometry::kSize};
inline constexpr bool IsBlocking(uint32_t id) {
    return id == kCreateInterface || id == kDeleteInterface || id == kDestroy || (id >= kSetMaterial && id < kMessageCount);
}

// Writes the header (id, handle) into a zeroed message of `size` bytes.
inline void PutHeader(uint8_t* m, uint32_t id, uint64_t handle) {
    PutU32(m, kIdOffset, id);
    PutU64(m, kHandleOffset, handle);
}

// The blocked response's event name for a process id and counter value.
std::u16string ResponseEventName(uint32_t processId, uint32_t counter);
void PutResponseName(uint8_t* m, const std::u16string& name);
// The name in a message, when it is a well-formed "lmIPCBlock_xxxxxxxx_xxxxxxxx"
// with its zero inside the field; empty otherwise.
std::u16string GetResponseName(const uint8_t* m);

// The size of a message with its variable tail.
uint32_t StartLightmappingSize(uint32_t nameBytes);  // nameBytes with the zero
uint32_t SetTextureSize(uint32_t nameBytes);
uint32_t SetMaterialSize(uint32_t nameBytes, uint32_t textureBytes);  // textureBytes 0: no texture (its space stays)
uint32_t AddSurfaceLightSize(uint32_t points);

// ---- encoders: each fills a zeroed message of the size above ----
void EncodeInitializeSharedMemory(uint8_t* m, uint32_t blocksOffset);
void EncodeValidateMessageSize(uint8_t* m, const uint32_t* sizes);
void EncodeCreateInterface(uint8_t* m, uint32_t initValue);
// A message with no fields of its own (ids 3, 4, 6, 7, 8, 9, 13, 14, 18, 25, 26).
void EncodePlain(uint8_t* m, uint32_t id, uint64_t handle);
// One 32-bit argument (ids 10, 11, 15, 16, 17).
void EncodeWord(uint8_t* m, uint32_t id, uint64_t handle, uint32_t word);
void EncodeStartLightmapping(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes);
void EncodeTransformation(uint8_t* m, uint64_t handle, V3 translation, V3 rotation, V3 scale);
void EncodePolyVertex(uint8_t* m, uint64_t handle, int32_t index, V3 position, V3 normal, V2 uv, int32_t flags);
void EncodeSetTexture(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes, uint32_t width,
                      uint32_t height);
// `textureBytes` is 0 when the texture name is empty (its space stays).
void EncodeSetMaterial(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes, const char* texture,
                       uint32_t textureBytes, V3 diffuse, V3 emissive, float strength, int32_t flags);
void EncodeSpotLight(uint8_t* m, uint64_t handle, V3 position, V3 direction, float range, V3 colour,
                     float intensity, float inner, float outer, int32_t flags);
void EncodeOmniLight(uint8_t* m, uint64_t handle, V3 position, V3 colour, float range, float intensity,
                     int32_t flags);
void EncodeSurfaceLight(uint8_t* m, uint64_t handle, const V3* points, uint32_t count, V3 normal, V3 colour,
                        float intensity, float range, float falloff);

// ---- the server's check of a message ----
enum class Verdict {
    kRun,      // well formed: run it
    kDrop,     // an id outside 0..26: log and drop
    kRefuse,   // malformed (size, offset, count, text, name): close the connection
};

struct Decoded {
    uint32_t id = 0;
    uint64_t handle = 0;
    // Texts (pointers into the checked copy), null when absent.
    const char* text1 = nullptr;
    const char* text2 = nullptr;
    uint32_t points = 0;        // AddSurfaceLight
    uint32_t pixelBytes = 0;    // SetTexture
    uint32_t width = 0, height = 0;
};

// Checks `size` bytes at `m` (a private copy the peer cannot change).
Verdict Decode(const uint8_t* m, uint32_t size, Decoded& out);

}  // namespace lmif::ipc
