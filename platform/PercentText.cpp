/*
 * Converts between raw bytes and hexadecimal text, both as percent escapes and as fixed
 * eight-digit numbers. The caller's byte test decides what stays plain, and encoder and decoder
 * must be given the same test. It has to reject '%', or an encoded text could not be told from an
 * escape.
 */
#include "platform/PercentText.h"

namespace velmora::platform {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string Hex8(uint32_t value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out(8, '0');
    // Fills from the right, four bits at a time: 0x1A writes 'A', then '1', and gives "0000001A".
    for (int i = 7; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHex[value & 15];
    return out;
}

std::optional<uint32_t> ParseHex32(std::string_view digits) {
    if (digits.size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        // Eight digits of four bits fill the value exactly, so no shift loses a set bit.
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

bool PrintableByte(unsigned char c) { return c >= 0x20 && c != 0x7F && c != '%'; }

bool FileNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string PercentEncode(std::string_view bytes, PlainByte plain) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    // The unsigned type keeps both table indexes within 0 to 15 for bytes from 0x80 up; 0xC3
    // becomes "%C3".
    for (unsigned char c : bytes) {
        if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view text, PlainByte plain) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must exist: "%5" has size 2, and 0 + 2 >= 2 refuses it, while "%5C"
            // passes.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (!plain(c)) {
            return std::nullopt;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace velmora::platform
