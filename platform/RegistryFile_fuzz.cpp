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
