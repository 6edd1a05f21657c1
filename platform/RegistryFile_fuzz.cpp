// Registry files are read from disk, where anything may have been left: the
// decoder must refuse garbage cleanly, and what it accepts must survive a
// round trip through the encoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RegistryFile.h"

using namespace velmora::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto decoded = DecodeRegistry(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!decoded) return 0;
    std::string encoded = EncodeRegistry(*decoded);
    auto again = DecodeRegistry(encoded);
    if (!again || EncodeRegistry(*again) != encoded) std::abort();
    return 0;
}

std::vector<std::string> VelmoraFuzzSeeds() {
    return {
        "VelmoraRegistry 1\nK\tSoftware\\Velmora\\Velmora\nD\tKVRLanguage\t00000009\nS\tOpenFile\tC:\\a b%25\n",
        "VelmoraRegistry 1\nK\t\nS\t\t\nK\tA\\B\nS\tx\t%09%0A\n",
    };
}
