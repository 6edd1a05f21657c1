// The checks a downloaded update file passes before it is used: its CRC-32
// (zlib's, fed block by block) and whether it is a web server's HTML page in
// place of the file, and the local extension taken from the entry's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::launcher {

class Crc32 {
public:
    void Update(const void* data, size_t size);
    uint32_t value() const { return value_; }

private:
    uint32_t value_ = 0;
};

// `head` holds the file's first bytes (at least 1,023 when the file has them).
// Rejected: fewer than 6 bytes, "<html>" in any case as the first six, or
// "<html>" / "<HTML>" before the first zero byte of the first 1,023.
bool IsHtmlPage(std::string_view head);

// The last three characters of `name` (all of it when shorter) in lower case;
// empty when any of them is not an ASCII letter or digit.
std::u16string PatchExtension(std::u16string_view name);

}  // namespace velmora::launcher
