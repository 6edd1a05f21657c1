// DirectDraw 7 and display-device stand-ins over a DxMachine: device
// enumeration with monitors and driver names, the DirectDraw object's
// cooperative level and available-memory query, and the desktop's display
// devices (name, plug-and-play id, state flags).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "standins/DirectX/Direct3D9.h"

namespace velmora::dx {

inline constexpr uint32_t DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 1, DISPLAY_DEVICE_PRIMARY_DEVICE = 4,
                          DISPLAY_DEVICE_MIRRORING_DRIVER = 8;
inline constexpr uint32_t DDSCL_NORMAL = 8;
inline constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000, DDSCAPS_NONLOCALVIDMEM = 0x20000000;

// "DirectDrawEnumerateExA": calls `callback(monitor, driverName)` for every
// device; false without the entry point.
bool DirectDrawEnumerateEx(const Module& ddraw, uint32_t flags,
                           const std::function<bool(uint32_t monitor, const std::string& driverName)>& callback);

class DirectDraw7 {
public:
    explicit DirectDraw7(std::shared_ptr<const DxMachine> machine) : machine_(std::move(machine)) {}
    HRESULT SetCooperativeLevel(uint32_t flags);
    HRESULT GetAvailableVidMem(uint32_t caps, uint32_t& total, uint32_t& free) const;

private:
    std::shared_ptr<const DxMachine> machine_;
};

// "DirectDrawCreateEx" for the default device: null without the entry point or
// when the machine refuses.
std::unique_ptr<DirectDraw7> DirectDrawCreateEx(const Module& ddraw);

// The desktop's display devices by index; false past the last one.
bool EnumDisplayDevices(const DxMachine& machine, uint32_t index, DxDisplayDevice& out);

}  // namespace velmora::dx
