#include "Pyx/PyxBasis/PyxFormat.h"

#include "Pyx/PyxBasis/PyxText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Emits an already converted body (ASCII) with the sign/prefix, honouring width,
// the '-' flag and zero padding (zeros go between prefix and digits).
template <typename C>
void EmitNumber(Out<C>& out, const ConvSpec& sp, std::string_view prefix, std::string_view body, bool zeroPadAllowed) {
    int len = static_cast<int>(prefix.size() + body.size());
    int pad = sp.width - len;
    if (sp.left) {
        out.Ascii(prefix);
        out.Ascii(body);
        out.Pad(' ', pad);
    } else if (sp.zero && zeroPadAllowed) {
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
    if (!sp.left) out.Pad(' ', pad);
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

// Widens a two-digit exponent to three digits ("1e+05" -> "1e+005"), as the
// platform's runtime prints exponents.
void WidenExponent(std::string& s) {
    std::size_t e = s.find_first_of("eEpP");
    if (e == std::string::npos || s[e] == 'p' || s[e] == 'P') return;
    std::size_t d = e + 1;
    if (d < s.size() && (s[d] == '+' || s[d] == '-')) ++d;
    std::size_t digits = s.size() - d;
    if (digits < 3) s.insert(d, 3 - digits, '0');
}

template <typename C>
bool FormatFloat(Out<C>& out, const ConvSpec& sp, char conv, double v) {
    bool neg = std::signbit(v);
    std::string prefix = neg ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
    if (std::isnan(v) || std::isinf(v)) {
        std::string body = std::isinf(v) ? "1.#INF" : (neg ? "1.#IND" : "1.#QNAN");
        EmitNumber(out, sp, prefix, body, false);
        return true;
    }
    char fmt[16];
    int k = 0;
    fmt[k++] = '%';
    if (sp.alt) fmt[k++] = '#';
    fmt[k++] = '.';
    fmt[k++] = '*';
    fmt[k++] = conv;
    fmt[k] = 0;
    int precision = sp.precision < 0 ? 6 : sp.precision;
    if (precision > 512) precision = 512;
    char buf[1024];
    locale_t old = uselocale(CLocale());
    int n = std::snprintf(buf, sizeof buf, fmt, precision, std::fabs(v));
    uselocale(old);
    if (n < 0) return false;
    std::string body;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        body.assign(buf, static_cast<std::size_t>(n));
    } else {
        body.resize(static_cast<std::size_t>(n) + 1);
        old = uselocale(CLocale());
        std::snprintf(body.data(), body.size(), fmt, precision, std::fabs(v));
        uselocale(old);
        body.resize(static_cast<std::size_t>(n));
    }
    WidenExponent(body);
    EmitNumber(out, sp, prefix, body, true);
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
        C conv = *p;
        if (!conv) return false;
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
            EmitNumber(out, sp, prefix, body, sp.precision < 0);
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
            EmitNumber(out, sp, prefix, body, sp.precision < 0);
            break;
        }
        case 'p': {
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
            ConvSpec ps = sp;
            ps.zero = false;
            EmitNumber(out, ps, "", IntegerBody(v, 16, true, static_cast<int>(2 * sizeof(void*))), false);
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
        default:
            return false;  // unknown conversion, %n included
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
