#include "Lumen/Lumenbridge/lmIPCProtocol.h"

#include <cstdio>

namespace lmif::ipc {

namespace {
constexpr char16_t kPrefix[] = u"lmIPCBlock_";
constexpr uint32_t kPrefixChars = 11;

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// A zero-terminated text starting at `off`, wholly inside [0, end).
const char* TextAt(const uint8_t* m, uint32_t off, uint32_t end) {
    if (off >= end) return nullptr;
    const void* zero = std::memchr(m + off, 0, end - off);
    return zero ? reinterpret_cast<const char*>(m + off) : nullptr;
}
}  // namespace

std::u16string ResponseEventName(uint32_t processId, uint32_t counter) {
    char text[32];
    std::snprintf(text, sizeof text, "lmIPCBlock_%08x_%08x", processId, counter);
    return std::u16string(text, text + std::strlen(text));
}

void PutResponseName(uint8_t* m, const std::u16string& name) {
    const std::size_t n = name.size() < kResponseNameChars ? name.size() : kResponseNameChars;
    for (std::size_t k = 0; k <= n; ++k) {
        const char16_t c = k < n ? name[k] : 0;
        m[kResponseOffset + 2 * k] = uint8_t(c);
        m[kResponseOffset + 2 * k + 1] = uint8_t(c >> 8);
    }
}

std::u16string GetResponseName(const uint8_t* m) {
    std::u16string name;
    for (uint32_t k = 0; k <= kResponseNameChars; ++k) {
        const char16_t c = char16_t(m[kResponseOffset + 2 * k] | (m[kResponseOffset + 2 * k + 1] << 8));
        if (k == kResponseNameChars) return c == 0 ? name : std::u16string();
        const bool ok = k < kPrefixChars ? c == kPrefix[k] : (k == 19 ? c == u'_' : IsHex(c));
        if (!ok) return {};
        name.push_back(c);
    }
    return {};
}

uint32_t StartLightmappingSize(uint32_t n) { return kHeaderBytes + TextSpace(n); }
uint32_t SetTextureSize(uint32_t n) { return kTextureNameOffset + TextSpace(n); }
uint32_t SetMaterialSize(uint32_t n1, uint32_t n2) {
    return kMaterialTextOffset + TextSpace(n1) + TextSpace(n2 ? n2 : 1);
}
uint32_t AddSurfaceLightSize(uint32_t points) { return kSurfacePointsOffset + 12 * points; }

Verdict Decode(const uint8_t* m, uint32_t size, Decoded& out) {
    out = Decoded{};
    if (!m || size < kHeaderBytes || size > kMaxMessageBytes) return Verdict::kRefuse;
    out.id = GetU32(m, kIdOffset);
    if (out.id >= kMessageCount) return Verdict::kDrop;
    out.handle = GetU64(m, kHandleOffset);
    if (size < kMessageSizes[out.id]) return Verdict::kRefuse;
    if (IsBlocking(out.id) && GetResponseName(m).empty()) return Verdict::kRefuse;
    switch (out.id) {
    case kStartLightmapping:
        out.text1 = TextAt(m, kHeaderBytes, size);
        if (!out.text1) return Verdict::kRefuse;
        break;
    case kSetTexture: {
        if (GetU32(m, 16) != kTextureNameOffset) return Verdict::kRefuse;
        out.text1 = TextAt(m, kTextureNameOffset, size);
        out.pixelBytes = GetU32(m, 20);
        out.width = GetU32(m, 24);
        out.height = GetU32(m, 28);
        const uint64_t pixels = uint64_t(out.width) * out.height;
        if (!out.text1 || out.width == 0 || out.height == 0 || pixels > kMaxTexturePixels ||
            pixels * 4 != out.pixelBytes)
            return Verdict::kRefuse;
        break;
    }
    case kSetMaterial: {
        if (GetU32(m, 120) != kMaterialTextOffset) return Verdict::kRefuse;
        out.text1 = TextAt(m, kMaterialTextOffset, size);
        if (!out.text1) return Verdict::kRefuse;
        const uint32_t second = GetU32(m, 124);
        if (second != 0) {
            // The second text follows the first one's space.
            const uint32_t expected = kMaterialTextOffset + TextSpace(uint32_t(std::strlen(out.text1)) + 1);
            if (second != expected) return Verdict::kRefuse;
            out.text2 = TextAt(m, second, size);
            if (!out.text2) return Verdict::kRefuse;
        }
        break;
    }
    case kAddSurfaceLight:
        if (GetU32(m, 120) != kSurfacePointsOffset) return Verdict::kRefuse;
        out.points = GetU32(m, 148);
        if (out.points > kMaxSurfacePoints || uint64_t(kSurfacePointsOffset) + 12 * uint64_t(out.points) > size)
            return Verdict::kRefuse;
        break;
    default:
        break;
    }
    return Verdict::kRun;
}

}  // namespace lmif::ipc

namespace lmif::ipc {

void EncodeInitializeSharedMemory(uint8_t* m, uint32_t blocksOffset) {
    PutHeader(m, kInitializeSharedMemory, 0);
    PutU32(m, 16, blocksOffset);
}

void EncodeValidateMessageSize(uint8_t* m, const uint32_t* sizes) {
    PutHeader(m, kValidateMessageSize, 0);
    for (uint32_t k = 0; k < kMessageCount; ++k) PutU32(m, 16 + 4 * k, sizes[k]);
}

void EncodeCreateInterface(uint8_t* m, uint32_t initValue) {
    PutHeader(m, kCreateInterface, 0);
    PutU32(m, kBodyOffset, initValue);
}

void EncodePlain(uint8_t* m, uint32_t id, uint64_t handle) { PutHeader(m, id, handle); }

void EncodeWord(uint8_t* m, uint32_t id, uint64_t handle, uint32_t word) {
    PutHeader(m, id, handle);
    PutU32(m, 16, word);
}

void EncodeStartLightmapping(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes) {
    PutHeader(m, kStartLightmapping, handle);
    std::memcpy(m + kHeaderBytes, name, nameBytes);
}

void EncodeTransformation(uint8_t* m, uint64_t handle, V3 a, V3 b, V3 c) {
    PutHeader(m, kSetObjectTransformation, handle);
    PutV3(m, 16, a);
    PutV3(m, 28, b);
    PutV3(m, 40, c);
}

void EncodePolyVertex(uint8_t* m, uint64_t handle, int32_t index, V3 position, V3 normal, V2 uv, int32_t flags) {
    PutHeader(m, kSetPolyVertex, handle);
    PutI32(m, 16, index);
    PutV3(m, 20, position);
    PutV3(m, 32, normal);
    PutF32(m, 44, uv.x);
    PutF32(m, 48, uv.y);
    PutI32(m, 52, flags);
}

void EncodeSetTexture(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes, uint32_t width,
                      uint32_t height) {
    PutHeader(m, kSetTexture, handle);
    PutU32(m, 16, kTextureNameOffset);
    PutU32(m, 20, width * height * 4);
    PutU32(m, 24, width);
    PutU32(m, 28, height);
    std::memcpy(m + kTextureNameOffset, name, nameBytes);
}

void EncodeSetMaterial(uint8_t* m, uint64_t handle, const char* t1, uint32_t n1, const char* t2, uint32_t n2, V3 a,
                       V3 b, float f, int32_t n) {
    PutHeader(m, kSetMaterial, handle);
    PutU32(m, 120, kMaterialTextOffset);
    const uint32_t second = n2 ? kMaterialTextOffset + TextSpace(n1) : 0;
    PutU32(m, 124, second);
    PutV3(m, 128, a);
    PutV3(m, 140, b);
    PutF32(m, 152, f);
    PutI32(m, 156, n);
    std::memcpy(m + kMaterialTextOffset, t1, n1);
    if (second) std::memcpy(m + second, t2, n2);
}

void EncodeSpotLight(uint8_t* m, uint64_t handle, V3 a, V3 b, float f1, V3 c, float f2, float f3, float f4,
                     int32_t n) {
    PutHeader(m, kAddSpotLight, handle);
    PutV3(m, 120, a);
    PutV3(m, 132, b);
    PutF32(m, 144, f1);
    PutV3(m, 148, c);
    PutF32(m, 160, f2);
    PutF32(m, 164, f3);
    PutF32(m, 168, f4);
    PutI32(m, 172, n);
}

void EncodeOmniLight(uint8_t* m, uint64_t handle, V3 a, V3 b, float f1, float f2, int32_t n) {
    PutHeader(m, kAddOmniLight, handle);
    PutV3(m, 120, a);
    PutV3(m, 132, b);
    PutF32(m, 144, f1);
    PutF32(m, 148, f2);
    PutI32(m, 152, n);
}

void EncodeSurfaceLight(uint8_t* m, uint64_t handle, const V3* points, uint32_t count, V3 a, V3 b, float f1,
                        float f2, float f3) {
    PutHeader(m, kAddSurfaceLight, handle);
    PutU32(m, 120, kSurfacePointsOffset);
    PutV3(m, 124, a);
    PutV3(m, 136, b);
    PutU32(m, 148, count);
    PutF32(m, 152, f1);
    PutF32(m, 156, f2);
    PutF32(m, 160, f3);
    for (uint32_t k = 0; k < count; ++k) PutV3(m, kSurfacePointsOffset + 12 * k, points[k]);
}

}  // namespace lmif::ipc
