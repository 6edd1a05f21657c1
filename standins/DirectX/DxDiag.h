// DxDiag stand-in over a DxMachine: a provider (absent on a machine without
// the service), its initialisation and named child containers
// ("DxDiag_SystemInfo", "DxDiag_DisplayDevices" then "0", ...) whose
// properties carry a variant type.
#pragma once

#include <memory>
#include <string>

#include "standins/DirectX/DxMachine.h"

namespace velmora::dx {

class DxDiagContainer {
public:
    DxDiagContainer(std::shared_ptr<const DxMachine> machine, std::string path)
        : machine_(std::move(machine)), path_(std::move(path)) {}
    // The child container; null when the machine has none of that name.
    std::unique_ptr<DxDiagContainer> GetChildContainer(const std::string& name) const;
    // S_OK and the property; E_FAIL when it is absent.
    HRESULT GetProp(const std::string& name, DxProperty& out) const;

private:
    std::shared_ptr<const DxMachine> machine_;
    std::string path_;
};

class DxDiagProvider {
public:
    // Null when the machine has no diagnostic service.
    static std::unique_ptr<DxDiagProvider> Create(std::shared_ptr<const DxMachine> machine);
    // Parameters as the service takes them: structure size 16, header version 111.
    HRESULT Initialize(uint32_t size, uint32_t headerVersion, bool allowWhqlChecks);
    // Null before a successful Initialize.
    std::unique_ptr<DxDiagContainer> GetRootContainer() const;

private:
    explicit DxDiagProvider(std::shared_ptr<const DxMachine> machine) : machine_(std::move(machine)) {}
    std::shared_ptr<const DxMachine> machine_;
    bool initialised_ = false;
};

}  // namespace velmora::dx
