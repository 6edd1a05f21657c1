// Packed payloads of the web service: a 4-byte little-endian length of the
// unpacked data (at most 0x10000000), then a zlib stream (RFC 1950) of that
// data. Bytes after the end of the stream are ignored.
//
// KVRUnpackPayload unpacks into a new malloc'd block of length + 1 bytes whose
// last byte is zero. It fails (null block) for a body shorter than the length
// field, a length above the limit, a damaged stream, and a stream that does not
// end with exactly `length` bytes: short data is never padded with zeros.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kKVRPackedPayloadMaxLength = 0x10000000u;

struct KVRUnpackedPayload {
    char* data = nullptr;  // malloc'd, data[length] == 0; null on failure
    uint32_t length = 0;
};

KVRUnpackedPayload KVRUnpackPayload(const void* body, std::size_t size);
