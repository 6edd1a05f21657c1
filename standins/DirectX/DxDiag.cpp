/*
 * Presents the machine's flat map of dotted container paths as a tree of DxDiag containers. A
 * provider must be created and then initialised before it hands out the root, whose path is empty;
 * each child extends the path by one name, and GetProp looks up the full path.
 */
#include "standins/DirectX/DxDiag.h"

namespace velmora::dx {

std::unique_ptr<DxDiagContainer> DxDiagContainer::GetChildContainer(const std::string& name) const {
    std::string child = path_.empty() ? name : path_ + "." + name;
    // A container exists when a property lies in it or below it.
    for (const auto& [path, properties] : machine_->dxdiag)
        if (path == child || path.rfind(child + ".", 0) == 0) return std::make_unique<DxDiagContainer>(machine_, child);
    return nullptr;
}

HRESULT DxDiagContainer::GetProp(const std::string& name, DxProperty& out) const {
    // A container that exists only as a parent has no entry of its own, so its properties all fail
    // here.
    auto container = machine_->dxdiag.find(path_);
    if (container == machine_->dxdiag.end()) return E_FAIL;
    auto property = container->second.find(name);
    if (property == container->second.end()) return E_FAIL;
    out = property->second;
    return S_OK;
}

std::unique_ptr<DxDiagProvider> DxDiagProvider::Create(std::shared_ptr<const DxMachine> machine) {
    if (!machine || !machine->dxdiagAvailable) return nullptr;
    return std::unique_ptr<DxDiagProvider>(new DxDiagProvider(std::move(machine)));
}

HRESULT DxDiagProvider::Initialize(uint32_t size, uint32_t headerVersion, bool) {
    if (size != 16 || headerVersion != 111 || !machine_->dxdiagInit) return E_FAIL;
    // Set only on success and never cleared, so a later failed call does not revoke access to the
    // root.
    initialised_ = true;
    return S_OK;
}

std::unique_ptr<DxDiagContainer> DxDiagProvider::GetRootContainer() const {
    if (!initialised_) return nullptr;
    return std::make_unique<DxDiagContainer>(machine_, "");
}

}  // namespace velmora::dx
