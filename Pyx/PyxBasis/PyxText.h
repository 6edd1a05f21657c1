// Text foundation shared by every unit: UTF-16 wide text (char16_t, as on the
// original platform), conversion to and from UTF-8 (the "8-bit system code page"
// here), and locale-independent number parsing.
//
// Conversions never cut text short: invalid input becomes U+FFFD, one per bad
// sequence. Number parsing follows the C runtime's wcstol/strtol/wcstod rules on
// a 32-bit `long` platform: leading blanks are skipped, out-of-range integers
// clamp to INT32_MIN/INT32_MAX, and the decimal point is always '.'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pyx {

using WChar = char16_t;

// Length of a zero-terminated wide text (0 for null).
std::size_t WLen(const char16_t* text);

// UTF-8 -> UTF-16. Invalid bytes, overlong forms, surrogates and code points
// above U+10FFFF each become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Short names for the two conversions, used wherever text crosses between the engine's
// UTF-16 and the 8-bit text of files, the OS and the network.
inline std::u16string W(std::string_view utf8) { return Utf8ToUtf16(utf8); }
inline std::string N(std::u16string_view utf16) { return Utf16ToUtf8(utf16); }

// strtol / wcstol with 32-bit clamping. base 0 accepts 0x/0X hex and leading-0
// octal as the C runtime does. *end (when not null) points after the digits
// used, or at the start when there were none.
int32_t StrToL(const char* text, const char** end, int base);
int32_t WcsToL(const char16_t* text, const char16_t** end, int base);
uint32_t WcsToUL(const char16_t* text, const char16_t** end, int base);
int64_t WcsToI64(const char16_t* text, const char16_t** end, int base);
// atoi / _wtoi: base 10, clamped.
inline int32_t WToI(const char16_t* text) { return WcsToL(text, nullptr, 10); }
inline int32_t AToI(const char* text) { return StrToL(text, nullptr, 10); }

// strtod / wcstod with '.' as the decimal point whatever the process locale.
// Accepts "inf", "infinity", "nan" in any case, and the C runtime's hex floats.
double StrToD(const char* text, const char** end);
double WcsToD(const char16_t* text, const char16_t** end);
inline double WToF(const char16_t* text) { return WcsToD(text, nullptr); }

// ASCII case: A-Z become a-z (AsciiUpper: a-z become A-Z), every other character (UTF-8
// bytes and UTF-16 units above 0x7F included) stays, whatever the process locale.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
constexpr char32_t AsciiLower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }
std::string AsciiLower(std::string_view text);
std::u16string AsciiLower(std::u16string_view text);

// Case-insensitive comparison of ASCII letters (other characters compare by value).
int WCompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
bool EqualNoCase(std::string_view a, std::string_view b);

// The boolean reading of configuration and XML setting texts: true exactly for "1" and
// "true" in any case.
bool IsTrueText(std::u16string_view text);

}  // namespace Pyx
