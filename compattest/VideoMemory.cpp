/*
 * Asks the management service, DirectDraw and the diagnostic service about graphics memory.
 * FindDeviceIdForMonitor supplies the id that GetAdapterMemoryViaWMI searches for, while
 * DisplayDevice0 and PropertyText serve the two diagnostic readers. Each probe builds its own
 * chain of objects and gives up at the first link that fails, so the probes can be called in any
 * order.
 */
#include "compattest/VideoMemory.h"

#include <algorithm>

#include "Pyx/PyxBasis/PyxText.h"
#include "standins/DirectX/DirectDraw.h"
#include "standins/DirectX/DxDiag.h"
#include "standins/DirectX/Wmi.h"

namespace velmora::compat {

namespace {

// The diagnostic service's display device 0, or null.
std::unique_ptr<dx::DxDiagContainer> DisplayDevice0(const MachinePtr& machine) {
    // Every link may be null and the checks pass that on, so callers need to test only the final
    // pointer.
    auto provider = dx::DxDiagProvider::Create(machine);
    if (!provider || provider->Initialize(16, 111, false) != dx::S_OK) return nullptr;
    auto root = provider->GetRootContainer();
    auto devices = root ? root->GetChildContainer("DxDiag_DisplayDevices") : nullptr;
    return devices ? devices->GetChildContainer("0") : nullptr;
}

// A property as text: booleans "true"/"false", numbers in decimal.
bool PropertyText(const dx::DxDiagContainer& c, const char* name, std::string& out) {
    // The output is written only on success; after a false return it still holds its earlier
    // value.
    dx::DxProperty p;
    if (c.GetProp(name, p) != dx::S_OK) return false;
    switch (p.type) {
        case dx::VarType::Bool: out = p.number ? "true" : "false"; return true;
        case dx::VarType::UI4: out = std::to_string(p.number); return true;
        // The cast restores the sign: a stored 0xFFFFFFFF comes out as "-1".
        case dx::VarType::I4: out = std::to_string(static_cast<int32_t>(p.number)); return true;
        case dx::VarType::Bstr: out = p.text; return true;
        default: return false;
    }
}

}  // namespace

// Works in two steps: DirectDraw gives the driver name for the monitor, then the display devices
// are searched for that name, ignoring case. The id is left untouched on failure.
dx::HRESULT FindDeviceIdForMonitor(const MachinePtr& machine, uint32_t monitor, std::u16string& id, std::size_t size) {
    auto ddraw = dx::Module::Load(machine, "ddraw.dll");
    if (!ddraw) return dx::E_FAIL;
    bool found = false;
    std::string driverName;
    dx::DirectDrawEnumerateEx(*ddraw, 1, [&](uint32_t m, const std::string& name) {
        // As the enumeration goes on after a match, the last driver reported for the monitor wins.
        if (m == monitor) {
            found = true;
            driverName = name.substr(0, 511);
        }
        return true;  // enumeration always continues
    });
    if (!found) return dx::E_FAIL;
    dx::DxDisplayDevice device;
    for (uint32_t i = 0; dx::EnumDisplayDevices(*machine, i, device); ++i) {
        // Mirroring drivers and devices that are not part of the desktop are passed over before
        // the names are compared, so neither can supply the id.
        if (device.flags & dx::DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
        if (!(device.flags & dx::DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
        if (!Pyx::EqualNoCase(std::string_view(device.name), std::string_view(driverName))) continue;
        id = Pyx::W(device.id);
        // The size counts a terminator, so 512 leaves at most 511 characters. Zero is handled
        // apart because size - 1 would wrap to a huge value.
        if (size == 0) id.clear();
        else if (id.size() > size - 1) id.resize(size - 1);
        return dx::S_OK;
    }
    return dx::E_FAIL;
}

dx::HRESULT GetAdapterMemoryViaWMI(const MachinePtr& machine, uint32_t monitor, uint32_t& bytes) {
    bytes = 0;
    std::u16string wideId;
    if (FindDeviceIdForMonitor(machine, monitor, wideId, 512) != dx::S_OK) return dx::E_FAIL;
    std::string deviceId = Pyx::Utf16ToUtf8(wideId);
    auto locator = dx::WmiLocator::Create(machine);
    auto services = locator ? locator->ConnectServer("\\\\.\\root\\cimv2") : nullptr;
    auto objects = services ? services->CreateInstanceEnum("Win32_VideoController", 0) : nullptr;
    if (!objects) return dx::E_FAIL;
    objects->Reset();
    for (const dx::WmiObject& object : objects->Next(5000, 10)) {
        dx::DxProperty pnp;
        // The device id need only be a part of the PNPDeviceID: "A\B" matches "A\B\C". A
        // controller whose id cannot be read is skipped, but a matching one without AdapterRAM
        // ends the search with E_FAIL.
        if (object.Get("PNPDeviceID", pnp) != dx::S_OK || pnp.text.find(deviceId) == std::string::npos) continue;
        dx::DxProperty ram;
        if (object.Get("AdapterRAM", ram) != dx::S_OK) return dx::E_FAIL;
        bytes = ram.number;
        return dx::S_OK;
    }
    return dx::E_FAIL;
}

bool GetDirectDrawAGPMemory(const MachinePtr& machine, uint32_t& total, uint32_t& free) {
    auto ddraw = dx::Module::Load(machine, "ddraw");
    if (!ddraw) return false;
    auto draw = dx::DirectDrawCreateEx(*ddraw);
    if (!draw) return false;
    if (draw->SetCooperativeLevel(dx::DDSCL_NORMAL) != dx::S_OK) return false;
    // Non-local video memory is the system memory the card reaches over AGP, so memory on the card
    // itself is not counted in these figures.
    return draw->GetAvailableVidMem(dx::DDSCAPS_VIDEOMEMORY | dx::DDSCAPS_NONLOCALVIDMEM, total, free) == dx::S_OK;
}

void GetDxDiagAGPText(const MachinePtr& machine, std::string& text) {
    auto device = DisplayDevice0(machine);
    if (!device) return;
    std::string enabled, status, valid, exists;
    if (!PropertyText(*device, "bAGPEnabled", enabled) || !PropertyText(*device, "szAGPStatusEnglish", status) ||
        !PropertyText(*device, "bAGPExistenceValid", valid))
        return;
    // The three required properties have been read by now, so an incomplete answer has already
    // returned with the text unchanged. The existence flag is read only when marked valid;
    // otherwise its field stays blank.
    if (valid == "true") PropertyText(*device, "bAGPExists", exists);
    text = "AGP Enabled = " + enabled + ",  AGP Exists = " + exists + ",  AGP Status = " + status;
}

bool GetDxDiagDisplayMemory(const MachinePtr& machine, int32_t& megabytes) {
    megabytes = 0;
    auto device = DisplayDevice0(machine);
    std::string memory;
    if (!device || !PropertyText(*device, "szDisplayMemoryEnglish", memory)) return false;
    // Leading spaces are skipped and a digit must follow, so " 128.0 MB" gives 128 and "n/a" fails
    // with megabytes at 0.
    std::size_t i = memory.find_first_not_of(' ');
    if (i == std::string::npos || memory[i] < '0' || memory[i] > '9') return false;
    int64_t value = 0;
    // Stops at the first character that is not a digit. The value is limited to INT32_MAX after
    // each one, so the 64-bit product cannot overflow however long the number is, and the final
    // cast fits.
    for (; i < memory.size() && memory[i] >= '0' && memory[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (memory[i] - '0'), INT32_MAX);
    megabytes = static_cast<int32_t>(value);
    return true;
}

}  // namespace velmora::compat
