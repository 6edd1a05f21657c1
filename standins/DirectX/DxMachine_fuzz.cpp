// Fixture machine files are outside data: any text parses into some machine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "standins/DirectX/Direct3D9.h"
#include "standins/DirectX/DxMachine.h"

// Treats the bytes as a machine text and, if that machine can load d3d9 and create the interface,
// walks the modes of adapter 0 in format 22, X8R8G8B8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto machine = std::make_shared<const velmora::dx::DxMachine>(velmora::dx::DxMachine::Parse(text, "/f"));
    if (auto d3d9 = velmora::dx::Module::Load(machine, "d3d9"))
        if (auto d3d = velmora::dx::Direct3DCreate9(*d3d9, velmora::dx::D3D_SDK_VERSION)) {
            velmora::dx::DisplayMode mode;
            // The cap of 64 bounds the work per input, however many modes the text lists.
            for (uint32_t i = 0; i < d3d->GetAdapterModeCount(0, 22) && i < 64; ++i) d3d->EnumAdapterModes(0, 22, i, mode);
        }
    return 0;
}
