// Test support for message layouts (included by tests only): a field as its
// offset and the 32-bit word expected there, checked little-endian.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Lumen/Lumenbridge/lmIPCProtocol.h"

namespace lmtest {

inline uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

struct Field {
    uint32_t offset;
    uint32_t word;
};

// Each field holds its word, low byte first; the reserved header word stays 0.
inline void ExpectFields(const uint8_t* m, uint32_t size, const std::vector<Field>& fields) {
    for (const Field& f : fields) {
        ASSERT_LE(f.offset + 4, size);
        EXPECT_EQ(lmif::ipc::GetU32(m, f.offset), f.word) << "offset " << f.offset;
        EXPECT_EQ(m[f.offset], uint8_t(f.word)) << "low byte first at " << f.offset;
    }
    EXPECT_EQ(lmif::ipc::GetU32(m, 4), 0u) << "reserved word";
}

}  // namespace lmtest
