// A 128-bit unique identifier written as text in the form
// 2351624c-5725-11dc-8314-0800200c9a66 (hex digits in either case, with or
// without surrounding braces). Identifiers compare by value; the nil identifier
// (all zero) is what a text that does not parse yields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pyx {

class UId {
public:
    UId() { bytes_.fill(0); }
    explicit UId(std::u16string_view text) { Parse(text, *this); }
    explicit UId(std::string_view text) { Parse(text, *this); }

    // True and `out` set when the text is a well-formed identifier; otherwise
    // false and `out` is nil.
    static bool Parse(std::u16string_view text, UId& out);
    static bool Parse(std::string_view text, UId& out);

    bool IsNil() const;
    // Lower-case text without braces.
    std::string ToString() const;
    std::u16string ToWString() const;

    const std::array<uint8_t, 16>& Bytes() const { return bytes_; }
    bool operator==(const UId& o) const { return bytes_ == o.bytes_; }
    bool operator!=(const UId& o) const { return !(*this == o); }
    bool operator<(const UId& o) const { return bytes_ < o.bytes_; }

private:
    std::array<uint8_t, 16> bytes_;
};

}  // namespace Pyx
