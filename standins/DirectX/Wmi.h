// WMI stand-in over a DxMachine: a locator that connects to "\\.\root\cimv2"
// and enumerates "Win32_VideoController" objects with their "PNPDeviceID" and
// "AdapterRAM" properties, fetched in batches as the service hands them out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standins/DirectX/DxMachine.h"

namespace velmora::dx {

class WmiObject {
public:
    explicit WmiObject(DxVideoController controller) : controller_(std::move(controller)) {}
    // S_OK and the value (a text for "PNPDeviceID", a 32-bit number for "AdapterRAM").
    HRESULT Get(const std::string& name, DxProperty& out) const;

private:
    DxVideoController controller_;
};

class WmiEnumerator {
public:
    explicit WmiEnumerator(std::vector<DxVideoController> objects) : objects_(std::move(objects)) {}
    void Reset() { next_ = 0; }
    // Up to `count` objects (waiting at most `timeoutMs`); fewer at the end.
    std::vector<WmiObject> Next(uint32_t timeoutMs, uint32_t count);

private:
    std::vector<DxVideoController> objects_;
    std::size_t next_ = 0;
};

class WmiServices {
public:
    explicit WmiServices(std::shared_ptr<const DxMachine> machine) : machine_(std::move(machine)) {}
    // Every instance of `className`; null for a class the machine does not know.
    std::unique_ptr<WmiEnumerator> CreateInstanceEnum(const std::string& className, uint32_t flags) const;

private:
    std::shared_ptr<const DxMachine> machine_;
};

class WmiLocator {
public:
    // Null when the machine has no management service.
    static std::unique_ptr<WmiLocator> Create(std::shared_ptr<const DxMachine> machine);
    // Null for another namespace or when the machine refuses the connection.
    std::unique_ptr<WmiServices> ConnectServer(const std::string& nameSpace) const;

private:
    explicit WmiLocator(std::shared_ptr<const DxMachine> machine) : machine_(std::move(machine)) {}
    std::shared_ptr<const DxMachine> machine_;
};

}  // namespace velmora::dx
