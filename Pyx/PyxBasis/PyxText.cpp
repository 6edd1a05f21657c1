/*
 * Converts text between UTF-8 and UTF-16, parses numbers from zero-terminated text, and lowers or
 * compares ASCII letters. The integer parsers share one scanner that yields a sign, an unsigned
 * magnitude and an overflow flag, which each caller clamps to its own result type. The wide
 * floating parser narrows its input and hands it to the 8-bit one, which runs strtod under the "C"
 * locale.
 */
#include "Pyx/PyxBasis/PyxText.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace Pyx {

std::size_t WLen(const char16_t* text) {
    if (!text) return 0;
    const char16_t* p = text;
    while (*p) ++p;
    return static_cast<std::size_t>(p - text);
}

std::u16string Utf8ToUtf16(std::string_view in) {
    std::u16string out;
    // Enough for the whole result: a byte yields at most one unit, since even a four-byte sequence
    // becomes only two.
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {  // a run of ASCII at once
            std::size_t j = i + 1;
            while (j < n && s[j] < 0x80) ++j;
            out.append(s + i, s + j);
            i = j;
            continue;
        }
        int extra;
        uint32_t cp, min;
        // Leads 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and up would pass
        // U+10FFFF. They and stray continuation bytes reach the last branch, which replaces one
        // byte and moves on.
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; min = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; min = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; min = 0x10000; }
        else { out.push_back(0xFFFD); ++i; continue; }
        std::size_t j = 1;
        bool bad = false;
        for (; j <= static_cast<std::size_t>(extra); ++j) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80) { bad = true; break; }
            if (j == 1) {  // the second byte's range rules out overlongs, surrogates and > U+10FFFF
                unsigned char b = s[i + 1];
                if ((c == 0xE0 && b < 0xA0) || (c == 0xED && b > 0x9F) || (c == 0xF0 && b < 0x90) ||
                    (c == 0xF4 && b > 0x8F)) { bad = true; break; }
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        if (bad) {  // consume the lead and the valid continuation bytes seen so far
            out.push_back(0xFFFD);
            // j counts the lead plus the continuation bytes accepted. E2 82 'x' fails at j = 2,
            // giving one U+FFFD before 'x' is read afresh; E0 80 80 fails at j = 1, so each 80 is
            // then replaced separately.
            i += j;
            continue;
        }
        i += j;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
        } else if (cp >= 0x10000) {
            // U+1F3E0 leaves 0xF3E0: the top ten bits, 0x3C, give D83C and the low ten, 0x3E0,
            // give DFE0.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    // Only a starting size, as one unit can need three bytes.
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        // A high surrogate without a low one after it falls to the next branch, and the unit that
        // follows is still read on its own.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

bool IsSpace(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 99 exceeds the largest base, 36, so the caller's d >= base test also stops at the terminator and
// at punctuation.
int DigitValue(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
    return 99;
}

// Shared integer scanner: returns the magnitude (saturated at UINT64_MAX) and sign.
template <typename C>
bool ScanInteger(const C* text, const C** end, int base, bool& negative, uint64_t& magnitude, bool& overflow) {
    negative = false;
    magnitude = 0;
    overflow = false;
    // Set before anything is skipped, so a failed scan reports the very start even when blanks or
    // a sign came first.
    if (end) *end = text;
    if (!text || base < 0 || base == 1 || base > 36) return false;
    const C* p = text;
    while (IsSpace(static_cast<uint32_t>(*p))) ++p;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // The prefix counts only with a hex digit behind it. "0x" in base 16 therefore parses as the
    // single digit 0, leaving the end at the 'x'. The && order keeps the look-ahead from passing
    // the terminator.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(static_cast<uint32_t>(p[2])) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = (p[0] == '0') ? 8 : 10;
    }
    const C* digits = p;
    for (;; ++p) {
        int d = DigitValue(static_cast<uint32_t>(*p));
        if (d >= base) break;
        // Dividing first tests for overflow without causing it. The loop goes on after an overflow
        // so that the end still lands behind the last digit; callers must test the flag before
        // using the magnitude.
        if (magnitude > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) overflow = true;
        else magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (p == digits) return false;
    if (end) *end = p;
    return true;
}

template <typename C>
int32_t ToL(const C* text, const C** end, int base) {
    bool neg, ovf;
    uint64_t mag;
    if (!ScanInteger(text, end, base, neg, mag, ovf)) return 0;
    if (neg) {
        // 2147483648 is allowed here because it is the magnitude of INT32_MIN; the negation below
        // is done in 64 bits, where it fits.
        if (ovf || mag > static_cast<uint64_t>(INT32_MAX) + 1) return INT32_MIN;
        return static_cast<int32_t>(-static_cast<int64_t>(mag));
    }
    if (ovf || mag > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(mag);
}

locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

int32_t StrToL(const char* text, const char** end, int base) { return ToL(text, end, base); }
int32_t WcsToL(const char16_t* text, const char16_t** end, int base) { return ToL(text, end, base); }

uint32_t WcsToUL(const char16_t* text, const char16_t** end, int base) {
    bool neg, ovf;
    uint64_t mag;
    if (!ScanInteger(text, end, base, neg, mag, ovf)) return 0;
    // The clamp precedes the sign: "-1" wraps to 4294967295, while "-4294967296" is clamped to
    // that same value instead of wrapping to 0.
    if (ovf || mag > UINT32_MAX) return UINT32_MAX;
    uint32_t v = static_cast<uint32_t>(mag);
    return neg ? static_cast<uint32_t>(0u - v) : v;
}

int64_t WcsToI64(const char16_t* text, const char16_t** end, int base) {
    bool neg, ovf;
    uint64_t mag;
    if (!ScanInteger(text, end, base, neg, mag, ovf)) return 0;
    if (neg) {
        if (ovf || mag > static_cast<uint64_t>(INT64_MAX) + 1) return INT64_MIN;
        // Negating while still unsigned lets a magnitude of 2^63 become INT64_MIN without signed
        // overflow.
        return static_cast<int64_t>(0 - mag);
    }
    if (ovf || mag > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(mag);
}

double StrToD(const char* text, const char** end) {
    if (end) *end = text;
    if (!text) return 0.0;
    char* e = nullptr;
    // uselocale affects only the calling thread, so other threads keep their locale; this thread's
    // must be put back before returning.
    locale_t old = uselocale(CLocale());
    double v = strtod(text, &e);
    uselocale(old);
    if (end) *end = e;
    return v;
}

double WcsToD(const char16_t* text, const char16_t** end) {
    if (end) *end = text;
    if (!text) return 0.0;
    // Only ASCII can be part of a number: narrow the plausible prefix, parse it,
    // and map the end back (every character is one byte in the prefix).
    std::string narrow;
    const char16_t* p = text;
    while (*p && *p < 0x80) narrow.push_back(static_cast<char>(*p++));
    const char* e = nullptr;
    double v = StrToD(narrow.c_str(), &e);
    // e points into the local string, so only its offset can be carried over: "1.5e3rest" stops at
    // offset 5 in both texts.
    if (end) *end = text + (e - narrow.c_str());
    return v;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

std::u16string AsciiLower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = AsciiLower(c);
    return out;
}

// Letters are compared in lower case, so '_' (0x5F) sorts before 'B', which counts as 0x62. When
// one text is a prefix of the other, the shorter sorts first.
int WCompareNoCase(std::u16string_view a, std::u16string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = AsciiLower(a[i]), y = AsciiLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return WCompareNoCase(a, b) == 0; }

bool IsTrueText(std::u16string_view text) { return text == u"1" || EqualNoCase(text, u"true"); }

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Besides saving work, equal sizes keep b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace Pyx
