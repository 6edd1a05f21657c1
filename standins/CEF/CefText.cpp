/*
 * Converts between UTF-16 code units and the byte form the script engine keeps. ToEngineText
 * encodes unit by unit without looking for pairs, and FromEngineText walks the bytes by their lead
 * byte, putting U+FFFD where a sequence does not fit. CefString's own narrow conversions go
 * through the Pyx helpers instead of these two functions.
 */
#include "CefText.h"

#include "CefBase.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace cefstandin {

std::string ToEngineText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        const unsigned c = unit;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Surrogates take this branch too: U+1F600 is the units D83D DE00 and becomes ED A0 BD
            // ED B8 80.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string FromEngineText(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    const std::size_t n = s.size();
    // The bounds test makes a sequence cut off at the end fail its branch and fall through to the
    // replacement.
    auto cont = [&](std::size_t i) { return i < n && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    auto bits = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i]) & 0x3F); };
    std::size_t i = 0;
    while (i < n) {
        const unsigned b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            i += 1;
        } else if (b >= 0xC2 && b < 0xE0 && cont(i + 1)) {
            // Lead bytes C0 and C1 are kept out, as they could encode only values below 0x80.
            out += static_cast<char16_t>(((b & 0x1F) << 6) | bits(i + 1));
            i += 2;
        } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
            const unsigned c = ((b & 0x0F) << 12) | (bits(i + 1) << 6) | bits(i + 2);
            if (c < 0x800) {  // overlong
                out += u'\uFFFD';
                // Steps over the lead byte alone, so E0 80 80 gives three U+FFFD.
                i += 1;
                continue;
            }
            out += static_cast<char16_t>(c);  // surrogates included: that is the engine's form
            i += 3;
        } else if (b >= 0xF0 && b < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const unsigned c = ((b & 0x07) << 18) | (bits(i + 1) << 12) | (bits(i + 2) << 6) | bits(i + 3);
            if (c < 0x10000 || c > 0x10FFFF) {
                out += u'\uFFFD';
                i += 1;
                continue;
            }
            // For U+1F600 the remainder is F600: its upper bits 3D give D83D, its lower ten bits
            // 200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            i += 4;
        } else {
            out += u'\uFFFD';
            i += 1;
        }
    }
    return out;
}

}  // namespace cefstandin

CefString::CefString(std::string_view utf8) : text_(Pyx::Utf8ToUtf16(utf8)) {}

std::string CefString::ToString() const { return Pyx::Utf16ToUtf8(text_); }
