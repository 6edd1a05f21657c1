/*
 * Serves DirectDraw and display-device queries from the lists and switches of a DxMachine. Device
 * enumeration and object creation go through a loaded Module and need its entry points, while
 * EnumDisplayDevices reads the machine directly.
 */
#include "standins/DirectX/DirectDraw.h"

namespace velmora::dx {

bool DirectDrawEnumerateEx(const Module& ddraw, uint32_t,
                           const std::function<bool(uint32_t monitor, const std::string& driverName)>& callback) {
    if (!ddraw.HasProc("DirectDrawEnumerateExA")) return false;
    // A callback that returns false ends the walk early, which still counts as success.
    for (const DxDrawDevice& d : ddraw.machine()->ddrawDevices)
        if (!callback(d.monitor, d.driverName)) break;
    return true;
}

HRESULT DirectDraw7::SetCooperativeLevel(uint32_t) { return machine_->ddrawCooperative ? S_OK : E_FAIL; }

HRESULT DirectDraw7::GetAvailableVidMem(uint32_t caps, uint32_t& total, uint32_t& free) const {
    // The caps must be exactly these two flags together; on failure total and free keep their old
    // values.
    if (caps != (DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM) || !machine_->ddrawAgp) return E_FAIL;
    total = machine_->ddrawAgp->first;
    free = machine_->ddrawAgp->second;
    return S_OK;
}

std::unique_ptr<DirectDraw7> DirectDrawCreateEx(const Module& ddraw) {
    if (!ddraw.HasProc("DirectDrawCreateEx") || !ddraw.machine()->ddrawCreate) return nullptr;
    return std::make_unique<DirectDraw7>(ddraw.machine());
}

bool EnumDisplayDevices(const DxMachine& machine, uint32_t index, DxDisplayDevice& out) {
    // Numbers left out in the fixture appear as blank entries, so an empty name does not mark the
    // end.
    if (index >= machine.displays.size()) return false;
    out = machine.displays[index];
    return true;
}

}  // namespace velmora::dx
