/*
 * Converts identifiers between their 16 bytes and the 36-character text. Both Parse overloads go
 * through one template, which decodes into a local array and copies it to the target after the
 * last character has passed, so a failed parse leaves the target nil. ToString writes the bytes in
 * the order they were read, and ToWString widens that ASCII text.
 */
#include "Pyx/PyxBasis/PyxUId.h"

namespace Pyx {

namespace {

int HexValue(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <typename View>
bool ParseText(View text, std::array<uint8_t, 16>& bytes) {
    bytes.fill(0);
    // Braces count only as a pair around exactly 36 characters; a single brace fails the length
    // test below.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return false;
    std::array<uint8_t, 16> b{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
            continue;
        }
        int hi = HexValue(c);
        // Advances i to the second digit of the pair, so "23" becomes 2 * 16 + 3 = 0x23.
        int lo = ++i < 36 ? HexValue(static_cast<char32_t>(text[i])) : -1;
        if (hi < 0 || lo < 0 || i == 8 || i == 13 || i == 18 || i == 23)
            return false;
        b[n++] = static_cast<uint8_t>(hi * 16 + lo);
    }
    bytes = b;
    return n == 16;
}

}  // namespace

bool UId::Parse(std::u16string_view text, UId& out) { return ParseText(text, out.bytes_); }
bool UId::Parse(std::string_view text, UId& out) { return ParseText(text, out.bytes_); }

bool UId::IsNil() const {
    for (uint8_t b : bytes_)
        if (b)
            return false;
    return true;
}

std::string UId::ToString() const {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s.push_back('-');
        s.push_back(digits[bytes_[i] >> 4]);
        s.push_back(digits[bytes_[i] & 15]);
    }
    return s;
}

std::u16string UId::ToWString() const {
    std::string s = ToString();
    return std::u16string(s.begin(), s.end());
}

}  // namespace Pyx
