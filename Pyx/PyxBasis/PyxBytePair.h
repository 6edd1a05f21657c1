// Byte-pair block coder: the packing used by the blocks of "CFIL" block files.
//
// A block (up to 32767 bytes) is cut into sub-blocks of at most 2048 bytes; a
// sub-block also ends right after its 210th distinct byte value. Within a
// sub-block the most frequent pair of adjacent bytes (at least 3 occurrences) is
// replaced, again and again, by a byte value that does not occur there, taken
// from 254 downwards. The stream is the sub-blocks back to back, each written as:
//   1. the pair table, as runs over the codes 0..255 in order until all 256 are
//      covered: a byte 128..255 says the next (byte - 127) codes are literals;
//      a byte n of 0..127 describes the next n + 1 codes one each by its left
//      byte, followed by its right byte only when the left byte differs from the
//      code (a code whose left byte is itself is a literal);
//   2. the packed size, 2 bytes, high byte first;
//   3. the packed bytes.
//
// Pack never fails: when the stream would not be shorter than the input, the
// input is copied to the output unchanged and its own length is returned, which
// tells the caller to store the block raw. Pack stops replacing pairs in a
// sub-block before its pair-count table could fill, so it always terminates.
// It logs each sub-block's table runs on the channel "BPE" at level 3.
//
// Unpack takes outside data: it checks every bound and reports a corrupt stream
// (cut short, a table run past code 255, a code whose expansion contains
// itself, more output than the caller's buffer holds) as an error value. It
// needs no heap memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pyx::BPE {

// Largest block a block file hands to the coder.
inline constexpr std::size_t kMaxBlock = 32767;

// Packs `length` bytes of `input` into `output`, which has room for `length`
// bytes and must not overlap the input. Returns the stream length, which is
// below `length`, or `length` itself when the input was copied raw.
std::size_t Pack(std::uint8_t* output, const std::uint8_t* input, std::size_t length);

enum class Status : std::uint8_t {
    Ok = 0,
    Truncated,   // the stream ends inside a table, a size field or packed data
    BadTable,    // a table run passes code 255
    CodeCycle,   // a pair code's expansion contains the code itself
    OutputFull,  // the unpacked data would not fit the output buffer
};

struct UnpackResult {
    std::size_t length = 0;  // bytes written to the output (valid when ok())
    Status status = Status::Ok;
    bool ok() const { return status == Status::Ok; }
};

// Unpacks the stream of `length` bytes into `output`, which holds `capacity`
// bytes. Any byte of the output up to `capacity` may be written, also on error.
UnpackResult Unpack(std::uint8_t* output, std::size_t capacity, const std::uint8_t* stream,
                    std::size_t length);

// A short English text for a status ("truncated stream", ...).
const char* StatusText(Status status);

}  // namespace Pyx::BPE
