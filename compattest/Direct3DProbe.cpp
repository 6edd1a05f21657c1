/*
 * Runs the DirectX test against a machine description and then answers capability questions from
 * what it kept. Test fills the adapter identifier, the capability block and the Direct3D
 * interface. The shader version queries read the stored block, while the stencil and DXT queries
 * ask the live interface and report nothing once it is released. The driver file and the memory
 * queries go back to the machine given to Test, so they need Test to have run first.
 */
#include "compattest/Direct3DProbe.h"

#include <sys/stat.h>

#include <algorithm>

#include "compattest/DirectXVersion.h"
#include "compattest/GLExtensions.h"
#include "compattest/VideoMemory.h"
#include "standins/DirectX/VersionInfo.h"

namespace velmora::compat {

namespace {
// Limit for the driver name and description, applied before they are stored or formatted into the
// detail.
constexpr std::size_t kDriverTextLimit = 511;

// The Windows path text as a path of this system.
std::string HostPath(std::string path) {
    // The system folder comes with backslashes, which stat would take as ordinary characters of a
    // file name.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}
}  // namespace

TestResult Direct3DProbe::Test(const std::shared_ptr<const dx::DxMachine>& machine, HardwareRecord& record,
                               TestText& summary, TestText& detail) {
    // Test may run again on the same object. Release drops the interface and library but leaves
    // the identifier and capabilities, so those are cleared here to keep an early failure from
    // showing the previous run's values.
    Release();
    machine_ = machine;
    identifier_ = dx::AdapterIdentifier{};
    caps_ = dx::Caps{};
    uint32_t number = 0;
    char text[19] = {};
    DetectDirectXVersion(machine, &number, text, sizeof text);
    // The result of the detection is not checked separately: on failure it leaves the number at 0,
    // which ends here.
    if (number == 0) {
        summary.Set("DirectX : No DirectX detected");
        return kFailed;
    }
    // The major version sits above bit 16, so 8.0 is 0x80000 and 9.0 is 0x90000. Version 8.1
    // (0x80100) passes this check and still tries to load d3d9.
    if (number < 0x80000) {
        summary.Format("DirectX : Version %s", text);
        return kFailed;
    }
    summary.Format(number < 0x90000 ? "DirectX : Version %s" : "DirectX : Version %s or later", text);

    library_ = dx::Module::Load(machine, "d3d9");
    if (!library_) {
        summary.Set("DirectX : Unable to load library");
        return kFailed;
    }
    if (!library_->HasProc("Direct3DCreate9")) {
        summary.Set("DirectX :  Unable to create DX9 interface");
        library_.reset();
        return kFailed;
    }
    d3d_ = dx::Direct3DCreate9(*library_, dx::D3D_SDK_VERSION);
    if (!d3d_) {
        summary.Set("DirectX :  Unable to create DX9 device");
        library_.reset();
        return kFailed;
    }

    // Filled and cleaned in a local copy first, so identifier_ stays empty when the call fails.
    // That failure does not end the test; it only leaves out the detail and the memory.
    dx::AdapterIdentifier id;
    if (d3d_->GetAdapterIdentifier(0, 0, id) == dx::S_OK) {
        id.driver = CopyDriverText(id.driver.c_str(), kDriverTextLimit);
        id.description = CopyDriverText(id.description.c_str(), kDriverTextLimit);
        id.deviceName = CopyDriverText(id.deviceName.c_str(), 31);
        identifier_ = id;
        uint32_t bytes = 0;
        if (GetAdapterMemoryViaWMI(machine, d3d_->GetAdapterMonitor(0), bytes) == dx::S_OK) {
            record.VideoMemRun = 1;
            // Bytes to whole megabytes: 268435456 becomes 256.
            record.VideoMem = bytes >> 20;
        }
        // Each 32-bit half holds two 16-bit parts: a high half of 0x0006000E prints as product 6,
        // version 14.
        detail.Format("Driver : %s\r\nDescription : %s \r\nProduct : %d Version : %d SubVersion : %d Build : %d \r\n%s",
                      id.driver.c_str(), id.description.c_str(), static_cast<int>(id.driverVersionHigh >> 16),
                      static_cast<int>(id.driverVersionHigh & 0xFFFF), static_cast<int>(id.driverVersionLow >> 16),
                      static_cast<int>(id.driverVersionLow & 0xFFFF),
                      id.whqlLevel > 0 ? "Driver is WHQL signed" : "Driver not WHQL signed");
    }
    d3d_->GetDeviceCaps(0, dx::D3DDEVTYPE_HAL, caps_);
    initialised_ = true;

    auto d3dx = dx::Module::Load(machine, "d3dx9_31");
    if (!d3dx || !dx::D3DXCheckVersion(*d3dx, dx::D3D_SDK_VERSION, dx::D3DX_SDK_VERSION)) {
        summary.Set("DirectX : version is too old");
        return kWarning;
    }
    // Reached only on a full pass. After a D3DX warning the probe is usable, yet these two record
    // fields are not set here.
    record.InitD3D = 1;
    record.D3DString = std::string(summary.view()) + " " + std::string(detail.view());
    return kPassed;
}

void Direct3DProbe::Release() {
    if (!initialised_) {
        // A test that failed early keeps nothing either.
        d3d_.reset();
        library_.reset();
        return;
    }
    // The interface was created from the library, so it has to go first.
    d3d_.reset();
    library_.reset();
    initialised_ = false;
}

// Returns false as long as no time could be read. Once stat succeeds the result is true, even
// without version information; text is then left as it was.
bool Direct3DProbe::DriverFileInfo(int64_t& time, std::string& text) const {
    if (!machine_) return false;
    std::string folder;
    if (!dx::GetSystemDirectory(*machine_, folder) || folder.size() > 260) return false;
    // With the separator the path stays within 511 characters.
    if (folder.size() + identifier_.driver.size() > 510) return false;
    std::string path = folder + "\\" + identifier_.driver;
    struct stat status {};
    if (stat(HostPath(path).c_str(), &status) != 0) return false;
    time = static_cast<int64_t>(status.st_mtime);
    auto info = dx::GetFileVersionInfo(*machine_, path);
    if (!info) return true;
    static const std::pair<const char*, const char*> kNames[] = {{"FileVersion", "File Version :"},
                                                                 {"FileDescription", "File Description :"},
                                                                 {"ProductVersion", "Product Version :"}};
    for (const auto& [name, label] : kNames) {
        auto it = info->strings.find(name);
        if (it == info->strings.end()) continue;
        text += label;
        text += CopyDriverText(it->second.c_str(), 256);
        // ProductVersion comes last and gets no line end; the other two are each followed by one.
        if (std::string(name) != "ProductVersion") text += "\r\n";
    }
    return true;
}

// Tries each mode of three display formats with each depth format and keeps the largest stencil
// size that works. An adapter supporting D24S8 and D15S1 gives 8; without an interface, or without
// a match, the result is 0.
int Direct3DProbe::StencilBits() const {
    if (!d3d_) return 0;
    static const std::pair<uint32_t, uint32_t> kDisplay[] = {{dx::fmt::A8R8G8B8, dx::fmt::X8R8G8B8},
                                                             {dx::fmt::X8R8G8B8, dx::fmt::X8R8G8B8},
                                                             {dx::fmt::R8G8B8, dx::fmt::R8G8B8}};
    static const std::pair<uint32_t, int> kDepth[] = {{dx::fmt::D24S8, 8}, {dx::fmt::D24X4S4, 4}, {dx::fmt::D15S1, 1}};
    int best = 0;
    for (const auto& [display, backBuffer] : kDisplay) {
        uint32_t count = d3d_->GetAdapterModeCount(0, display);
        for (uint32_t i = 0; i < count; ++i) {
            dx::DisplayMode mode;
            if (d3d_->EnumAdapterModes(0, display, i, mode) != dx::S_OK) continue;
            for (const auto& [depth, bits] : kDepth) {
                // Both checks must hold for the same mode: the device has to work with that back
                // buffer, and the depth format has to be usable beside it.
                if (d3d_->CheckDeviceType(0, dx::D3DDEVTYPE_HAL, mode.format, backBuffer, false) == dx::S_OK &&
                    d3d_->CheckDeviceFormat(0, dx::D3DDEVTYPE_HAL, mode.format, dx::D3DUSAGE_DEPTHSTENCIL,
                                            dx::D3DRTYPE_SURFACE, depth) == dx::S_OK)
                    best = std::max(best, bits);
            }
        }
    }
    return best;
}

// One unsupported format of the three makes the answer false.
bool Direct3DProbe::HasDXT() const {
    if (!d3d_) return false;
    bool all = true;
    for (uint32_t format : {dx::fmt::DXT1, dx::fmt::DXT3, dx::fmt::DXT5})
        if (d3d_->CheckDeviceFormat(0, dx::D3DDEVTYPE_HAL, dx::fmt::X8R8G8B8, 0, dx::D3DRTYPE_TEXTURE, format) != dx::S_OK)
            all = false;
    return all;
}

// The version lies in the low 16 bits, major above minor: 0x0300 there gives 3 and 0. Cleared
// capabilities give 0 and 0 and the result false.
bool Direct3DProbe::VertexShaderVersion(int& major, int& minor) const {
    major = static_cast<int>((caps_.VertexShaderVersion >> 8) & 0xFF);
    minor = static_cast<int>(caps_.VertexShaderVersion & 0xFF);
    return major > 0;
}

bool Direct3DProbe::PixelShaderVersion(int& major, int& minor) const {
    major = static_cast<int>((caps_.PixelShaderVersion >> 8) & 0xFF);
    minor = static_cast<int>(caps_.PixelShaderVersion & 0xFF);
    return major > 0;
}

bool Direct3DProbe::AGPMemory(uint32_t& total, uint32_t& free, std::string& text) const {
    // The result speaks for the DirectDraw amounts alone; the diagnostic text is requested whether
    // or not they were read.
    bool ok = GetDirectDrawAGPMemory(machine_, total, free);
    GetDxDiagAGPText(machine_, text);
    return ok;
}

bool Direct3DProbe::DisplayMemory(int32_t& megabytes) const { return GetDxDiagDisplayMemory(machine_, megabytes); }

}  // namespace velmora::compat
