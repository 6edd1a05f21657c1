// The Direct3D side of the graphics probe: the body of the test
// "DirectX : Version" and the capability checks the later tests ask.
//
// Test decides the DirectX version, loads "d3d9", creates the interface, reads
// adapter 0's identifier (then the adapter memory through the management
// service) and its device capabilities, and checks that "d3dx9_31" is recent
// enough. Once the capabilities are read the probe is initialised, even when
// the D3DX check then gives a warning, so the later tests and the report can
// use it; Release lets everything go. Every text taken from the driver is
// bounded and cleaned before it is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "compattest/DiagTypes.h"
#include "compattest/HardwareRecord.h"
#include "compattest/TestText.h"
#include "standins/DirectX/Direct3D9.h"

namespace velmora::compat {

class Direct3DProbe {
public:
    TestResult Test(const std::shared_ptr<const dx::DxMachine>& machine, HardwareRecord& record, TestText& summary,
                    TestText& detail);
    void Release();
    bool Initialised() const { return initialised_; }

    std::string CardName() const { return identifier_.description; }
    // The display driver file's modification time (seconds since 1970) and,
    // appended to `text`, its file version, description and product version.
    bool DriverFileInfo(int64_t& time, std::string& text) const;
    int StencilBits() const;
    int TextureUnits() const { return static_cast<int>(caps_.MaxSimultaneousTextures); }
    bool HasCombiners() const { return (caps_.TextureOpCaps & 0xF8CEu) == 0xF8CEu; }
    bool HasDXT() const;
    bool VertexShaderVersion(int& major, int& minor) const;
    bool PixelShaderVersion(int& major, int& minor) const;
    bool HasDot3() const { return (caps_.TextureOpCaps & 0x800000u) != 0; }
    bool HasSphereMap() const { return (caps_.VertexProcessingCaps & 0x100u) != 0; }
    bool HasCubeMap() const { return (caps_.TextureCaps & 0x800u) != 0; }
    bool HasHardwareTnL() const { return (caps_.DevCaps & 0x10000u) != 0; }
    // AGP memory through DirectDraw, and the diagnostic service's AGP text into `text`.
    bool AGPMemory(uint32_t& total, uint32_t& free, std::string& text) const;
    // Display memory in MB from the diagnostic service.
    bool DisplayMemory(int32_t& megabytes) const;

    // What the capabilities dump reads.
    const dx::Caps& Caps() const { return caps_; }
    const dx::Direct3D9* Interface() const { return d3d_.get(); }

private:
    bool initialised_ = false;
    std::unique_ptr<dx::Direct3D9> d3d_;
    std::unique_ptr<dx::Module> library_;
    std::shared_ptr<const dx::DxMachine> machine_;
    dx::AdapterIdentifier identifier_;
    dx::Caps caps_;
};

}  // namespace velmora::compat
