// Fixture machine files: what they set, and that no value can break a caller.
#include "standins/DirectX/DxMachine.h"

#include <gtest/gtest.h>

#include <limits>

#include "standins/DirectX/Direct3D9.h"
#include "standins/DirectX/DirectDraw.h"
#include "standins/DirectX/DxDiag.h"
#include "standins/DirectX/VersionInfo.h"
#include "standins/DirectX/Wmi.h"

namespace velmora::dx {
namespace {

TEST(DxMachine, ReadsEveryKindOfEntry) {
    auto m = std::make_shared<const DxMachine>(DxMachine::Parse(
        "# comment\n"
        "library.D3D9.DLL = Direct3DCreate9\n"
        "adapter.description = Card\n"
        "adapter.version = 6.14.10.100\n"
        "caps.MaxSimultaneousTextures = 0x8\n"
        "caps.MaxVertexW = 1e20\n"
        "caps.VS20Caps.NumTemps = 12\n"
        "caps.GuardBandLeft = -2048.5\n"
        "modes.X8R8G8B8 = 1024x768 bad\n"
        "format.texture = DXT1 D3DFMT_DXT5 22\n"
        "dxdiag.available = 1\n"
        "dxdiag.DxDiag_SystemInfo.dwDirectXVersionMajor = ui4:9\n"
        "wmi.available = 1\n"
        "wmi.controller.1 = PCI\\X | -\n"
        "system.folder = sys\n"
        "file.d3d8.dll.version = 5.1.2600.881\n",
        "/fixture"));
    // The entry is written D3D9.DLL, while the lookups use d3d9 and d3d9.dll, so neither letter
    // case nor the suffix may matter.
    EXPECT_TRUE(m->HasExport("d3d9", "Direct3DCreate9"));
    EXPECT_TRUE(m->HasLibrary("d3d9.dll"));
    // A version packs into two 32-bit words with 16 bits a part: 6.14 becomes 6 * 65536 + 14 =
    // 393230, and 10.100 becomes 10 * 65536 + 100 = 655460.
    EXPECT_EQ(m->adapter.driverVersionHigh, (6u << 16) | 14u);
    EXPECT_EQ(m->adapter.driverVersionLow, (10u << 16) | 100u);
    EXPECT_EQ(m->caps.MaxSimultaneousTextures, 8u);
    EXPECT_FLOAT_EQ(m->caps.MaxVertexW, 1e20f);
    EXPECT_FLOAT_EQ(m->caps.GuardBandLeft, -2048.5f);
    EXPECT_EQ(m->caps.VS20Caps_NumTemps, 12u);
    // The relative folder is resolved against the second argument of Parse.
    EXPECT_EQ(m->systemFolder, "/fixture/sys");
    // Only controller 1 is given, so the list must grow to two to make that index valid; the dash
    // in its second field leaves the memory size unset.
    ASSERT_EQ(m->controllers.size(), 2u);
    EXPECT_FALSE(m->controllers[1].adapterRam);

    auto d3d9 = Module::Load(m, "D3D9");
    ASSERT_TRUE(d3d9);
    auto d3d = Direct3DCreate9(*d3d9, D3D_SDK_VERSION);
    ASSERT_TRUE(d3d);
    // Creation depends on the requested version: 32 succeeds above, 31 yields nothing.
    EXPECT_FALSE(Direct3DCreate9(*d3d9, 31));
    // The word "bad" still takes a place in the list, so index 1 exists but fails when it is read.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, fmt::X8R8G8B8), 2u);
    DisplayMode mode;
    EXPECT_EQ(d3d->EnumAdapterModes(0, fmt::X8R8G8B8, 0, mode), S_OK);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_NE(d3d->EnumAdapterModes(0, fmt::X8R8G8B8, 1, mode), S_OK);  // the unreadable mode
    // The text names these formats in three ways: DXT1 bare, DXT5 with its D3DFMT_ prefix and
    // X8R8G8B8 as the number 22.
    for (uint32_t f : {fmt::DXT1, fmt::DXT5, fmt::X8R8G8B8})
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, fmt::X8R8G8B8, 0, D3DRTYPE_TEXTURE, f), S_OK);
    EXPECT_NE(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, fmt::X8R8G8B8, 0, D3DRTYPE_TEXTURE, fmt::DXT3), S_OK);

    auto provider = DxDiagProvider::Create(m);
    ASSERT_TRUE(provider);
    EXPECT_FALSE(provider->GetRootContainer());  // not before Initialize
    ASSERT_EQ(provider->Initialize(16, 111, false), S_OK);
    auto info = provider->GetRootContainer()->GetChildContainer("DxDiag_SystemInfo");
    ASSERT_TRUE(info);
    DxProperty p;
    ASSERT_EQ(info->GetProp("dwDirectXVersionMajor", p), S_OK);
    EXPECT_EQ(p.type, VarType::UI4);
    EXPECT_EQ(p.number, 9u);

    // Only the last path component counts, in lower case, so this finds the d3d8.dll entry; its
    // 5.1 packs to 5 * 65536 + 1 = 327681.
    auto version = GetFileVersionInfo(*m, "C:\\WINDOWS\\system32\\D3D8.DLL");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->versionMS, (5u << 16) | 1u);
    // Being listed as a library gives d3d9.dll no version information, hence size 0.
    EXPECT_EQ(GetFileVersionInfoSize(*m, "x\\d3d9.dll"), 0u);
}

// Missing, huge and malformed values leave the defaults or clamp; nothing throws or crashes.
TEST(DxMachine, BadValuesLeaveDefaults) {
    const char* lines[] = {
        "caps.MaxSimultaneousTextures = 99999999999999999999999",
        "caps.MaxSimultaneousTextures = eight",
        "caps.MaxVertexW = nan",
        "caps.MaxVertexW = 1e999",
        "caps.NoSuchField = 3",
        "caps.VertexShaderVersion = -",
        "adapter.version = 1.2.3",
        "adapter.version = 70000.1.2.3",
        "adapter.vendor = 0x",
        "modes.NOFORMAT = 1x1",
        "modes.X8R8G8B8 = x 1024x 0x0 99999999999x1",
        "multisample = 17 -1 a",
        "ddraw.agp = 1",
        "ddraw.device.99999999 = 1 | x",
        "ddraw.device.0 = only one field",
        "display.0 = a | b",
        "dxdiag.DxDiag_SystemInfo.dwDirectXVersionMajor = ui4:",
        "dxdiag.DxDiag_SystemInfo.dwDirectXVersionMajor = float:1",
        "dxdiag.novalue",
        "wmi.controller.x = a | 1",
        "file..version = 1.2.3.4",
        "file.a.translation = zz",
        "= nothing",
        "no equals sign",
        "system.folder =",
    };
    // Each line becomes a machine of its own, so one bad entry cannot mask the effect of another.
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        DxMachine m = DxMachine::Parse(std::string(line) + "\n");
        EXPECT_LE(m.caps.MaxSimultaneousTextures, std::numeric_limits<uint32_t>::max());
        // An index of 99999999 must not make the list grow to that length.
        EXPECT_LE(m.ddrawDevices.size(), 4096u);
        EXPECT_FALSE(m.ddrawAgp);
        EXPECT_LE(m.multisample.size(), 17u);
        EXPECT_TRUE(m.systemFolder.empty());
    }
    // A number with too many digits clamps to 4294967295, whereas a word that is no number leaves
    // the default of 0.
    EXPECT_EQ(DxMachine::Parse("caps.MaxSimultaneousTextures = 99999999999999999999999").caps.MaxSimultaneousTextures,
              std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(DxMachine::Parse("caps.MaxSimultaneousTextures = eight").caps.MaxSimultaneousTextures, 0u);
    // 70000 does not fit a 16-bit part, whose limit is 65535, so the high word stays 0 instead of
    // taking a truncated value.
    EXPECT_EQ(DxMachine::Parse("adapter.version = 70000.1.2.3").adapter.driverVersionHigh, 0u);
    // A missing file is a machine without anything installed.
    DxMachine none = DxMachine::Load("/nonexistent/machine.txt");
    EXPECT_TRUE(none.libraries.empty());
    EXPECT_FALSE(none.dxdiagAvailable);
    EXPECT_FALSE(none.wmiAvailable);
}

}  // namespace
}  // namespace velmora::dx
