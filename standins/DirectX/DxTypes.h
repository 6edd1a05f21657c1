// The values and records the graphics stand-ins trade in: result codes, the
// Direct3D 9 format, device, usage and resource codes the compatibility test
// asks about, the adapter identifier, the device capabilities record (with a
// table that names every field, for fixture files and the capabilities dump)
// and the variant types of diagnostic properties. Numbers are those the
// original platform uses, so texts and records that carry them stay as written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::dx {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT S_FALSE = 1;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) | (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24);
}

namespace fmt {
inline constexpr uint32_t R8G8B8 = 20, A8R8G8B8 = 21, X8R8G8B8 = 22, R5G6B5 = 23, X1R5G5B5 = 24, A1R5G5B5 = 25,
                          A4R4G4B4 = 26, R3G3B2 = 27, A8 = 28, A8R3G3B2 = 29, X4R4G4B4 = 30, A2B10G10R10 = 31,
                          G16R16 = 34, A8P8 = 40, P8 = 41, L8 = 50, A8L8 = 51, A4L4 = 52, V8U8 = 60, L6V5U5 = 61,
                          X8L8V8U8 = 62, Q8W8V8U8 = 63, V16U16 = 64, A2W10V10U10 = 67, D16_LOCKABLE = 70, D32 = 71,
                          D15S1 = 73, D24S8 = 75, D24X8 = 77, D24X4S4 = 79, D16 = 80, VERTEXDATA = 100, INDEX16 = 101,
                          INDEX32 = 102;
inline constexpr uint32_t UYVY = FourCC('U', 'Y', 'V', 'Y'), YUY2 = FourCC('Y', 'U', 'Y', '2'),
                          DXT1 = FourCC('D', 'X', 'T', '1'), DXT2 = FourCC('D', 'X', 'T', '2'),
                          DXT3 = FourCC('D', 'X', 'T', '3'), DXT4 = FourCC('D', 'X', 'T', '4'),
                          DXT5 = FourCC('D', 'X', 'T', '5');
}  // namespace fmt

// The format table of the capabilities dump, in its order: value and name.
struct NamedValue {
    uint32_t value;
    const char* name;
};
const std::vector<NamedValue>& FormatNames();

inline constexpr uint32_t D3DDEVTYPE_HAL = 1;
inline constexpr uint32_t D3DUSAGE_RENDERTARGET = 1, D3DUSAGE_DEPTHSTENCIL = 2;
inline constexpr uint32_t D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_VOLUMETEXTURE = 4,
                          D3DRTYPE_CUBETEXTURE = 5;
inline constexpr uint32_t D3D_SDK_VERSION = 32, D3DX_SDK_VERSION = 31;

struct AdapterIdentifier {
    std::string driver;       // at most 511 bytes
    std::string description;  // at most 511 bytes
    std::string deviceName;   // at most 31 bytes
    uint32_t driverVersionHigh = 0, driverVersionLow = 0;
    uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    uint32_t whqlLevel = 0;
};

struct Caps {
    uint32_t DeviceType = 0, AdapterOrdinal = 0, Caps = 0, Caps2 = 0, Caps3 = 0, PresentationIntervals = 0,
             CursorCaps = 0, DevCaps = 0, PrimitiveMiscCaps = 0, RasterCaps = 0, ZCmpCaps = 0, SrcBlendCaps = 0,
             DestBlendCaps = 0, AlphaCmpCaps = 0, ShadeCaps = 0, TextureCaps = 0, TextureFilterCaps = 0,
             CubeTextureFilterCaps = 0, VolumeTextureFilterCaps = 0, TextureAddressCaps = 0,
             VolumeTextureAddressCaps = 0, LineCaps = 0, MaxTextureWidth = 0, MaxTextureHeight = 0,
             MaxVolumeExtent = 0, MaxTextureRepeat = 0, MaxTextureAspectRatio = 0, MaxAnisotropy = 0;
    float MaxVertexW = 0, GuardBandLeft = 0, GuardBandTop = 0, GuardBandRight = 0, GuardBandBottom = 0,
          ExtentsAdjust = 0;
    uint32_t StencilCaps = 0, FVFCaps = 0, TextureOpCaps = 0, MaxTextureBlendStages = 0, MaxSimultaneousTextures = 0,
             VertexProcessingCaps = 0, MaxActiveLights = 0, MaxUserClipPlanes = 0, MaxVertexBlendMatrices = 0,
             MaxVertexBlendMatrixIndex = 0;
    float MaxPointSize = 0;
    uint32_t MaxPrimitiveCount = 0, MaxVertexIndex = 0, MaxStreams = 0, MaxStreamStride = 0, VertexShaderVersion = 0,
             MaxVertexShaderConst = 0, PixelShaderVersion = 0;
    float PixelShader1xMaxValue = 0;
    uint32_t DevCaps2 = 0;
    float MaxNpatchTessellationLevel = 0;
    uint32_t Reserved5 = 0, MasterAdapterOrdinal = 0, AdapterOrdinalInGroup = 0, NumberOfAdaptersInGroup = 0,
             DeclTypes = 0, NumSimultaneousRTs = 0, StretchRectFilterCaps = 0;
    uint32_t VS20Caps_Caps = 0, VS20Caps_DynamicFlowControlDepth = 0, VS20Caps_NumTemps = 0,
             VS20Caps_StaticFlowControlDepth = 0;
    uint32_t PS20Caps_Caps = 0, PS20Caps_DynamicFlowControlDepth = 0, PS20Caps_NumTemps = 0,
             PS20Caps_StaticFlowControlDepth = 0, PS20Caps_NumInstructionSlots = 0;
    uint32_t VertexTextureFilterCaps = 0, MaxVShaderInstructionsExecuted = 0, MaxPShaderInstructionsExecuted = 0,
             MaxVertexShader30InstructionSlots = 0, MaxPixelShader30InstructionSlots = 0;
};

// One field of Caps by its name ("VS20Caps.NumTemps" for the nested ones):
// exactly one of the two members is set.
struct CapsField {
    const char* name;
    uint32_t Caps::*integer;
    float Caps::*real;
};
const std::vector<CapsField>& CapsFields();
const CapsField* FindCapsField(const std::string& name);

// Variant types of diagnostic and management properties.
enum class VarType : uint16_t { Empty = 0, I4 = 3, Bstr = 8, Bool = 11, UI4 = 19 };

}  // namespace velmora::dx
