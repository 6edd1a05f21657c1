// Datagrams arrive from other processes: the decoder must refuse anything
// malformed without reading out of bounds, and what it accepts must encode
// back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/MessageWire.h"

using namespace velmora::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto m = DecodeWindowMessage(in);
    if (m && EncodeWindowMessage(*m) != in) std::abort();
    return 0;
}
