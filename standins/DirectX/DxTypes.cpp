/*
 * Provides two tables that tie names to Direct3D 9 values: formats by their code, and the fields
 * of Caps by pointer to member. Each table is built on its first use and then handed out by
 * reference, so pointers into it stay valid while the program runs. The search by field name walks
 * the second table and returns an entry through which a caller can read or write that field in any
 * Caps record.
 */
#include "standins/DirectX/DxTypes.h"

namespace velmora::dx {

// Keep the rows in this order, which is not numeric: D16, code 80, stands before D24X8, code 77.
// Sorting them would reorder the dump.
const std::vector<NamedValue>& FormatNames() {
    // A static inside the function is initialised once, even with several threads, and is ready
    // for callers that run while other globals are still being set up.
    static const std::vector<NamedValue> names = {
        {fmt::R8G8B8, "D3DFMT_R8G8B8"},         {fmt::A8R8G8B8, "D3DFMT_A8R8G8B8"},
        {fmt::X8R8G8B8, "D3DFMT_X8R8G8B8"},     {fmt::R5G6B5, "D3DFMT_R5G6B5"},
        {fmt::X1R5G5B5, "D3DFMT_X1R5G5B5"},     {fmt::A1R5G5B5, "D3DFMT_A1R5G5B5"},
        {fmt::A4R4G4B4, "D3DFMT_A4R4G4B4"},     {fmt::A8, "D3DFMT_A8"},
        {fmt::R3G3B2, "D3DFMT_R3G3B2"},         {fmt::A8R3G3B2, "D3DFMT_A8R3G3B2"},
        {fmt::X4R4G4B4, "D3DFMT_X4R4G4B4"},     {fmt::A2B10G10R10, "D3DFMT_A2B10G10R10"},
        {fmt::G16R16, "D3DFMT_G16R16"},         {fmt::A8P8, "D3DFMT_A8P8"},
        {fmt::P8, "D3DFMT_P8"},                 {fmt::L8, "D3DFMT_L8"},
        {fmt::A8L8, "D3DFMT_A8L8"},             {fmt::A4L4, "D3DFMT_A4L4"},
        {fmt::V8U8, "D3DFMT_V8U8"},             {fmt::Q8W8V8U8, "D3DFMT_Q8W8V8U8"},
        {fmt::V16U16, "D3DFMT_V16U16"},         {fmt::L6V5U5, "D3DFMT_L6V5U5"},
        {fmt::X8L8V8U8, "D3DFMT_X8L8V8U8"},     {fmt::A2W10V10U10, "D3DFMT_A2W10V10U10"},
        {fmt::UYVY, "D3DFMT_UYVY"},             {fmt::YUY2, "D3DFMT_YUY2"},
        {fmt::DXT1, "D3DFMT_DXT1"},             {fmt::DXT2, "D3DFMT_DXT2"},
        {fmt::DXT3, "D3DFMT_DXT3"},             {fmt::DXT4, "D3DFMT_DXT4"},
        {fmt::DXT5, "D3DFMT_DXT5"},             {fmt::VERTEXDATA, "D3DFMT_VERTEXDATA"},
        {fmt::INDEX16, "D3DFMT_INDEX16"},       {fmt::INDEX32, "D3DFMT_INDEX32"},
        {fmt::D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"}, {fmt::D32, "D3DFMT_D32"},
        {fmt::D15S1, "D3DFMT_D15S1"},           {fmt::D24S8, "D3DFMT_D24S8"},
        {fmt::D16, "D3DFMT_D16"},               {fmt::D24X8, "D3DFMT_D24X8"},
        {fmt::D24X4S4, "D3DFMT_D24X4S4"},
    };
    return names;
}

// A field added to Caps needs a row here as well, or no lookup by name can reach it. Reserved5 has
// no row.
const std::vector<CapsField>& CapsFields() {
// The # turns the argument into text, so U(MaxStreams) yields the name "MaxStreams" and the
// pointer &Caps::MaxStreams from one word. U is for integer fields and F for float ones; the wrong
// macro does not compile, because the pointer types differ.
#define U(f) {#f, &Caps::f, nullptr}
#define F(f) {#f, nullptr, &Caps::f}
    // Nested fields are written out by hand because name and member differ: "VS20Caps.NumTemps"
    // has a dot, VS20Caps_NumTemps an underscore.
    static const std::vector<CapsField> fields = {
        U(DeviceType), U(AdapterOrdinal), U(Caps), U(Caps2), U(Caps3), U(PresentationIntervals), U(CursorCaps),
        U(DevCaps), U(PrimitiveMiscCaps), U(RasterCaps), U(ZCmpCaps), U(SrcBlendCaps), U(DestBlendCaps),
        U(AlphaCmpCaps), U(ShadeCaps), U(TextureCaps), U(TextureFilterCaps), U(CubeTextureFilterCaps),
        U(VolumeTextureFilterCaps), U(TextureAddressCaps), U(VolumeTextureAddressCaps), U(LineCaps),
        U(MaxTextureWidth), U(MaxTextureHeight), U(MaxVolumeExtent), U(MaxTextureRepeat), U(MaxTextureAspectRatio),
        U(MaxAnisotropy), F(MaxVertexW), F(GuardBandLeft), F(GuardBandTop), F(GuardBandRight), F(GuardBandBottom),
        F(ExtentsAdjust), U(StencilCaps), U(FVFCaps), U(TextureOpCaps), U(MaxTextureBlendStages),
        U(MaxSimultaneousTextures), U(VertexProcessingCaps), U(MaxActiveLights), U(MaxUserClipPlanes),
        U(MaxVertexBlendMatrices), U(MaxVertexBlendMatrixIndex), F(MaxPointSize), U(MaxPrimitiveCount),
        U(MaxVertexIndex), U(MaxStreams), U(MaxStreamStride), U(VertexShaderVersion), U(MaxVertexShaderConst),
        U(PixelShaderVersion), F(PixelShader1xMaxValue), U(DevCaps2), F(MaxNpatchTessellationLevel),
        U(MasterAdapterOrdinal), U(AdapterOrdinalInGroup), U(NumberOfAdaptersInGroup), U(DeclTypes),
        U(NumSimultaneousRTs), U(StretchRectFilterCaps),
        {"VS20Caps.Caps", &Caps::VS20Caps_Caps, nullptr},
        {"VS20Caps.DynamicFlowControlDepth", &Caps::VS20Caps_DynamicFlowControlDepth, nullptr},
        {"VS20Caps.NumTemps", &Caps::VS20Caps_NumTemps, nullptr},
        {"VS20Caps.StaticFlowControlDepth", &Caps::VS20Caps_StaticFlowControlDepth, nullptr},
        {"PS20Caps.Caps", &Caps::PS20Caps_Caps, nullptr},
        {"PS20Caps.DynamicFlowControlDepth", &Caps::PS20Caps_DynamicFlowControlDepth, nullptr},
        {"PS20Caps.NumTemps", &Caps::PS20Caps_NumTemps, nullptr},
        {"PS20Caps.StaticFlowControlDepth", &Caps::PS20Caps_StaticFlowControlDepth, nullptr},
        {"PS20Caps.NumInstructionSlots", &Caps::PS20Caps_NumInstructionSlots, nullptr},
        U(VertexTextureFilterCaps), U(MaxVShaderInstructionsExecuted), U(MaxPShaderInstructionsExecuted),
        U(MaxVertexShader30InstructionSlots), U(MaxPixelShader30InstructionSlots),
    };
#undef U
#undef F
    return fields;
}

// The match is exact and case-sensitive, so "maxstreams" gives null. A result points into the
// static table and must not be freed.
const CapsField* FindCapsField(const std::string& name) {
    for (const CapsField& f : CapsFields())
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace velmora::dx
