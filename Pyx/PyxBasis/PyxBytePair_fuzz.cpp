// Fuzz target of the byte-pair coder. Every input is unpacked as a stream into
// a block-sized buffer (corrupt streams must come back as errors, never touch
// memory outside the buffer), and is packed and unpacked again, which must give
// the input back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxBytePair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<std::uint8_t> out(Pyx::BPE::kMaxBlock);
    auto r = Pyx::BPE::Unpack(out.data(), out.size(), data, size);
    if (r.ok() && r.length > out.size()) std::abort();

    std::size_t n = size < Pyx::BPE::kMaxBlock ? size : Pyx::BPE::kMaxBlock;
    std::vector<std::uint8_t> packed(n);
    std::size_t m = Pyx::BPE::Pack(packed.data(), data, n);
    if (m > n) std::abort();
    if (m == n) {
        if (n && std::memcmp(packed.data(), data, n) != 0) std::abort();
        return 0;
    }
    std::vector<std::uint8_t> back(n);
    r = Pyx::BPE::Unpack(back.data(), back.size(), packed.data(), m);
    if (!r.ok() || r.length != n || std::memcmp(back.data(), data, n) != 0) std::abort();
    return 0;
}
