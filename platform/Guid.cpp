/*
 * Makes version 4 GUIDs from 16 random bytes and writes them as lowercase hexadecimal text.
 * NewGuid draws the bytes itself and has a fallback generator, while CreateGuid takes them from
 * the caller's source and reports its failure; both finish in FromBytes.
 */
#include "platform/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace velmora::platform {

namespace {

// Version 4 (random) and variant 10xx set on 16 random bytes.
Guid FromBytes(const uint8_t* bytes) {
    Guid g;
    std::memcpy(&g.data1, bytes, 4);
    std::memcpy(&g.data2, bytes + 4, 2);
    std::memcpy(&g.data3, bytes + 6, 2);
    std::memcpy(g.data4, bytes + 8, 8);
    // The top four bits become 4, the version: 0xABCD turns into 0x4BCD. Below, the top two bits
    // become 10, so 0xFF turns into 0xBF.
    g.data3 = static_cast<uint16_t>((g.data3 & 0x0FFF) | 0x4000);
    g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
    return g;
}

}  // namespace

Guid NewGuid() {
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            std::random_device rd;  // no getrandom: the library's source
            // Bytes already received are kept; only the rest is filled.
            for (size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(rd());
            got = sizeof bytes;
        }
    }
    return FromBytes(bytes);
}

bool SystemRandom(uint8_t* bytes, std::size_t size) {
    std::size_t got = 0;
    // The cap ends the loop even if every call is interrupted. On false the buffer may be partly
    // filled.
    for (int attempts = 0; got < size && attempts < 64; ++attempts) {
        ssize_t n = ::getrandom(bytes + got, size - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return got == size;
}

Result<Guid> CreateGuid(RandomSource source) {
    uint8_t bytes[16] = {};
    if (!source || !source(bytes, sizeof bytes)) return Status::Error(EIO, "no random bytes for a GUID");
    return FromBytes(bytes);
}

std::string GuidText(const Guid& g) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    auto put = [&](uint64_t value, int digits) {
        // Goes from the highest digit down, which keeps leading zeros: 0x0A with two digits gives
        // "0a".
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
    };
    put(g.data1, 8);
    out += '-';
    put(g.data2, 4);
    out += '-';
    put(g.data3, 4);
    out += '-';
    put(g.data4[0], 2);
    put(g.data4[1], 2);
    out += '-';
    for (int i = 2; i < 8; ++i) put(g.data4[i], 2);
    return out;
}

std::u16string GuidWideText(const Guid& guid) {
    std::string text = GuidText(guid);
    return std::u16string(text.begin(), text.end());  // ASCII only
}

}  // namespace velmora::platform
