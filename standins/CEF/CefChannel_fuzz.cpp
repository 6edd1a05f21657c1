// Channel messages come from another process: decoding must refuse damage
// cleanly, and whatever it accepts must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CefChannel.h"

using namespace cefstandin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto decoded = DecodeMessage(body);
    if (decoded && EncodeMessage(*decoded).substr(4) != body) std::abort();
    return 0;
}
