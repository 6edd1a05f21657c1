#include "Pyx/PyxBasis/PyxFormat.h"

#include "Pyx/PyxBasis/PyxText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <locale.h>

namespace Pyx {
namespace {

struct ConvSpec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
    enum Size { Default, Short, Char, Long, LongLong, SizeT } size = Default;
    bool wideArg = false;  // for s/c: the argument is wide text
};

locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Output is collected as UTF-16 for wide formats and as UTF-8 for 8-bit formats.
template <typename C>
struct Out;

template <>
struct Out<char16_t> {
    std::u16string s;
    void Wide(std::u16string_view t) { s.append(t); }
    void Narrow(std::string_view t) { s.append(Utf8ToUtf16(t)); }
    void Ascii(std::string_view t) { s.append(t.begin(), t.end()); }
    void Pad(char c, int n) { s.append(static_cast<std::size_t>(n > 0 ? n : 0), static_cast<char16_t>(c)); }
    std::size_t Len() const { return s.size(); }
};

template <>
struct Out<char> {
    std::string s;
    void Wide(std::u16string_view t) { s.append(Utf16ToUtf8(t)); }
    void Narrow(std::string_view t) { s.append(t); }
    void Ascii(std::string_view t) { s.append(t); }
    void Pad(char c, int n) { s.append(static_cast<std::size_t>(n > 0 ? n : 0), c); }
    std::size_t Len() const { return s.size(); }
};

// Emits an already converted body (ASCII) with the sign/prefix, honouring width
// and the '-' flag. The '0' flag pads with zeros between prefix and body for every
// conversion, precision or not, as the Windows runtime does.
template <typename C>
void EmitNumber(Out<C>& out, const ConvSpec& sp, std::string_view prefix, std::string_view body) {
    int len = static_cast<int>(prefix.size() + body.size());
    int pad = sp.width - len;
    if (sp.left) {
        out.Ascii(prefix);
        out.Ascii(body);
        out.Pad(' ', pad);
    } else if (sp.zero) {
        out.Ascii(prefix);
        out.Pad('0', pad);
        out.Ascii(body);
    } else {
        out.Pad(' ', pad);
        out.Ascii(prefix);
        out.Ascii(body);
    }
}

template <typename C>
void EmitText(Out<C>& out, const ConvSpec& sp, std::u16string_view wide, std::string_view narrow, bool isWide) {
    // Precision counts characters of the argument's own kind, as the C runtime does.
    std::size_t count = isWide ? wide.size() : narrow.size();
    if (sp.precision >= 0 && static_cast<std::size_t>(sp.precision) < count) count = static_cast<std::size_t>(sp.precision);
    Out<C> body;
    if (isWide) body.Wide(wide.substr(0, count));
    else body.Narrow(narrow.substr(0, count));
    int pad = sp.width - static_cast<int>(isWide ? count : Utf8ToUtf16(narrow.substr(0, count)).size());
    char fill = sp.zero && !sp.left ? '0' : ' ';
    if (!sp.left) out.Pad(fill, pad);
    out.s.append(body.s);
    if (sp.left) out.Pad(' ', pad);
}

std::string IntegerBody(uint64_t v, int base, bool upper, int precision) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[72];
    int n = 0;
    while (v) {
        tmp[n++] = digits[v % static_cast<uint64_t>(base)];
        v /= static_cast<uint64_t>(base);
    }
    std::string s;
    int want = precision < 0 ? 1 : precision;
    for (int i = n; i < want; ++i) s.push_back('0');
    while (n) s.push_back(tmp[--n]);
    return s;
}

// A float as a run of digit characters d[0] d[1] ... where d[i] stands for
// 10^(exp10 - i); positions past the end are zeros. The special values use the
// same form with the runtime's texts ("1#INF", "1#QNAN", "1#IND") as
// their digits and exp10 0, which is how they come to be padded with zeros and
// cut or rounded to the precision like any number.
struct Digits {
    std::string d;
    int exp10 = 0;
    char At(long i) const { return i >= 0 && i < static_cast<long>(d.size()) ? d[static_cast<std::size_t>(i)] : '0'; }
};

// The exact decimal expansion of a finite value >= 0 (every double has one of at
// most 767 significant digits), trailing zeros dropped; zero is "0".
Digits ExactDigits(double a) {
    Digits r;
    if (a == 0) {
        r.d = "0";
        return r;
    }
    int e2 = 0;
    double m = std::frexp(a, &e2);
    uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 53));
    int e = e2 - 53;  // a = mant * 2^e
    while ((mant & 1) == 0) {
        mant >>= 1;
        ++e;
    }
    // Significant digits of the expansion: from the leading power of ten down to
    // 10^0 for an integer, down to 10^e for a value with -e binary places (each
    // binary place adds one decimal place).
    int lead = static_cast<int>(std::floor(std::log10(a)));
    int digits = e >= 0 ? lead + 1 : lead + 1 - e;
    int precision = digits + 2;  // margin for the estimate of `lead`
    if (precision < 17) precision = 17;
    char buf[1024];
    locale_t old = uselocale(CLocale());
    int n = std::snprintf(buf, sizeof buf, "%.*e", precision, a);
    uselocale(old);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) {
        r.d = "0";
        return r;
    }
    const char* p = buf;
    while (*p && *p != 'e') {
        if (*p >= '0' && *p <= '9') r.d.push_back(*p);
        ++p;
    }
    if (*p == 'e') r.exp10 = std::atoi(p + 1);
    while (r.d.size() > 1 && r.d.back() == '0') r.d.pop_back();
    return r;
}

// Keeps the first `keep` digits, rounding up when the first dropped character
// is '5' or above. On exact digits this rounds an exact half away from zero; on
// a special-value text it moves the last kept character on ("1#INF" kept to
// three characters gives "1#J"), as the runtime does.
void RoundTo(Digits& v, long keep) {
    if (keep >= static_cast<long>(v.d.size())) return;
    bool up = keep >= 0 && v.d[static_cast<std::size_t>(keep)] >= '5';
    if (keep <= 0) {
        v.d = up ? "1" : "0";
        v.exp10 = up ? v.exp10 + 1 : 0;
        return;
    }
    v.d.resize(static_cast<std::size_t>(keep));
    if (!up) return;
    long i = keep - 1;
    while (i >= 0 && v.d[static_cast<std::size_t>(i)] == '9') v.d[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
        v.d = "1";
        ++v.exp10;
    } else {
        ++v.d[static_cast<std::size_t>(i)];
    }
}

// Fixed notation of already rounded digits with `precision` places.
std::string FixedText(const Digits& v, int precision, bool alt) {
    std::string s;
    if (v.exp10 >= 0) {
        for (long i = 0; i <= v.exp10; ++i) s.push_back(v.At(i));
    } else {
        s.push_back('0');
    }
    if (precision > 0 || alt) s.push_back('.');
    for (long j = 1; j <= precision; ++j) s.push_back(v.At(v.exp10 + j));
    return s;
}

// Exponent notation of already rounded digits: one digit, `precision` places,
// the exponent with its sign and at least three digits ("1e+005"), or for the
// hexadecimal form the binary exponent as it is ("p+0").
std::string ExponentText(const Digits& v, int precision, bool alt, char e, int exponent, int minDigits) {
    std::string s(1, v.At(0));
    if (precision > 0 || alt) s.push_back('.');
    for (long j = 1; j <= precision; ++j) s.push_back(v.At(j));
    s.push_back(e);
    s.push_back(exponent < 0 ? '-' : '+');
    std::string n = std::to_string(exponent < 0 ? -static_cast<long>(exponent) : static_cast<long>(exponent));
    if (static_cast<int>(n.size()) < minDigits) s.append(static_cast<std::size_t>(minDigits) - n.size(), '0');
    return s + n;
}

// %g without '#': trailing zeros of the places go, and the point when no place is left.
void CropZeros(std::string& s) {
    std::size_t point = s.find('.');
    if (point == std::string::npos) return;
    std::size_t end = s.find_first_of("eE", point);
    if (end == std::string::npos) end = s.size();
    std::size_t cut = end;
    while (cut > point + 1 && s[cut - 1] == '0') --cut;
    if (cut == point + 1) cut = point;
    s.erase(cut, end - cut);
}

// %a without its "0x": the 52 fraction bits as 13 hex digits by default; fewer digits round the
// dropped bits, an exact half away from zero.
std::string HexText(double a, int precision, bool alt, bool upper) {
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t frac = bits & ((uint64_t{1} << 52) - 1);
    unsigned lead = biased == 0 ? 0 : 1;
    int exponent = biased == 0 ? (frac == 0 ? 0 : -1022) : biased - 1023;
    int kept = precision < 13 ? precision : 13;
    if (kept < 13) {
        int drop = (13 - kept) * 4;
        uint64_t rest = frac & ((uint64_t{1} << drop) - 1);
        frac >>= drop;
        if (rest >= (uint64_t{1} << (drop - 1))) {
            ++frac;
            if (frac >> (kept * 4)) {  // carried into the leading digit
                frac = 0;
                ++lead;
            }
        }
    }
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s(1, hex[lead]);
    if (precision > 0 || alt) s.push_back('.');
    for (int i = kept - 1; i >= 0; --i) s.push_back(hex[(frac >> (i * 4)) & 0xF]);
    if (precision > kept) s.append(static_cast<std::size_t>(precision - kept), '0');
    s.push_back(upper ? 'P' : 'p');
    s.push_back(exponent < 0 ? '-' : '+');
    return s + std::to_string(exponent < 0 ? -exponent : exponent);
}

template <typename C>
bool FormatFloat(Out<C>& out, const ConvSpec& sp, char conv, double v) {
    bool neg = std::signbit(v);
    std::string prefix = neg ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
    bool upper = conv >= 'A' && conv <= 'Z';
    char lower = AsciiLower(conv);
    int precision = sp.precision < 0 ? (lower == 'a' ? 13 : 6) : sp.precision;
    if (precision > 512) precision = 512;
    Digits d;
    if (std::isinf(v) || std::isnan(v)) {
        // The runtime reads a NaN through the processor, which quiets a signalling one;
        // every negative NaN then prints as the indeterminate value, whatever its payload.
        if (std::isinf(v)) d.d = "1#INF";
        else d.d = neg ? "1#IND" : "1#QNAN";
    } else if (lower == 'a') {
        prefix += upper ? "0X" : "0x";
        EmitNumber(out, sp, prefix, HexText(std::fabs(v), precision, sp.alt, upper));
        return true;
    } else {
        d = ExactDigits(std::fabs(v));
    }
    std::string body;
    if (lower == 'f') {
        RoundTo(d, static_cast<long>(d.exp10) + 1 + precision);
        body = FixedText(d, precision, sp.alt);
    } else if (lower == 'e' || lower == 'a') {
        RoundTo(d, static_cast<long>(precision) + 1);
        bool hex = lower == 'a';  // only special values get here
        char e = hex ? (upper ? 'P' : 'p') : (upper ? 'E' : 'e');
        body = ExponentText(d, precision, sp.alt, e, d.d == "0" ? 0 : d.exp10, hex ? 1 : 3);
    } else {  // g
        int significant = precision == 0 ? 1 : precision;
        RoundTo(d, significant);
        int exponent = d.d == "0" ? 0 : d.exp10;
        if (exponent < -4 || exponent >= significant)
            body = ExponentText(d, significant - 1, sp.alt, upper ? 'E' : 'e', exponent, 3);
        else
            body = FixedText(d, significant - 1 - exponent, sp.alt);
        if (!sp.alt) CropZeros(body);
    }
    EmitNumber(out, sp, prefix, body);
    return true;
}

template <typename C>
bool Run(Out<C>& out, const C* fmt, va_list ap) {
    constexpr bool kWideFormat = sizeof(C) == 2;
    if (!fmt) return false;
    for (const C* p = fmt; *p; ++p) {
        if (*p != '%') {
            out.s.push_back(*p);
            continue;
        }
        ++p;
        if (*p == '%') {
            out.s.push_back('%');
            continue;
        }
        ConvSpec sp;
        for (;; ++p) {
            if (*p == '-') sp.left = true;
            else if (*p == '+') sp.plus = true;
            else if (*p == ' ') sp.space = true;
            else if (*p == '#') sp.alt = true;
            else if (*p == '0') sp.zero = true;
            else break;
        }
        if (*p == '*') {
            sp.width = va_arg(ap, int);
            if (sp.width < 0) {
                sp.left = true;
                sp.width = -sp.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                if (sp.width > 100000) return false;
                sp.width = sp.width * 10 + (*p++ - '0');
            }
        }
        if (*p == '.') {
            ++p;
            sp.precision = 0;
            if (*p == '*') {
                sp.precision = va_arg(ap, int);
                if (sp.precision < 0) sp.precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    if (sp.precision > 100000) return false;
                    sp.precision = sp.precision * 10 + (*p++ - '0');
                }
            }
        }
        // Size prefixes; -1 = not given, for s/c: 0 = h, 1 = l/w.
        int textSize = -1;
        if (*p == 'h') {
            ++p;
            if (*p == 'h') { ++p; sp.size = ConvSpec::Char; }
            else sp.size = ConvSpec::Short;
            textSize = 0;
        } else if (*p == 'l') {
            ++p;
            if (*p == 'l') { ++p; sp.size = ConvSpec::LongLong; }
            else sp.size = ConvSpec::Long;
            textSize = 1;
        } else if (*p == 'w') {
            ++p;
            textSize = 1;
        } else if (*p == 'L') {
            ++p;
        } else if (*p == 'I') {
            if (p[1] == '6' && p[2] == '4') { p += 3; sp.size = ConvSpec::LongLong; }
            else if (p[1] == '3' && p[2] == '2') { p += 3; sp.size = ConvSpec::Long; }
            else { ++p; sp.size = ConvSpec::SizeT; }
        } else if (*p == 'z' || *p == 'j' || *p == 't') {
            sp.size = (*p == 'j') ? ConvSpec::LongLong : ConvSpec::SizeT;
            ++p;
        }
        // A character that is no conversion ends the format field, which then
        // writes nothing; the character itself is read again as format text (so
        // "%y" writes "y", "%5%" starts a new format field at its second '%',
        // and a format field cut off by the end of the format is dropped).
        C conv = *p;
        switch (conv) {
        case 'd':
        case 'i': {
            int64_t v;
            switch (sp.size) {
            case ConvSpec::LongLong: v = va_arg(ap, long long); break;
            case ConvSpec::SizeT: v = static_cast<int64_t>(va_arg(ap, intptr_t)); break;
            case ConvSpec::Short: v = static_cast<short>(va_arg(ap, int)); break;
            case ConvSpec::Char: v = static_cast<signed char>(va_arg(ap, int)); break;
            default: v = va_arg(ap, int); break;  // l is 32-bit, as on Windows
            }
            uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            std::string prefix = v < 0 ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
            std::string body = (sp.precision == 0 && mag == 0) ? "" : IntegerBody(mag, 10, false, sp.precision);
            EmitNumber(out, sp, prefix, body);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint64_t v;
            switch (sp.size) {
            case ConvSpec::LongLong: v = va_arg(ap, unsigned long long); break;
            case ConvSpec::SizeT: v = va_arg(ap, uintptr_t); break;
            case ConvSpec::Short: v = static_cast<unsigned short>(va_arg(ap, unsigned)); break;
            case ConvSpec::Char: v = static_cast<unsigned char>(va_arg(ap, unsigned)); break;
            default: v = va_arg(ap, unsigned); break;
            }
            int base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            std::string body = (sp.precision == 0 && v == 0) ? "" : IntegerBody(v, base, conv == 'X', sp.precision);
            std::string prefix;
            if (sp.alt && v != 0 && base == 16) prefix = conv == 'X' ? "0X" : "0x";
            if (sp.alt && base == 8 && (body.empty() || body[0] != '0')) body.insert(0, "0");
            EmitNumber(out, sp, prefix, body);
            break;
        }
        case 'p': {
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
            EmitNumber(out, sp, "", IntegerBody(v, 16, true, static_cast<int>(2 * sizeof(void*))));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (!FormatFloat(out, sp, static_cast<char>(conv), va_arg(ap, double))) return false;
            break;
        case 's':
        case 'S': {
            // Which kind of text the argument is.
            bool wide;
            if (textSize == 0) wide = false;
            else if (textSize == 1) wide = true;
            else wide = (conv == 's') == kWideFormat;
            if (wide) {
                const char16_t* t = va_arg(ap, const char16_t*);
                if (!t) EmitText(out, sp, u"(null)", "", true);
                else EmitText(out, sp, std::u16string_view(t, WLen(t)), "", true);
            } else {
                const char* t = va_arg(ap, const char*);
                EmitText(out, sp, u"", t ? std::string_view(t) : std::string_view("(null)"), false);
            }
            break;
        }
        case 'c':
        case 'C': {
            bool wide;
            if (textSize == 0) wide = false;
            else if (textSize == 1) wide = true;
            else wide = (conv == 'c') == kWideFormat;
            int c = va_arg(ap, int);
            if (wide) {
                char16_t w = static_cast<char16_t>(c);
                EmitText(out, sp, std::u16string_view(&w, 1), "", true);
            } else {
                char n = static_cast<char>(c);
                if (static_cast<unsigned char>(n) < 0x80) EmitText(out, sp, u"", std::string_view(&n, 1), false);
                else {  // a lone byte of the code page: keep its value
                    char16_t w = static_cast<unsigned char>(n);
                    EmitText(out, sp, std::u16string_view(&w, 1), "", true);
                }
            }
            break;
        }
        case 'n':
            return false;  // refused: it would write through an argument
        default:
            --p;
            continue;
        }
    }
    return true;
}

template <typename C>
int ToBuffer(C* buf, std::size_t cap, const C* fmt, va_list ap) {
    Out<C> out;
    bool ok = Run(out, fmt, ap);
    if (cap == 0 || !buf) return -1;
    std::size_t n = out.s.size();
    if (!ok || n + 1 > cap) {
        std::size_t keep = ok ? cap - 1 : 0;
        if (keep > n) keep = n;
        std::memcpy(buf, out.s.data(), keep * sizeof(C));
        buf[keep] = 0;
        return -1;
    }
    std::memcpy(buf, out.s.data(), n * sizeof(C));
    buf[n] = 0;
    return static_cast<int>(n);
}

}  // namespace

int VFormatW(char16_t* buf, std::size_t cap, const char16_t* fmt, va_list args) { return ToBuffer(buf, cap, fmt, args); }

int FormatW(char16_t* buf, std::size_t cap, const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = VFormatW(buf, cap, fmt, ap);
    va_end(ap);
    return r;
}

int VFormatA(char* buf, std::size_t cap, const char* fmt, va_list args) { return ToBuffer(buf, cap, fmt, args); }

int FormatA(char* buf, std::size_t cap, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = VFormatA(buf, cap, fmt, ap);
    va_end(ap);
    return r;
}

std::u16string VStrFormatW(const char16_t* fmt, va_list args, bool* ok) {
    Out<char16_t> out;
    bool r = Run(out, fmt, args);
    if (ok) *ok = r;
    return r ? std::move(out.s) : std::u16string();
}

std::u16string StrFormatW(const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u16string s = VStrFormatW(fmt, ap);
    va_end(ap);
    return s;
}

std::string VStrFormatA(const char* fmt, va_list args, bool* ok) {
    Out<char> out;
    bool r = Run(out, fmt, args);
    if (ok) *ok = r;
    return r ? std::move(out.s) : std::string();
}

std::string StrFormatA(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = VStrFormatA(fmt, ap);
    va_end(ap);
    return s;
}

}  // namespace Pyx
