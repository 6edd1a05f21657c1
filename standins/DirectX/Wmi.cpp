/*
 * Serves a machine's video controllers through a chain: a locator gives services, services give an
 * enumerator, and the enumerator hands out objects in batches. The first three links can come back
 * null, so callers check each one before going on.
 */
#include "standins/DirectX/Wmi.h"

#include <algorithm>

namespace velmora::dx {

HRESULT WmiObject::Get(const std::string& name, DxProperty& out) const {
    if (name == "PNPDeviceID") {
        out = DxProperty{VarType::Bstr, 0, controller_.pnpDeviceId};
        return S_OK;
    }
    // Without a memory size this falls through to E_FAIL and leaves out untouched.
    if (name == "AdapterRAM" && controller_.adapterRam) {
        out = DxProperty{VarType::I4, *controller_.adapterRam, ""};
        return S_OK;
    }
    return E_FAIL;
}

std::vector<WmiObject> WmiEnumerator::Next(uint32_t, uint32_t count) {
    // The position carries over between calls: five objects fetched two at a time come as 2, 2, 1
    // and then none, until Reset.
    std::vector<WmiObject> out;
    while (next_ < objects_.size() && out.size() < count) out.emplace_back(objects_[next_++]);
    return out;
}

std::unique_ptr<WmiEnumerator> WmiServices::CreateInstanceEnum(const std::string& className, uint32_t) const {
    if (className != "Win32_VideoController") return nullptr;
    return std::make_unique<WmiEnumerator>(machine_->controllers);
}

std::unique_ptr<WmiLocator> WmiLocator::Create(std::shared_ptr<const DxMachine> machine) {
    if (!machine || !machine->wmiAvailable) return nullptr;
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<WmiLocator>(new WmiLocator(std::move(machine)));
}

std::unique_ptr<WmiServices> WmiLocator::ConnectServer(const std::string& nameSpace) const {
    if (nameSpace != "\\\\.\\root\\cimv2" || !machine_->wmiConnect) return nullptr;
    return std::make_unique<WmiServices>(machine_);
}

}  // namespace velmora::dx
