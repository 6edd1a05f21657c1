// The one printf-style formatter of the code base, with the Windows rules, so
// that the system's format texts stand as written:
//
//   wide formats (FormatW):  %s %ls %ws = wide text, %hs %S = 8-bit text,
//                            %c %lc = wide char, %hc %C = 8-bit char
//   8-bit formats (FormatA): %s %hs = 8-bit text, %ls %ws %S = wide text,
//                            %c %hc = 8-bit char, %lc %C = wide char
//   both: %d %i %u %o %x %X with flags (- + space # 0), width, precision and
//         '*'; size prefixes h, hh, l (32-bit, as on Windows), ll, I64, I32, I,
//         z, j, t; %f %F %e %E %g %G %a %A (locale-independent, exponent with at
//         least three digits as the platform's runtime prints it); %p (8 upper-
//         case hex digits per 32 bits of pointer); %n is refused; %% a percent.
//
// Where the Windows runtime differs from the C standard, it is followed:
//   - floats round on their exact binary value, an exact half away from zero
//     (%.2f of 0.125 is "0.13"); %a writes 13 hex digits unless told otherwise;
//   - infinity and NaN are the digit texts 1#INF, 1#QNAN (a positive NaN; a
//     signalling one is quieted first) and 1#IND (any negative NaN), padded with zeros or cut and
//     rounded to the precision like digits: %f of infinity is "1.#INF00",
//     %.2f "1.#J", %e "1.#INF00e+000";
//   - the '0' flag pads every conversion with zeros, texts and integers with
//     a precision included (%010s, %08.3d);
//   - a format field that ends in a character that is no conversion writes
//     nothing and the character is read again as text ("%y" writes "y", "%5%"
//     and "%ll" nothing); one cut off by the end of the format is dropped.
//
// 8-bit text is UTF-8 and is converted to UTF-16 for wide output (and back).
// A null text argument prints "(null)".
//
// The buffer forms return the number of characters written without the
// terminator, or -1 when the result (with its terminator) does not fit `cap`
// or the format is refused (%n, a width or precision past 100000); the buffer then holds a terminated prefix (or is
// empty when cap is 0). Never pass these formats to the C library's swprintf.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace Pyx {

int VFormatW(char16_t* buf, std::size_t cap, const char16_t* fmt, va_list args);
int FormatW(char16_t* buf, std::size_t cap, const char16_t* fmt, ...);
int VFormatA(char* buf, std::size_t cap, const char* fmt, va_list args);
int FormatA(char* buf, std::size_t cap, const char* fmt, ...);

// Unbounded forms. `ok` (optional) turns false on a refused format.
std::u16string VStrFormatW(const char16_t* fmt, va_list args, bool* ok = nullptr);
std::u16string StrFormatW(const char16_t* fmt, ...);
std::string VStrFormatA(const char* fmt, va_list args, bool* ok = nullptr);
std::string StrFormatA(const char* fmt, ...);

}  // namespace Pyx
