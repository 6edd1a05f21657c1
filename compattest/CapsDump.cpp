/*
 * Turns the Direct3D 9 capabilities held by a probe into one plain text report with CRLF line
 * ends. The report starts with single values looked up by field name, goes on with one Yes/No
 * block for each flag word, and ends with the formats that the interface accepts on adapter 0. The
 * first two parts are driven by tables, so the order of rows in those tables is the order of lines
 * in the report. The last part instead puts live queries to the interface, and is cut short when
 * the display format itself is refused.
 */
#include "compattest/CapsDump.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Pyx/PyxBasis/PyxFormat.h"

namespace velmora::compat {

namespace {

using dx::NamedValue;
using Table = std::vector<NamedValue>;

// The first argument is only turned into a string, so the D3D names below need no declaration
// anywhere, and a misspelt one compiles and shows up in the report. N(D3DPCMPCAPS_LESS, 0x2)
// becomes the pair 0x2 and "D3DPCMPCAPS_LESS". The macro is undefined after the last table that
// uses it.
#define N(name, value) NamedValue{value, #name}

// Shared by ZCmpCaps and AlphaCmpCaps, so a change here alters both blocks of the report.
const Table kCompare = {N(D3DPCMPCAPS_NEVER, 0x1),   N(D3DPCMPCAPS_LESS, 0x2),     N(D3DPCMPCAPS_EQUAL, 0x4),
                        N(D3DPCMPCAPS_LESSEQUAL, 0x8), N(D3DPCMPCAPS_GREATER, 0x10), N(D3DPCMPCAPS_NOTEQUAL, 0x20),
                        N(D3DPCMPCAPS_GREATEREQUAL, 0x40), N(D3DPCMPCAPS_ALWAYS, 0x80)};
// Used for source and destination blending alike. The two BOTH rows therefore appear in the
// destination block too, where they simply follow the bits of that field.
const Table kBlend = {N(D3DPBLENDCAPS_ZERO, 0x1),          N(D3DPBLENDCAPS_ONE, 0x2),
                      N(D3DPBLENDCAPS_SRCCOLOR, 0x4),      N(D3DPBLENDCAPS_INVSRCCOLOR, 0x8),
                      N(D3DPBLENDCAPS_SRCALPHA, 0x10),     N(D3DPBLENDCAPS_INVSRCALPHA, 0x20),
                      N(D3DPBLENDCAPS_DESTALPHA, 0x40),    N(D3DPBLENDCAPS_INVDESTALPHA, 0x80),
                      N(D3DPBLENDCAPS_DESTCOLOR, 0x100),   N(D3DPBLENDCAPS_INVDESTCOLOR, 0x200),
                      N(D3DPBLENDCAPS_SRCALPHASAT, 0x400), N(D3DPBLENDCAPS_BOTHSRCALPHA, 0x800),
                      N(D3DPBLENDCAPS_BOTHINVSRCALPHA, 0x1000), N(D3DPBLENDCAPS_BLENDFACTOR, 0x2000)};
// Serves five fields: the plain, cube and volume texture filters, StretchRect and vertex textures.
// The min, mip and mag bits lie in separate bytes of the word, which is why the values jump from
// 0x1000 to 0x10000 and from 0x20000 to 0x1000000.
const Table kFilter = {N(D3DPTFILTERCAPS_MINFPOINT, 0x100),         N(D3DPTFILTERCAPS_MINFLINEAR, 0x200),
                       N(D3DPTFILTERCAPS_MINFANISOTROPIC, 0x400),   N(D3DPTFILTERCAPS_MINFPYRAMIDALQUAD, 0x800),
                       N(D3DPTFILTERCAPS_MINFGAUSSIANQUAD, 0x1000), N(D3DPTFILTERCAPS_MIPFPOINT, 0x10000),
                       N(D3DPTFILTERCAPS_MIPFLINEAR, 0x20000),      N(D3DPTFILTERCAPS_MAGFPOINT, 0x1000000),
                       N(D3DPTFILTERCAPS_MAGFLINEAR, 0x2000000),    N(D3DPTFILTERCAPS_MAGFANISOTROPIC, 0x4000000),
                       N(D3DPTFILTERCAPS_MAGFPYRAMIDALQUAD, 0x8000000), N(D3DPTFILTERCAPS_MAGFGAUSSIANQUAD, 0x10000000)};
const Table kAddress = {N(D3DPTADDRESSCAPS_WRAP, 0x1),   N(D3DPTADDRESSCAPS_MIRROR, 0x2),
                        N(D3DPTADDRESSCAPS_CLAMP, 0x4),  N(D3DPTADDRESSCAPS_BORDER, 0x8),
                        N(D3DPTADDRESSCAPS_INDEPENDENTUV, 0x10), N(D3DPTADDRESSCAPS_MIRRORONCE, 0x20)};

// Describes one Yes/No block. The heading is printed and is also compared as text in DumpD3DCaps,
// to decide whether extra value lines follow the block.
struct FlagTable {
    const char* heading;
    // A pointer to member rather than a value, so that one static table can be applied to the caps
    // of whichever probe is being dumped.
    uint32_t dx::Caps::*field;
    Table rows;
};

// Builds the list on the first call and returns the same object afterwards. The shared row tables
// are copied into it at that moment, so the first call must come after the globals of this file
// have been constructed; an earlier call would copy tables that do not exist yet.
const std::vector<FlagTable>& FlagTables() {
    using C = dx::Caps;
    // Blocks and rows are printed in the order written here, which is not always numeric: Caps2
    // lists 0x100000 before 0x20000. Sorting the rows would reorder the report. The headings
    // "VS20Caps.Caps" and "PS20Caps.Caps" must stay in step with the comparisons in DumpD3DCaps,
    // or their extra lines disappear without an error.
    static const std::vector<FlagTable> tables = {
        {"Caps", &C::Caps, {N(D3DCAPS_READ_SCANLINE, 0x20000)}},
        {"Caps2", &C::Caps2,
         {N(D3DCAPS2_CANCALIBRATEGAMMA, 0x100000), N(D3DCAPS2_FULLSCREENGAMMA, 0x20000),
          N(D3DCAPS2_CANMANAGERESOURCE, 0x10000000), N(D3DCAPS2_DYNAMICTEXTURES, 0x20000000),
          N(D3DCAPS2_CANAUTOGENMIPMAP, 0x40000000)}},
        {"Caps3", &C::Caps3,
         {N(D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD, 0x20), N(D3DCAPS3_LINEAR_TO_SRGB_PRESENTATION, 0x80),
          N(D3DCAPS3_COPY_TO_VIDMEM, 0x100), N(D3DCAPS3_COPY_TO_SYSTEMMEM, 0x200)}},
        {"PresentationIntervals", &C::PresentationIntervals,
         {N(D3DPRESENT_INTERVAL_ONE, 0x1), N(D3DPRESENT_INTERVAL_TWO, 0x2), N(D3DPRESENT_INTERVAL_THREE, 0x4),
          N(D3DPRESENT_INTERVAL_FOUR, 0x8), N(D3DPRESENT_INTERVAL_IMMEDIATE, 0x80000000)}},
        {"CursorCaps", &C::CursorCaps, {N(D3DCURSORCAPS_COLOR, 0x1), N(D3DCURSORCAPS_LOWRES, 0x2)}},
        {"DevCaps", &C::DevCaps,
         {N(D3DDEVCAPS_EXECUTESYSTEMMEMORY, 0x10), N(D3DDEVCAPS_EXECUTEVIDEOMEMORY, 0x20),
          N(D3DDEVCAPS_TLVERTEXSYSTEMMEMORY, 0x40), N(D3DDEVCAPS_TLVERTEXVIDEOMEMORY, 0x80),
          N(D3DDEVCAPS_TEXTURESYSTEMMEMORY, 0x100), N(D3DDEVCAPS_TEXTUREVIDEOMEMORY, 0x200),
          N(D3DDEVCAPS_DRAWPRIMTLVERTEX, 0x400), N(D3DDEVCAPS_CANRENDERAFTERFLIP, 0x800),
          N(D3DDEVCAPS_TEXTURENONLOCALVIDMEM, 0x1000), N(D3DDEVCAPS_DRAWPRIMITIVES2, 0x2000),
          N(D3DDEVCAPS_SEPARATETEXTUREMEMORIES, 0x4000), N(D3DDEVCAPS_DRAWPRIMITIVES2EX, 0x8000),
          N(D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0x10000), N(D3DDEVCAPS_CANBLTSYSTONONLOCAL, 0x20000),
          N(D3DDEVCAPS_HWRASTERIZATION, 0x80000), N(D3DDEVCAPS_PUREDEVICE, 0x100000),
          N(D3DDEVCAPS_QUINTICRTPATCHES, 0x200000), N(D3DDEVCAPS_RTPATCHES, 0x400000),
          N(D3DDEVCAPS_RTPATCHHANDLEZERO, 0x800000), N(D3DDEVCAPS_NPATCHES, 0x1000000)}},
        {"PrimitiveMiscCaps", &C::PrimitiveMiscCaps,
         {N(D3DPMISCCAPS_MASKZ, 0x2), N(D3DPMISCCAPS_CULLNONE, 0x10), N(D3DPMISCCAPS_CULLCW, 0x20),
          N(D3DPMISCCAPS_CULLCCW, 0x40), N(D3DPMISCCAPS_COLORWRITEENABLE, 0x80),
          N(D3DPMISCCAPS_CLIPPLANESCALEDPOINTS, 0x100), N(D3DPMISCCAPS_CLIPTLVERTS, 0x200),
          N(D3DPMISCCAPS_TSSARGTEMP, 0x400), N(D3DPMISCCAPS_BLENDOP, 0x800), N(D3DPMISCCAPS_NULLREFERENCE, 0x1000),
          N(D3DPMISCCAPS_INDEPENDENTWRITEMASKS, 0x4000), N(D3DPMISCCAPS_PERSTAGECONSTANT, 0x8000),
          N(D3DPMISCCAPS_FOGANDSPECULARALPHA, 0x10000), N(D3DPMISCCAPS_SEPARATEALPHABLEND, 0x20000),
          N(D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS, 0x40000), N(D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING, 0x80000),
          N(D3DPMISCCAPS_FOGVERTEXCLAMPED, 0x100000)}},
        {"RasterCaps", &C::RasterCaps,
         {N(D3DPRASTERCAPS_DITHER, 0x1), N(D3DPRASTERCAPS_ZTEST, 0x10), N(D3DPRASTERCAPS_FOGVERTEX, 0x80),
          N(D3DPRASTERCAPS_FOGTABLE, 0x100), N(D3DPRASTERCAPS_MIPMAPLODBIAS, 0x2000),
          N(D3DPRASTERCAPS_ZBUFFERLESSHSR, 0x8000), N(D3DPRASTERCAPS_FOGRANGE, 0x10000),
          N(D3DPRASTERCAPS_ANISOTROPY, 0x20000), N(D3DPRASTERCAPS_WBUFFER, 0x40000), N(D3DPRASTERCAPS_WFOG, 0x100000),
          N(D3DPRASTERCAPS_ZFOG, 0x200000), N(D3DPRASTERCAPS_COLORPERSPECTIVE, 0x400000),
          N(D3DPRASTERCAPS_SCISSORTEST, 0x1000000), N(D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS, 0x2000000),
          N(D3DPRASTERCAPS_DEPTHBIAS, 0x4000000), N(D3DPRASTERCAPS_MULTISAMPLE_TOGGLE, 0x8000000)}},
        {"ZCmpCaps", &C::ZCmpCaps, kCompare},
        {"SrcBlendCaps", &C::SrcBlendCaps, kBlend},
        {"DestBlendCaps", &C::DestBlendCaps, kBlend},
        {"AlphaCmpCaps", &C::AlphaCmpCaps, kCompare},
        {"ShadeCaps", &C::ShadeCaps,
         {N(D3DPSHADECAPS_COLORGOURAUDRGB, 0x8), N(D3DPSHADECAPS_SPECULARGOURAUDRGB, 0x200),
          N(D3DPSHADECAPS_ALPHAGOURAUDBLEND, 0x4000), N(D3DPSHADECAPS_FOGGOURAUD, 0x80000)}},
        {"TextureCaps", &C::TextureCaps,
         {N(D3DPTEXTURECAPS_PERSPECTIVE, 0x1), N(D3DPTEXTURECAPS_POW2, 0x2), N(D3DPTEXTURECAPS_ALPHA, 0x4),
          N(D3DPTEXTURECAPS_SQUAREONLY, 0x20), N(D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE, 0x40),
          N(D3DPTEXTURECAPS_ALPHAPALETTE, 0x80), N(D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 0x100),
          N(D3DPTEXTURECAPS_PROJECTED, 0x400), N(D3DPTEXTURECAPS_CUBEMAP, 0x800), N(D3DPTEXTURECAPS_VOLUMEMAP, 0x2000),
          N(D3DPTEXTURECAPS_MIPMAP, 0x4000), N(D3DPTEXTURECAPS_MIPVOLUMEMAP, 0x8000),
          N(D3DPTEXTURECAPS_MIPCUBEMAP, 0x10000), N(D3DPTEXTURECAPS_CUBEMAP_POW2, 0x20000),
          N(D3DPTEXTURECAPS_VOLUMEMAP_POW2, 0x40000), N(D3DPTEXTURECAPS_NOPROJECTEDBUMPENV, 0x200000)}},
        {"TextureFilterCaps", &C::TextureFilterCaps, kFilter},
        {"CubeTextureFilterCaps", &C::CubeTextureFilterCaps, kFilter},
        {"VolumeTextureFilterCaps", &C::VolumeTextureFilterCaps, kFilter},
        {"TextureAddressCaps", &C::TextureAddressCaps, kAddress},
        {"VolumeTextureAddressCaps", &C::VolumeTextureAddressCaps, kAddress},
        {"LineCaps", &C::LineCaps,
         {N(D3DLINECAPS_TEXTURE, 0x1), N(D3DLINECAPS_ZTEST, 0x2), N(D3DLINECAPS_BLEND, 0x4),
          N(D3DLINECAPS_ALPHACMP, 0x8), N(D3DLINECAPS_FOG, 0x10), N(D3DLINECAPS_ANTIALIAS, 0x20)}},
        {"StencilCaps", &C::StencilCaps,
         {N(D3DSTENCILCAPS_KEEP, 0x1), N(D3DSTENCILCAPS_ZERO, 0x2), N(D3DSTENCILCAPS_REPLACE, 0x4),
          N(D3DSTENCILCAPS_INCRSAT, 0x8), N(D3DSTENCILCAPS_DECRSAT, 0x10), N(D3DSTENCILCAPS_INVERT, 0x20),
          N(D3DSTENCILCAPS_INCR, 0x40), N(D3DSTENCILCAPS_DECR, 0x80), N(D3DSTENCILCAPS_TWOSIDED, 0x100)}},
        {"FVFCaps", &C::FVFCaps,
         {N(D3DFVFCAPS_DONOTSTRIPELEMENTS, 0x80000), N(D3DFVFCAPS_TEXCOORDCOUNTMASK, 0xFFFF),
          N(D3DFVFCAPS_PSIZE, 0x100000)}},
        {"TextureOpCaps", &C::TextureOpCaps,
         {N(D3DTEXOPCAPS_DISABLE, 0x1), N(D3DTEXOPCAPS_SELECTARG1, 0x2), N(D3DTEXOPCAPS_SELECTARG2, 0x4),
          N(D3DTEXOPCAPS_MODULATE, 0x8), N(D3DTEXOPCAPS_MODULATE2X, 0x10), N(D3DTEXOPCAPS_MODULATE4X, 0x20),
          N(D3DTEXOPCAPS_ADD, 0x40), N(D3DTEXOPCAPS_ADDSIGNED, 0x80), N(D3DTEXOPCAPS_ADDSIGNED2X, 0x100),
          N(D3DTEXOPCAPS_SUBTRACT, 0x200), N(D3DTEXOPCAPS_ADDSMOOTH, 0x400), N(D3DTEXOPCAPS_BLENDDIFFUSEALPHA, 0x800),
          N(D3DTEXOPCAPS_BLENDTEXTUREALPHA, 0x1000), N(D3DTEXOPCAPS_BLENDFACTORALPHA, 0x2000),
          N(D3DTEXOPCAPS_BLENDTEXTUREALPHAPM, 0x4000), N(D3DTEXOPCAPS_BLENDCURRENTALPHA, 0x8000),
          N(D3DTEXOPCAPS_PREMODULATE, 0x10000), N(D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR, 0x20000),
          N(D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA, 0x40000), N(D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR, 0x80000),
          N(D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA, 0x100000), N(D3DTEXOPCAPS_BUMPENVMAP, 0x200000),
          N(D3DTEXOPCAPS_BUMPENVMAPLUMINANCE, 0x400000), N(D3DTEXOPCAPS_DOTPRODUCT3, 0x800000),
          N(D3DTEXOPCAPS_MULTIPLYADD, 0x1000000), N(D3DTEXOPCAPS_LERP, 0x2000000)}},
        {"VertexProcessingCaps", &C::VertexProcessingCaps,
         {N(D3DVTXPCAPS_DIRECTIONALLIGHTS, 0x8), N(D3DVTXPCAPS_LOCALVIEWER, 0x20), N(D3DVTXPCAPS_MATERIALSOURCE7, 0x2),
          N(D3DVTXPCAPS_POSITIONALLIGHTS, 0x10), N(D3DVTXPCAPS_TEXGEN, 0x1), N(D3DVTXPCAPS_TWEENING, 0x40),
          N(D3DVTXPCAPS_TEXGEN_SPHEREMAP, 0x100), N(D3DVTXPCAPS_NO_TEXGEN_NONLOCALVIEWER, 0x200)}},
        {"DevCaps2", &C::DevCaps2,
         {N(D3DDEVCAPS2_STREAMOFFSET, 0x1), N(D3DDEVCAPS2_DMAPNPATCH, 0x2), N(D3DDEVCAPS2_ADAPTIVETESSRTPATCH, 0x4),
          N(D3DDEVCAPS2_ADAPTIVETESSNPATCH, 0x8), N(D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES, 0x10),
          N(D3DDEVCAPS2_PRESAMPLEDDMAPNPATCH, 0x20), N(D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET, 0x40)}},
        {"DeclTypes", &C::DeclTypes,
         {N(D3DDTCAPS_UBYTE4, 0x1), N(D3DDTCAPS_UBYTE4N, 0x2), N(D3DDTCAPS_SHORT2N, 0x4), N(D3DDTCAPS_SHORT4N, 0x8),
          N(D3DDTCAPS_USHORT2N, 0x10), N(D3DDTCAPS_USHORT4N, 0x20), N(D3DDTCAPS_UDEC3, 0x40),
          N(D3DDTCAPS_DEC3N, 0x80), N(D3DDTCAPS_FLOAT16_2, 0x100), N(D3DDTCAPS_FLOAT16_4, 0x200)}},
        {"StretchRectFilterCaps", &C::StretchRectFilterCaps, kFilter},
        {"VS20Caps.Caps", &C::VS20Caps_Caps, {N(D3DVS20CAPS_PREDICATION, 0x1)}},
        {"PS20Caps.Caps", &C::PS20Caps_Caps,
         {N(D3DPS20CAPS_ARBITRARYSWIZZLE, 0x1), N(D3DPS20CAPS_GRADIENTINSTRUCTIONS, 0x2),
          N(D3DPS20CAPS_PREDICATION, 0x4), N(D3DPS20CAPS_NODEPENDENTREADLIMIT, 0x8),
          N(D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT, 0x10)}},
        {"VertexTextureFilterCaps", &C::VertexTextureFilterCaps, kFilter},
    };
    return tables;
}

// These values are passed whole to CheckDeviceMultiSampleType and are not bits to be masked. The
// list goes from 0 straight to 2, so type 1 is not queried.
const Table kMultisample = {
    N(D3DMULTISAMPLE_NONE, 0),        N(D3DMULTISAMPLE_2_SAMPLES, 2),   N(D3DMULTISAMPLE_3_SAMPLES, 3),
    N(D3DMULTISAMPLE_4_SAMPLES, 4),   N(D3DMULTISAMPLE_5_SAMPLES, 5),   N(D3DMULTISAMPLE_6_SAMPLES, 6),
    N(D3DMULTISAMPLE_7_SAMPLES, 7),   N(D3DMULTISAMPLE_8_SAMPLES, 8),   N(D3DMULTISAMPLE_9_SAMPLES, 9),
    N(D3DMULTISAMPLE_10_SAMPLES, 10), N(D3DMULTISAMPLE_11_SAMPLES, 11), N(D3DMULTISAMPLE_12_SAMPLES, 12),
    N(D3DMULTISAMPLE_13_SAMPLES, 13), N(D3DMULTISAMPLE_14_SAMPLES, 14), N(D3DMULTISAMPLE_15_SAMPLES, 15),
    N(D3DMULTISAMPLE_16_SAMPLES, 16)};
#undef N

// The value lines of the general section, in order; versions are marked.
const char* const kGeneral[] = {
    "DeviceType", "AdapterOrdinal", "MaxTextureWidth", "MaxTextureHeight", "MaxVolumeExtent", "MaxTextureRepeat",
    "MaxTextureAspectRatio", "MaxAnisotropy", "MaxVertexW", "GuardBandLeft", "GuardBandTop", "GuardBandRight",
    "GuardBandBottom", "ExtentsAdjust", "MaxTextureBlendStages", "MaxSimultaneousTextures", "MaxActiveLights",
    "MaxUserClipPlanes", "MaxVertexBlendMatrices", "MaxVertexBlendMatrixIndex", "MaxPointSize", "MaxPrimitiveCount",
    "MaxVertexIndex", "MaxStreams", "MaxStreamStride", "VertexShaderVersion", "MaxVertexShaderConst",
    "PixelShaderVersion", "PixelShader1xMaxValue", "MaxNpatchTessellationLevel", "MasterAdapterOrdinal",
    "AdapterOrdinalInGroup", "NumberOfAdaptersInGroup", "NumSimultaneousRTs", "MaxVShaderInstructionsExecuted",
    "MaxPShaderInstructionsExecuted", "MaxVertexShader30InstructionSlots", "MaxPixelShader30InstructionSlots"};

// Appends one indented line with the value in a fixed column: six spaces, the name padded to 46
// characters, and one space. "DeviceType" has 10 characters, so it gets 36 spaces of padding
// besides the single one, and its value starts after 53 characters.
void Line(std::string& out, const char* name, const std::string& value) {
    out += "      ";
    out += name;
    out += ' ';
    std::size_t length = std::strlen(name);
    // The length is unsigned, so without this test a name longer than 46 would make the
    // subtraction wrap to a huge count. Such a name keeps just the single space and pushes its
    // value to the right. The longest flag name, D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET,
    // has exactly 46 characters and still lines up.
    if (length < 46) out.append(46 - length, ' ');
    out += value;
    out += "\r\n";
}

// Looks a field up by its printed name and formats it by kind: float, shader version or signed
// integer.
std::string FieldValue(const dx::Caps& caps, const char* name) {
    const dx::CapsField* field = dx::FindCapsField(name);
    // An unknown name gives an empty value, not an error, so the report still shows the name with
    // nothing after it. Names in the lists must match those known to FindCapsField exactly.
    if (!field) return "";
    if (field->real) {
        float value = caps.*(field->real);
        // Large magnitudes switch to exponent form to stay short: 8192 prints as 8192.000, while
        // 1e10 prints as 1.000E+10. The comparison is strict, so exactly 10000 is still written as
        // 10000.000, and fabs makes negative values follow the same rule.
        return Pyx::StrFormatA(std::fabs(value) > 10000.0f ? "%.3E" : "%.3f", static_cast<double>(value));
    }
    uint32_t value = caps.*(field->integer);
    // A shader version keeps the major number in bits 8 to 15 and the minor number in the low
    // byte; the upper half is a shader type tag and is masked off. 0xFFFE0300 therefore prints as
    // 3.0.
    if (!std::strcmp(name, "VertexShaderVersion") || !std::strcmp(name, "PixelShaderVersion"))
        return Pyx::StrFormatA("%d.%d", static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
    // The unsigned field is shown as signed, so 0xFFFFFFFF appears as -1.
    return Pyx::StrFormatA("%d", static_cast<int32_t>(value));
}

}  // namespace

// Returns the whole report, or a one-line message when there is nothing to read.
std::string DumpD3DCaps(const Direct3DProbe& probe) {
    const dx::Direct3D9* d3d = probe.Interface();
    // Both conditions have to hold before the caps are read and before the interface pointer is
    // used further down.
    if (!probe.Initialised() || !d3d) return "DirectX not init";
    const dx::Caps& caps = probe.Caps();
    std::string out = "General Caps:\r\n";
    for (const char* name : kGeneral) Line(out, name, FieldValue(caps, name));

    for (const FlagTable& table : FlagTables()) {
        out += table.heading;
        out += "\r\n";
        uint32_t field = caps.*(table.field);
        // Any common bit counts as Yes. That matters for D3DFVFCAPS_TEXCOORDCOUNTMASK, whose value
        // 0xFFFF covers a number and not a single flag: a count of 8 gives 8 & 0xFFFF, which is
        // nonzero, so the row reads Yes without showing the count.
        for (const NamedValue& row : table.rows) Line(out, row.name, (field & row.value) ? "Yes" : "No");
        out += "\r\n";
        // The shader 2.0 limits are numbers, so they cannot be rows of a flag table and go through
        // FieldValue instead. They are added after the blank line that closes the block, and so
        // stand directly above the next heading.
        if (!std::strcmp(table.heading, "VS20Caps.Caps"))
            for (const char* name : {"VS20Caps.DynamicFlowControlDepth", "VS20Caps.NumTemps", "VS20Caps.StaticFlowControlDepth"})
                Line(out, name, FieldValue(caps, name));
        // Pixel shaders have one limit more than vertex shaders here, the number of instruction
        // slots.
        if (!std::strcmp(table.heading, "PS20Caps.Caps"))
            for (const char* name : {"PS20Caps.DynamicFlowControlDepth", "PS20Caps.NumTemps",
                                     "PS20Caps.StaticFlowControlDepth", "PS20Caps.NumInstructionSlots"})
                Line(out, name, FieldValue(caps, name));
    }

    const uint32_t display = dx::fmt::X8R8G8B8;
    const uint32_t hal = dx::D3DDEVTYPE_HAL;
    out += "D3DFMT_X8R8G8B8 (Fullscreen)\r\n\r\n";
    // The final false asks for fullscreen rather than windowed use, in keeping with the heading
    // above. If the display format cannot serve as its own back buffer, the report ends here and
    // the texture format sections are left out as well.
    if (d3d->CheckDeviceType(0, hal, display, display, false) != dx::S_OK) {
        out += "D3DFMT_X8R8G8B8 is unable to be used\r\n";
        return out;
    }
    const auto& formats = dx::FormatNames();
    out += "Back buffer formats\r\n";
    for (const NamedValue& back : formats) {
        // Back buffer formats that the device refuses are skipped entirely, so the inner queries
        // run just for usable ones.
        if (d3d->CheckDeviceType(0, hal, display, back.value, false) != dx::S_OK) continue;
        out += "   ";
        out += back.name;
        out += "\r\n      MultiSample Types\r\n";
        // Type 0, no multisampling, is queried like the others, so it is listed when the device
        // accepts it.
        for (const NamedValue& m : kMultisample)
            if (d3d->CheckDeviceMultiSampleType(0, hal, back.value, false, m.value) == dx::S_OK)
                out += std::string(15, ' ') + m.name + "\r\n";
        out += "      Depth/Stencil Formats\r\n";
        // A depth format has to pass two tests: it must exist as a depth/stencil surface in this
        // display mode, and it must work together with the current back buffer format. The second
        // depends on the back buffer, so the list is built anew for each one. The match is asked
        // only after the first test succeeds.
        for (const NamedValue& z : formats)
            if (d3d->CheckDeviceFormat(0, hal, display, dx::D3DUSAGE_DEPTHSTENCIL, dx::D3DRTYPE_SURFACE, z.value) ==
                    dx::S_OK &&
                d3d->CheckDepthStencilMatch(0, hal, display, back.value, z.value) == dx::S_OK)
                out += std::string(15, ' ') + z.name + "\r\n";
    }
    // Holds the two arguments that differ between the closing format queries.
    struct Section {
        const char* heading;
        uint32_t usage, resource;
    };
    // Only the render target section requests a usage; the others pass 0 and ask for ordinary
    // sampling. A format can thus appear under "Texture Formats" and be absent from "Render Target
    // Formats". The heading is printed even when no format passes, which leaves an empty section.
    for (const Section& s : {Section{"Render Target Formats", dx::D3DUSAGE_RENDERTARGET, dx::D3DRTYPE_TEXTURE},
                             Section{"Texture Formats", 0, dx::D3DRTYPE_TEXTURE},
                             Section{"Cube Texture Formats", 0, dx::D3DRTYPE_CUBETEXTURE},
                             Section{"Volume Texture Formats", 0, dx::D3DRTYPE_VOLUMETEXTURE}}) {
        out += s.heading;
        out += "\r\n";
        for (const NamedValue& f : formats)
            if (d3d->CheckDeviceFormat(0, hal, display, s.usage, s.resource, f.value) == dx::S_OK)
                out += "   " + std::string(f.name) + "\r\n";
    }
    return out;
}

}  // namespace velmora::compat
