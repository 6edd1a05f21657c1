// How much memory the graphics card has: the adapter memory the management
// service reports for the video controller behind a monitor (matched by the
// display device's plug-and-play id), the AGP (non-local video) memory of
// DirectDraw, and the display memory and AGP state of the diagnostic service.
// Every probe runs on the test worker, keeps no state and answers failure
// without side effects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "standins/DirectX/DxMachine.h"

namespace velmora::compat {

using MachinePtr = std::shared_ptr<const dx::DxMachine>;

// 0 and the id of the display device whose name is the DirectDraw driver name
// reported for `monitor` (at most size - 1 characters), else E_FAIL.
dx::HRESULT FindDeviceIdForMonitor(const MachinePtr& machine, uint32_t monitor, std::u16string& id, std::size_t size);
// 0 and the adapter memory in bytes of the first of up to 10 video controllers
// whose PNPDeviceID holds the monitor's device id; else E_FAIL and 0.
dx::HRESULT GetAdapterMemoryViaWMI(const MachinePtr& machine, uint32_t monitor, uint32_t& bytes);
bool GetDirectDrawAGPMemory(const MachinePtr& machine, uint32_t& total, uint32_t& free);
// "AGP Enabled = ..,  AGP Exists = ..,  AGP Status = .." when the service answers; else unchanged.
void GetDxDiagAGPText(const MachinePtr& machine, std::string& text);
// Display device 0's memory in MB (the leading number of "szDisplayMemoryEnglish").
bool GetDxDiagDisplayMemory(const MachinePtr& machine, int32_t& megabytes);

}  // namespace velmora::compat
