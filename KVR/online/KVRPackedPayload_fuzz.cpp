// Packed payloads come from the web service: unpacking must refuse anything
// malformed without reading or writing out of bounds, and what it accepts must
// have exactly the stated length followed by a zero byte.
#include <zlib.h>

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

std::vector<std::string> VelmoraFuzzSeeds() {
    std::vector<std::string> seeds;
    for (const std::string& text : {std::string("asset record"), std::string(3000, 'x'), std::string()}) {
        uLongf size = compressBound(static_cast<uLong>(text.size()));
        std::string packed(4 + size, '\0');
        compress(reinterpret_cast<Bytef*>(packed.data() + 4), &size, reinterpret_cast<const Bytef*>(text.data()),
                 static_cast<uLong>(text.size()));
        packed.resize(4 + size);
        const uint32_t n = static_cast<uint32_t>(text.size());
        for (int i = 0; i < 4; ++i) packed[i] = static_cast<char>(n >> (8 * i));
        seeds.push_back(packed);
    }
    return seeds;
}
