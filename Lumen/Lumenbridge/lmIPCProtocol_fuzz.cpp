// Fuzz target of the server's check of a message that the client (or anyone
// who can write the shared memory) wrote. Whatever the bytes, Decode must stay
// inside them, and what it accepts must hold together: texts end inside the
// message, points and pixels fit their counts.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Lumen/Lumenbridge/lmIPCProtocol.h"

using namespace lmif::ipc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact allocation, so that a read past the message is caught.
    std::vector<uint8_t> m(data, data + size);
    Decoded d;
    const Verdict v = Decode(m.empty() ? nullptr : m.data(), uint32_t(size), d);
    if (v != Verdict::kRun) return 0;
    const uint8_t* end = m.data() + size;
    for (const char* t : {d.text1, d.text2}) {
        if (!t) continue;
        const auto* u = reinterpret_cast<const uint8_t*>(t);
        if (u < m.data() || u >= end || !std::memchr(u, 0, size_t(end - u))) __builtin_trap();
    }
    if (d.id == kAddSurfaceLight && layout::AddSurfaceLight::kPoints + 12ull * d.points > size) __builtin_trap();
    if (d.id == kSetTexture && uint64_t(d.width) * d.height * 4 != d.pixelBytes) __builtin_trap();
    if (d.id < kMessageCount && size < kMessageSizes[d.id]) __builtin_trap();
    return 0;
}
