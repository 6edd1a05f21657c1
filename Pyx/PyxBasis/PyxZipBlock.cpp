/*
 * Builds and reads a small ZIP archive in memory. Pack deflates the data and then writes the local
 * header, the data, the central directory and the end record in that order. Unpack goes the other
 * way: it finds the end record, follows it to the central header and from there to the local
 * header and data, checking each offset before reading through it.
 */
#include "Pyx/PyxBasis/PyxZipBlock.h"

#include <cstring>
#include <zlib.h>

namespace Pyx::ZipBlock {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr uint16_t kVersion = 20;   // 2.0: deflate
constexpr uint16_t kDosDate = 0x21;  // 1980-01-01
constexpr char kName[] = "ZC";
constexpr uint16_t kNameLen = 2;

// ZIP numbers are little-endian, so the low byte goes first: kLocalSig is stored as 50 4b 03 04.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The fields that the local and the central header share, from "version needed" on.
void PutCommon(std::vector<uint8_t>& v, uint32_t crc, uint32_t packed, uint32_t size) {
    Put16(v, kVersion);  // version needed to extract
    Put16(v, 0);         // flags
    Put16(v, Z_DEFLATED);
    Put16(v, 0);  // time
    Put16(v, kDosDate);
    Put32(v, crc);
    Put32(v, packed);
    Put32(v, size);
    Put16(v, kNameLen);
    Put16(v, 0);  // extra field length
}

}  // namespace

bool Pack(const uint8_t* data, std::size_t size, std::vector<uint8_t>& archive) {
    archive.clear();
    if (size > 0xFFFFFFFFu) return false;
    z_stream zs{};
    // Negative window bits select raw deflate without the zlib header and trailer, which is what a
    // ZIP entry holds; Unpack must use the same setting.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound gives the worst-case length, so a single deflate call with Z_FINISH can
    // complete the stream.
    std::vector<uint8_t> packed(deflateBound(&zs, static_cast<uLong>(size)));
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    int rc = deflate(&zs, Z_FINISH);
    std::size_t packedLen = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return false;
    uint32_t crc = static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));

    archive.reserve(kLocalSize + kNameLen + packedLen + kCentralSize + kNameLen + kEndSize);
    Put32(archive, kLocalSig);
    PutCommon(archive, crc, static_cast<uint32_t>(packedLen), static_cast<uint32_t>(size));
    archive.insert(archive.end(), kName, kName + kNameLen);
    archive.insert(archive.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedLen));

    // With 100 packed bytes the directory starts at 30 + 2 + 100 = 132, is 46 + 2 = 48 bytes long,
    // and the archive ends at 202.
    uint32_t centralAt = static_cast<uint32_t>(archive.size());
    Put32(archive, kCentralSig);
    Put16(archive, kVersion);  // version made by (MS-DOS attributes)
    PutCommon(archive, crc, static_cast<uint32_t>(packedLen), static_cast<uint32_t>(size));
    Put16(archive, 0);  // comment length
    Put16(archive, 0);  // disk number
    Put16(archive, 0);  // internal attributes
    Put32(archive, 0);  // external attributes
    Put32(archive, 0);  // offset of the local header
    archive.insert(archive.end(), kName, kName + kNameLen);
    uint32_t centralSize = static_cast<uint32_t>(archive.size()) - centralAt;

    Put32(archive, kEndSig);
    Put16(archive, 0);  // this disk
    Put16(archive, 0);  // disk of the central directory
    Put16(archive, 1);  // entries on this disk
    Put16(archive, 1);  // entries in all
    Put32(archive, centralSize);
    Put32(archive, centralAt);
    Put16(archive, 0);  // comment length
    return true;
}

// Sizes, CRC and method are taken from the central header; the local header supplies its signature
// and the two lengths needed to find the data. The target may already have been written when a
// late check returns -1, so its content counts only on success.
int64_t Unpack(const uint8_t* archive, std::size_t size, uint8_t* out, std::size_t capacity) {
    if (!archive || size < kEndSize) return -1;
    // The end record sits at the end, followed only by its comment (at most 65535 bytes).
    std::size_t end = size - kEndSize;
    std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
    bool found = false;
    // Searches backwards from the last possible position down to and including lowest. Comparing
    // before the decrement keeps the unsigned index from wrapping when lowest is 0.
    for (std::size_t at = end + 1; at-- > lowest;) {
        // The comment length must fit in the remaining bytes, which helps to pass over signature
        // bytes that merely occur inside a comment.
        if (Get32(archive + at) == kEndSig && at + kEndSize + Get16(archive + at + 20) <= size) {
            end = at;
            found = true;
            break;
        }
    }
    if (!found) return -1;
    const uint8_t* e = archive + end;
    if (Get16(e + 10) == 0) return -1;  // no entry
    // Held in 64 bits so that the sum of two 32-bit values below cannot wrap.
    uint64_t centralSize = Get32(e + 12), centralAt = Get32(e + 16);
    // The directory must end before the end record and have room for one fixed header, so the
    // reads at c stay inside the archive.
    if (centralAt + centralSize > end || centralSize < kCentralSize) return -1;

    const uint8_t* c = archive + centralAt;
    if (Get32(c) != kCentralSig) return -1;
    uint16_t flags = Get16(c + 8), method = Get16(c + 10);
    uint32_t crc = Get32(c + 16);
    uint64_t packedLen = Get32(c + 20), plainLen = Get32(c + 24);
    uint64_t localAt = Get32(c + 42);
    if (flags & 1) return -1;  // encrypted
    if (kCentralSize + static_cast<uint64_t>(Get16(c + 28)) + Get16(c + 30) + Get16(c + 32) > centralSize) return -1;
    if (plainLen > capacity) return -1;

    if (localAt + kLocalSize > centralAt) return -1;
    const uint8_t* l = archive + localAt;
    if (Get32(l) != kLocalSig) return -1;
    // The local name and extra lengths are used here because they may differ from those in the
    // central header.
    uint64_t dataAt = localAt + kLocalSize + Get16(l + 26) + Get16(l + 28);
    // The first test must come first: it keeps the subtraction in the second from going below
    // zero.
    if (dataAt > centralAt || packedLen > centralAt - dataAt) return -1;
    const uint8_t* data = archive + dataAt;

    if (method == 0) {
        if (packedLen != plainLen) return -1;
        if (plainLen) std::memcpy(out, data, static_cast<std::size_t>(plainLen));
    } else if (method == Z_DEFLATED) {
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return -1;
        uint8_t spare = 0;  // lets inflate report an entry that would not fit an empty target
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(packedLen);
        zs.next_out = plainLen ? out : &spare;
        zs.avail_out = static_cast<uInt>(plainLen ? plainLen : 0);
        int rc = inflate(&zs, Z_FINISH);
        uint64_t produced = zs.total_out;
        inflateEnd(&zs);
        // Both tests are needed: a stream may end properly yet yield fewer bytes than the header
        // declares.
        if (rc != Z_STREAM_END || produced != plainLen) return -1;
    } else {
        return -1;
    }
    // For an empty entry crc32 gets a null pointer and returns its initial value 0, which is also
    // the CRC of no data.
    if (static_cast<uint32_t>(crc32(0L, plainLen ? out : nullptr, static_cast<uInt>(plainLen))) != crc) return -1;
    return static_cast<int64_t>(plainLen);
}

}  // namespace Pyx::ZipBlock
