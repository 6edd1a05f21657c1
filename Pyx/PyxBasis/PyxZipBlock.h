// The packed form of one "ZFIL" block: a ZIP archive (PKZIP format) that holds a single
// entry named "ZC" whose content is the block's data, deflated. Any standard ZIP reader
// extracts it. The archive is deterministic (fixed time stamp 1980-01-01 00:00).
//
// Unpack reads the first entry of an archive and checks every bound on the way: the
// end-of-central-directory record, the central and local headers, the sizes, the method
// (stored or deflated), the CRC and the room in the target. Anything else is corrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Pyx::ZipBlock {

// Builds the archive for `size` bytes of `data` into `archive`. False when zlib fails.
bool Pack(const uint8_t* data, std::size_t size, std::vector<uint8_t>& archive);

// Extracts the first entry into `out` (room for `capacity` bytes). Returns the entry's
// length, or -1 when the bytes are not a valid archive or the entry does not fit.
int64_t Unpack(const uint8_t* archive, std::size_t size, uint8_t* out, std::size_t capacity);

}  // namespace Pyx::ZipBlock
