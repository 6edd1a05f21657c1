// Direct3D 9 and D3DX 9 stand-ins over a DxMachine: the runtime libraries are
// loaded by name and their entry points looked up (each step can be missing on
// a fixture machine), the interface answers adapter 0's identifier, device
// capabilities, display modes and the device-type, device-format,
// depth-stencil and multisample checks from the machine's tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "standins/DirectX/DxMachine.h"

namespace velmora::dx {

// A loaded library of the machine: present when the machine has it.
class Module {
public:
    static std::unique_ptr<Module> Load(std::shared_ptr<const DxMachine> machine, const std::string& name);
    bool HasProc(const std::string& name) const;
    const std::string& name() const { return name_; }
    const std::shared_ptr<const DxMachine>& machine() const { return machine_; }

private:
    Module(std::shared_ptr<const DxMachine> machine, std::string name) : machine_(std::move(machine)), name_(std::move(name)) {}
    std::shared_ptr<const DxMachine> machine_;
    std::string name_;
};

struct DisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 60, format = 0;
};

class Direct3D9 {
public:
    explicit Direct3D9(std::shared_ptr<const DxMachine> machine) : machine_(std::move(machine)) {}

    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier& out) const;
    HRESULT GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps& out) const;
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) const;
    HRESULT EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode& out) const;
    HRESULT CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat, uint32_t backBufferFormat,
                            bool windowed) const;
    HRESULT CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                              uint32_t resourceType, uint32_t format) const;
    HRESULT CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                   uint32_t renderTargetFormat, uint32_t depthStencilFormat) const;
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat, bool windowed,
                                       uint32_t type) const;
    // The monitor handle of the adapter; 0 when none.
    uint32_t GetAdapterMonitor(uint32_t adapter) const;

private:
    std::shared_ptr<const DxMachine> machine_;
};

// "Direct3DCreate9" of a loaded "d3d9": null without the entry point, for
// another SDK version, or when the machine's runtime gives no interface.
std::unique_ptr<Direct3D9> Direct3DCreate9(const Module& d3d9, uint32_t sdkVersion);

// "D3DXCheckVersion" of a loaded D3DX library: false without the entry point
// or when the machine's check fails.
bool D3DXCheckVersion(const Module& d3dx, uint32_t d3dSdk, uint32_t d3dxSdk);

}  // namespace velmora::dx
