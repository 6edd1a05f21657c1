#include "KVR/online/KVRPackedPayload.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// The block grows with the data, so a length field alone never makes a large allocation.
constexpr std::size_t kFirstBlock = 64 * 1024;
}  // namespace

KVRUnpackedPayload KVRUnpackPayload(const void* body, std::size_t size) {
    KVRUnpackedPayload out;
    if (body == nullptr || size < 4) return out;
    const auto* bytes = static_cast<const unsigned char*>(body);
    const uint32_t length =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    if (length > kKVRPackedPayloadMaxLength) return out;
    std::size_t capacity = std::min<std::size_t>(length, std::max(kFirstBlock, size * 8));
    char* block = static_cast<char*>(std::malloc(capacity + 1));
    if (block == nullptr) return out;

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        std::free(block);
        return out;
    }
    // One spare byte of room shows a stream that holds more than it claims.
    unsigned char spare = 0;
    std::size_t consumed = 4;
    std::size_t produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (produced == capacity && capacity < length) {
            const std::size_t grown = std::min<std::size_t>(length, capacity * 2);
            char* bigger = static_cast<char*>(std::realloc(block, grown + 1));
            if (bigger == nullptr) break;
            block = bigger;
            capacity = grown;
        }
        const std::size_t inChunk = std::min<std::size_t>(size - consumed, UINT_MAX);
        stream.next_in = const_cast<unsigned char*>(bytes + consumed);
        stream.avail_in = static_cast<uInt>(inChunk);
        const bool inBlock = produced < length;
        const std::size_t room = inBlock ? std::min<std::size_t>(capacity - produced, UINT_MAX) : 1;
        stream.next_out = inBlock ? reinterpret_cast<unsigned char*>(block) + produced : &spare;
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_NO_FLUSH);
        consumed += inChunk - stream.avail_in;
        const std::size_t made = room - stream.avail_out;
        if (!inBlock && made > 0) {
            result = Z_DATA_ERROR;  // more data than the length says
            break;
        }
        produced += made;
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && consumed == size) break;  // input ran out
        if (result == Z_BUF_ERROR) result = Z_OK;                                      // output room was full: go on
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != length) {
        std::free(block);
        return out;
    }
    block[length] = '\0';
    out.data = block;
    out.length = length;
    return out;
}
