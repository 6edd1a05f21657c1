/*
 * Turns lightmap calls into flat byte messages and checks such bytes before a server acts on them.
 * Each encoder writes the header and then its fields at the layout offsets, into a buffer the
 * caller has already sized with the matching size function when there is a tail. Decode is the way
 * back: it bounds the id, the size, the response name and the variable tails, then leaves pointers
 * into the message in Decoded. Encoder, size function and decoder share one idea of where each
 * tail starts, so they have to change together.
 */
#include "Lumen/Lumenbridge/lmIPCProtocol.h"

#include <cstdio>

namespace lmif::ipc {

namespace {
constexpr char16_t kPrefix[] = u"lmIPCBlock_";
// The length of kPrefix without its zero; GetResponseName relies on it to know where the hex
// digits begin.
constexpr uint32_t kPrefixChars = 11;

// Lower case only, which is what the %08x in ResponseEventName prints.
bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// A zero-terminated text starting at `off`, wholly inside [0, end).
const char* TextAt(const uint8_t* m, uint32_t off, uint32_t end) {
    if (off >= end) return nullptr;
    const void* zero = std::memchr(m + off, 0, end - off);
    return zero ? reinterpret_cast<const char*>(m + off) : nullptr;
}
}  // namespace

// Process 0x1a2b with counter 3 gives lmIPCBlock_00001a2b_00000003: 11 + 8 + 1 + 8 = 28
// characters, which fit in text with the zero.
std::u16string ResponseEventName(uint32_t processId, uint32_t counter) {
    char text[32];
    std::snprintf(text, sizeof text, "lmIPCBlock_%08x_%08x", processId, counter);
    return std::u16string(text, text + std::strlen(text));
}

// Writes low byte first and ends with a zero unit, so the field takes up to kResponseNameChars + 1
// units. A longer name is cut; bytes after a shorter one keep their old content.
void PutResponseName(uint8_t* m, const std::u16string& name) {
    const std::size_t n = name.size() < kResponseNameChars ? name.size() : kResponseNameChars;
    for (std::size_t k = 0; k <= n; ++k) {
        const char16_t c = k < n ? name[k] : 0;
        m[kResponseOffset + 2 * k] = uint8_t(c);
        m[kResponseOffset + 2 * k + 1] = uint8_t(c >> 8);
    }
}

// Accepts only the exact shape ResponseEventName makes, and returns an empty string for anything
// else, which Decode takes as a refusal.
std::u16string GetResponseName(const uint8_t* m) {
    std::u16string name;
    for (uint32_t k = 0; k <= kResponseNameChars; ++k) {
        const char16_t c = char16_t(m[kResponseOffset + 2 * k] | (m[kResponseOffset + 2 * k + 1] << 8));
        if (k == kResponseNameChars) return c == 0 ? name : std::u16string();
        // The prefix fills 0 to 10 and the first hex number 11 to 18, so the second underscore
        // sits at 19.
        const bool ok = k < kPrefixChars ? c == kPrefix[k] : (k == 19 ? c == u'_' : IsHex(c));
        if (!ok) return {};
        name.push_back(c);
    }
    return {};
}

uint32_t StartLightmappingSize(uint32_t nameBytes) { return layout::StartLightmapping::kName + TextSpace(nameBytes); }
uint32_t SetTextureSize(uint32_t nameBytes) { return layout::SetTexture::kName + TextSpace(nameBytes); }
// An empty texture name still reserves the space of a lone zero, although EncodeSetMaterial then
// writes offset 0 and no text.
uint32_t SetMaterialSize(uint32_t nameBytes, uint32_t textureBytes) {
    return layout::SetMaterial::kTexts + TextSpace(nameBytes) + TextSpace(textureBytes ? textureBytes : 1);
}
uint32_t AddSurfaceLightSize(uint32_t points) { return layout::AddSurfaceLight::kPoints + 12 * points; }

namespace {

Verdict DecodeSetTexture(const uint8_t* m, uint32_t size, Decoded& out) {
    using L = layout::SetTexture;
    if (L::NameOffset::Get(m) != L::kName) return Verdict::kRefuse;
    out.text1 = TextAt(m, L::kName, size);
    out.pixelBytes = L::PixelBytes::Get(m);
    out.width = L::Width::Get(m);
    out.height = L::Height::Get(m);
    // Widened before multiplying: 65536 x 65536 would be 0 in 32 bits and pass the limit. A 256 x
    // 128 texture has 32768 pixels and must announce 131072 bytes.
    const uint64_t pixels = uint64_t(out.width) * out.height;
    if (!out.text1 || out.width == 0 || out.height == 0 || pixels > kMaxTexturePixels || pixels * 4 != out.pixelBytes)
        return Verdict::kRefuse;
    return Verdict::kRun;
}

Verdict DecodeSetMaterial(const uint8_t* m, uint32_t size, Decoded& out) {
    using L = layout::SetMaterial;
    if (L::NameOffset::Get(m) != L::kTexts) return Verdict::kRefuse;
    out.text1 = TextAt(m, L::kTexts, size);
    if (!out.text1) return Verdict::kRefuse;
    const uint32_t texture = L::TextureOffset::Get(m);
    if (texture == 0) return Verdict::kRun;
    // The texture name follows the name's space.
    if (texture != L::kTexts + TextSpace(uint32_t(std::strlen(out.text1)) + 1)) return Verdict::kRefuse;
    out.text2 = TextAt(m, texture, size);
    return out.text2 ? Verdict::kRun : Verdict::kRefuse;
}

Verdict DecodeSurfaceLight(const uint8_t* m, uint32_t size, Decoded& out) {
    using L = layout::AddSurfaceLight;
    if (L::PointsOffset::Get(m) != L::kPoints) return Verdict::kRefuse;
    out.points = L::PointCount::Get(m);
    // The count comes from the message, so it is capped and its 12-byte points are measured
    // against the real size, in 64 bits so that the sum cannot wrap.
    if (out.points > kMaxSurfacePoints || uint64_t(L::kPoints) + 12 * uint64_t(out.points) > size)
        return Verdict::kRefuse;
    return Verdict::kRun;
}

}  // namespace

// The order matters: the header must fit before the id is read, the id must be in range before it
// indexes kMessageSizes, and the fixed size must fit before the response name or any field is
// read. Fields of out may already be filled when the verdict is not kRun. The handle is only
// copied here, not looked up.
Verdict Decode(const uint8_t* m, uint32_t size, Decoded& out) {
    out = Decoded{};
    if (!m || size < kHeaderBytes || size > kMaxMessageBytes) return Verdict::kRefuse;
    out.id = GetU32(m, kIdOffset);
    // An unknown id gets its own verdict, kDrop, apart from the kRefuse given to malformed
    // messages.
    if (out.id >= kMessageCount) return Verdict::kDrop;
    out.handle = GetU64(m, kHandleOffset);
    if (size < kMessageSizes[out.id]) return Verdict::kRefuse;
    if (IsBlocking(out.id) && GetResponseName(m).empty()) return Verdict::kRefuse;
    switch (out.id) {
    case kStartLightmapping:
        out.text1 = TextAt(m, layout::StartLightmapping::kName, size);
        return out.text1 ? Verdict::kRun : Verdict::kRefuse;
    case kSetTexture: return DecodeSetTexture(m, size, out);
    case kSetMaterial: return DecodeSetMaterial(m, size, out);
    case kAddSurfaceLight: return DecodeSurfaceLight(m, size, out);
    // These records have no tail, so the fixed-size test covers them; their field values are not
    // judged here.
    default: return Verdict::kRun;
    }
}

void EncodeInitializeSharedMemory(uint8_t* m, uint32_t blocksOffset) {
    PutHeader(m, kInitializeSharedMemory, 0);
    layout::InitializeSharedMemory::BlocksOffset::Put(m, blocksOffset);
}

// sizes must hold kMessageCount entries, indexed by message id.
void EncodeValidateMessageSize(uint8_t* m, const uint32_t* sizes) {
    PutHeader(m, kValidateMessageSize, 0);
    for (uint32_t k = 0; k < kMessageCount; ++k) PutU32(m, layout::ValidateMessageSize::kSizes + 4 * k, sizes[k]);
}

// The header carries handle 0 because the handle is what the reply brings back.
void EncodeCreateInterface(uint8_t* m, uint32_t initValue) {
    PutHeader(m, kCreateInterface, 0);
    layout::CreateInterface::InitValue::Put(m, initValue);
}

void EncodePlain(uint8_t* m, uint32_t id, uint64_t handle) { PutHeader(m, id, handle); }

// The word is raw bits: lmIPCWordMsg copies a float or signed value in unchanged, so 1.0f travels
// as 0x3f800000.
void EncodeWord(uint8_t* m, uint32_t id, uint64_t handle, uint32_t word) {
    PutHeader(m, id, handle);
    layout::Word::Value::Put(m, word);
}

void EncodeStartLightmapping(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes) {
    PutHeader(m, kStartLightmapping, handle);
    // nameBytes has to include the zero, since TextAt looks for it when decoding.
    std::memcpy(m + layout::StartLightmapping::kName, name, nameBytes);
}

void EncodeTransformation(uint8_t* m, uint64_t handle, V3 translation, V3 rotation, V3 scale) {
    using L = layout::SetObjectTransformation;
    PutHeader(m, kSetObjectTransformation, handle);
    L::Translation::Put(m, translation);
    L::Rotation::Put(m, rotation);
    L::Scale::Put(m, scale);
}

void EncodePolyVertex(uint8_t* m, uint64_t handle, int32_t index, V3 position, V3 normal, V2 uv, int32_t flags) {
    using L = layout::SetPolyVertex;
    PutHeader(m, kSetPolyVertex, handle);
    L::Index::Put(m, index);
    L::Position::Put(m, position);
    L::Normal::Put(m, normal);
    L::Uv::Put(m, uv);
    L::Flags::Put(m, flags);
}

void EncodeSetTexture(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes, uint32_t width,
                      uint32_t height) {
    using L = layout::SetTexture;
    PutHeader(m, kSetTexture, handle);
    L::NameOffset::Put(m, L::kName);
    // Has to equal what DecodeSetTexture recomputes from width and height, or the message is
    // refused.
    L::PixelBytes::Put(m, width * height * 4);
    L::Width::Put(m, width);
    L::Height::Put(m, height);
    std::memcpy(m + L::kName, name, nameBytes);
}

void EncodeSetMaterial(uint8_t* m, uint64_t handle, const char* name, uint32_t nameBytes, const char* texture,
                       uint32_t textureBytes, V3 diffuse, V3 emissive, float strength, int32_t flags) {
    using L = layout::SetMaterial;
    PutHeader(m, kSetMaterial, handle);
    L::NameOffset::Put(m, L::kTexts);
    // Offset 0 stands for no texture; texture is then never read.
    const uint32_t textureAt = textureBytes ? L::kTexts + TextSpace(nameBytes) : 0;
    L::TextureOffset::Put(m, textureAt);
    L::Diffuse::Put(m, diffuse);
    L::Emissive::Put(m, emissive);
    L::Strength::Put(m, strength);
    L::Flags::Put(m, flags);
    std::memcpy(m + L::kTexts, name, nameBytes);
    if (textureAt) std::memcpy(m + textureAt, texture, textureBytes);
}

void EncodeSpotLight(uint8_t* m, uint64_t handle, V3 position, V3 direction, float range, V3 colour,
                     float intensity, float inner, float outer, int32_t flags) {
    using L = layout::AddSpotLight;
    PutHeader(m, kAddSpotLight, handle);
    L::Position::Put(m, position);
    L::Direction::Put(m, direction);
    L::Range::Put(m, range);
    L::Colour::Put(m, colour);
    L::Intensity::Put(m, intensity);
    L::Inner::Put(m, inner);
    L::Outer::Put(m, outer);
    L::Flags::Put(m, flags);
}

// Range comes before intensity here, but after it in EncodeSurfaceLight; both are floats, so the
// compiler will not notice a swap.
void EncodeOmniLight(uint8_t* m, uint64_t handle, V3 position, V3 colour, float range, float intensity,
                     int32_t flags) {
    using L = layout::AddOmniLight;
    PutHeader(m, kAddOmniLight, handle);
    L::Position::Put(m, position);
    L::Colour::Put(m, colour);
    L::Range::Put(m, range);
    L::Intensity::Put(m, intensity);
    L::Flags::Put(m, flags);
}

void EncodeSurfaceLight(uint8_t* m, uint64_t handle, const V3* points, uint32_t count, V3 normal, V3 colour,
                        float intensity, float range, float falloff) {
    using L = layout::AddSurfaceLight;
    PutHeader(m, kAddSurfaceLight, handle);
    L::PointsOffset::Put(m, L::kPoints);
    L::Normal::Put(m, normal);
    L::Colour::Put(m, colour);
    L::PointCount::Put(m, count);
    L::Intensity::Put(m, intensity);
    L::Range::Put(m, range);
    L::Falloff::Put(m, falloff);
    // Points are packed 12 bytes apart, so point 2 starts at kPoints + 24; the buffer must have
    // been made with room for count of them.
    for (uint32_t k = 0; k < count; ++k) PutV3(m, L::kPoints + 12 * k, points[k]);
}

}  // namespace lmif::ipc
