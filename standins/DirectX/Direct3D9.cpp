/*
 * Answers Direct3D 9 queries from a shared, read-only DxMachine instead of a real driver. Control
 * runs from Module::Load, which needs the library to be present, through Direct3DCreate9, which
 * needs its entry point, to a Direct3D9 object that looks up the machine's tables. Modules and
 * interfaces share ownership of the machine, so an interface stays usable after its module is
 * gone. Only adapter 0 exists, and a query that fails leaves its output argument untouched.
 */
#include "standins/DirectX/Direct3D9.h"

namespace velmora::dx {

// The presence test must come before the move, which empties the pointer. The constructor is
// private, so make_unique cannot reach it.
std::unique_ptr<Module> Module::Load(std::shared_ptr<const DxMachine> machine, const std::string& name) {
    if (!machine || !machine->HasLibrary(name)) return nullptr;
    return std::unique_ptr<Module>(new Module(std::move(machine), name));
}

bool Module::HasProc(const std::string& name) const { return machine_->HasExport(name_, name); }

HRESULT Direct3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier& out) const {
    if (adapter != 0 || !machine_->d3dIdentifier) return E_FAIL;
    out = machine_->adapter;
    return S_OK;
}

HRESULT Direct3D9::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps& out) const {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    out = machine_->caps;
    return S_OK;
}

// Unreadable modes are counted too, so an index below this count can still fail in
// EnumAdapterModes.
uint32_t Direct3D9::GetAdapterModeCount(uint32_t adapter, uint32_t format) const {
    auto it = machine_->modes.find(format);
    return adapter == 0 && it != machine_->modes.end() ? static_cast<uint32_t>(it->second.size()) : 0;
}

HRESULT Direct3D9::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode& out) const {
    auto it = machine_->modes.find(format);
    // The end() test must stay ahead of the size test, which dereferences the iterator.
    if (adapter != 0 || it == machine_->modes.end() || index >= it->second.size()) return E_INVALIDARG;
    const DxMode& mode = it->second[index];
    // An unreadable mode keeps its place in the list: with 640x480, bad, 800x600 the count is 3,
    // index 1 fails here and index 2 still gives 800x600.
    if (!mode.readable) return D3DERR_NOTAVAILABLE;
    out = DisplayMode{mode.width, mode.height, 60, format};
    return S_OK;
}

HRESULT Direct3D9::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                   uint32_t backBufferFormat, bool) const {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    auto it = machine_->backBuffers.find(displayFormat);
    return it != machine_->backBuffers.end() && it->second.count(backBufferFormat) ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                     uint32_t resourceType, uint32_t format) const {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // The adapter format must be one the adapter can display.
    if (!machine_->modes.count(adapterFormat) && !machine_->backBuffers.count(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // Usage is compared for equality, so a combination of flags finds no table. The resource type
    // matters only when usage is 0.
    const char* table = nullptr;
    if (usage == D3DUSAGE_DEPTHSTENCIL) table = "depthstencil";
    else if (usage == D3DUSAGE_RENDERTARGET) table = "rendertarget";
    else if (usage == 0 && resourceType == D3DRTYPE_TEXTURE) table = "texture";
    else if (usage == 0 && resourceType == D3DRTYPE_CUBETEXTURE) table = "cubetexture";
    else if (usage == 0 && resourceType == D3DRTYPE_VOLUMETEXTURE) table = "volumetexture";
    if (!table) return D3DERR_NOTAVAILABLE;
    auto it = machine_->formats.find(table);
    return it != machine_->formats.end() && it->second.count(format) ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t,
                                          uint32_t depthStencilFormat) const {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    return machine_->depthMatch.count(depthStencilFormat) ? S_OK : D3DERR_NOTAVAILABLE;
}

// The surface format and windowed flag are ignored: a type in the machine's set is accepted for
// any surface.
HRESULT Direct3D9::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t, bool,
                                              uint32_t type) const {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    return machine_->multisample.count(type) ? S_OK : D3DERR_NOTAVAILABLE;
}

uint32_t Direct3D9::GetAdapterMonitor(uint32_t adapter) const { return adapter == 0 ? machine_->monitor : 0; }

std::unique_ptr<Direct3D9> Direct3DCreate9(const Module& d3d9, uint32_t sdkVersion) {
    // The entry point, the SDK version and the machine's switch must all agree; the caller gets
    // the same null whichever of them fails.
    if (!d3d9.HasProc("Direct3DCreate9") || sdkVersion != D3D_SDK_VERSION || !d3d9.machine()->d3dInterface)
        return nullptr;
    return std::make_unique<Direct3D9>(d3d9.machine());
}

bool D3DXCheckVersion(const Module& d3dx, uint32_t d3dSdk, uint32_t d3dxSdk) {
    return d3dx.HasProc("D3DXCheckVersion") && d3dSdk == D3D_SDK_VERSION && d3dxSdk == D3DX_SDK_VERSION &&
           d3dx.machine()->d3dxCheck;
}

}  // namespace velmora::dx
