#include "KVR/online/KVRPackedPayload.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

namespace {

std::string Stream(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}
std::string Length(uint32_t n) {
    return std::string{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
}

TEST(PackedPayload, UnpacksExactlyTheStatedLength) {
    const std::string data(70000, 'd');
    struct Case {
        const char* name;
        std::string body;
        bool ok;
    } cases[] = {
        {"exact", Length(70000) + Stream(data), true},
        {"bytes after the stream are ignored", Length(70000) + Stream(data) + "trailing", true},
        {"empty data", Length(0) + Stream(""), true},
        {"stream ends early (never padded)", Length(70001) + Stream(data), false},
        {"stream holds more than stated", Length(69999) + Stream(data), false},
        {"stream cut off", Length(70000) + Stream(data).substr(0, 20), false},
        {"damaged stream", Length(5) + "not zlib at all", false},
        {"no stream", Length(5), false},
        {"shorter than the length field", std::string("\x05\0", 2), false},
        {"above the limit", Length(0x10000001u) + Stream("x"), false},
        {"at the limit but short", Length(0x10000000u) + Stream("x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVRUnpackedPayload out = KVRUnpackPayload(c.body.data(), c.body.size());
        EXPECT_EQ(out.data != nullptr, c.ok);
        if (out.data != nullptr) {
            EXPECT_EQ(std::string(out.data, out.length), c.name[0] == 'e' && c.name[1] == 'm' ? "" : data);
            EXPECT_EQ(out.data[out.length], '\0');
        }
        std::free(out.data);
    }
}

}  // namespace
