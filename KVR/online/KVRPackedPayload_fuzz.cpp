// Packed payloads come from the web service: unpacking must refuse anything
// malformed without reading or writing out of bounds, and what it accepts must
// have exactly the stated length followed by a zero byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KVR/online/KVRPackedPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KVRUnpackedPayload out = KVRUnpackPayload(data, size);
    if (out.data != nullptr) {
        const uint32_t stated =
            uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        if (out.length != stated || out.data[out.length] != '\0') std::abort();
    }
    std::free(out.data);
    return 0;
}
