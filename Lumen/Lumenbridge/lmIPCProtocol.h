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

namespace lmif::ipc {

enum MessageId : uint32_t {
    kInitializeSharedMemory = 0, kValidateMessageSize, kCreateInterface, kDeleteInterface, kGlobalShutdown,
    kStartLightmapping, kCancelProcess, kDestroy, kBeginObject, kEndObject, kSetObjectUserContext,
    kSetObjectLightmapResolution, kSetObjectTransformation, kBeginGroup, kEndGroup, kSetGroupMaterial,
    kSetGroupUserContext, kBeginPoly, kEndPoly, kSetPolyVertex, kSetTexture, kSetMaterial, kAddSpotLight,
    kAddOmniLight, kAddSurfaceLight, kGetOutputLightMapTextures, kGetOutputGeometry, kMessageCount
};

// The fixed size of every message, by id.
inline constexpr uint32_t kMessageSizes[kMessageCount] = {24, 128, 128, 120, 16, 16, 16, 120, 16, 16, 24, 24, 56, 16,
                                                          16, 24, 24, 24, 16, 56, 32, 168, 184, 160, 168, 128, 136};
inline constexpr bool IsBlocking(uint32_t id) {
    return id == kCreateInterface || id == kDeleteInterface || id == kDestroy || (id >= kSetMaterial && id < kMessageCount);
}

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
inline constexpr uint32_t kTextureNameOffset = 32;
inline constexpr uint32_t kMaterialTextOffset = 168;
inline constexpr uint32_t kSurfacePointsOffset = 168;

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
uint32_t SetMaterialSize(uint32_t n1, uint32_t n2);  // n2 0 when the second text is empty (its space stays)
uint32_t AddSurfaceLightSize(uint32_t points);

// ---- encoders: each fills a zeroed message of the size above ----
void EncodeInitializeSharedMemory(uint8_t* m, uint32_t blocksOffset);
void EncodeValidateMessageSize(uint8_t* m, const uint32_t* sizes);
void EncodeCreateInterface(uint8_t* m, uint32_t initValue);
// A message with no fields of its own (ids 3, 4, 6, 7, 8, 9, 13, 14, 18, 25, 26).
void EncodePlain(uint8_t* m, uint32_t id, uint64_t handle);
// One 32-bit argument at 16 (ids 10, 11, 15, 16, 17).
void EncodeWord(uint8_t* m, uint32_t id, uint64_t handle, uint32_t word);
void EncodeStartLightmapping(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes);
void EncodeTransformation(uint8_t* m, uint64_t handle, V3 a, V3 b, V3 c);
void EncodePolyVertex(uint8_t* m, uint64_t handle, int32_t index, V3 position, V3 normal, V2 uv, int32_t flags);
void EncodeSetTexture(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes, uint32_t width,
                      uint32_t height);
void EncodeSetMaterial(uint8_t* m, uint64_t handle, const char* t1, uint32_t n1, const char* t2, uint32_t n2, V3 a,
                       V3 b, float f, int32_t n);
void EncodeSpotLight(uint8_t* m, uint64_t handle, V3 a, V3 b, float f1, V3 c, float f2, float f3, float f4,
                     int32_t n);
void EncodeOmniLight(uint8_t* m, uint64_t handle, V3 a, V3 b, float f1, float f2, int32_t n);
void EncodeSurfaceLight(uint8_t* m, uint64_t handle, const V3* points, uint32_t count, V3 a, V3 b, float f1,
                        float f2, float f3);

// Reply fields.
inline constexpr uint32_t kReplyBlockIndex = 124;     // CreateInterface (the handle goes into the header)
inline constexpr uint32_t kReplyMaterial = 160;
inline constexpr uint32_t kReplySpot = 176;
inline constexpr uint32_t kReplyOmni = 156;
inline constexpr uint32_t kReplySurface = 164;
inline constexpr uint32_t kReplyLightmapCount = 120;
inline constexpr uint32_t kReplyGeometryCounts = 120;  // four words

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
