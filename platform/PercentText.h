// Percent escapes for texts kept in line-based files and file names.
//
// PercentEncode writes every byte for which `plain` is false as %XX (upper-case
// hexadecimal); PercentDecode undoes it and refuses (nullopt) a cut or
// malformed escape and any raw byte that should have been escaped, so a
// decoder built on it never takes damaged text for good.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

using PlainByte = bool (*)(unsigned char);

std::string PercentEncode(std::string_view bytes, PlainByte plain);
std::optional<std::string> PercentDecode(std::string_view text, PlainByte plain);

// Fixed-width hexadecimal fields: Hex8 writes 8 upper-case digits; ParseHex32
// takes exactly 8 digits of either case.
std::string Hex8(uint32_t value);
std::optional<uint32_t> ParseHex32(std::string_view digits);

// Printable text: everything but control bytes, DEL and '%' stays as it is.
bool PrintableByte(unsigned char c);
// File-name safe: only A-Z a-z 0-9 . _ - stay as they are.
bool FileNameByte(unsigned char c);

}  // namespace velmora::platform
