/*
 * Builds and takes apart addresses purely as text, without any network access. One scheme scanner
 * serves both the resolving of relative addresses and the splitting of a server address, while
 * proxy names are cut by a loop of their own because they may carry several schemes. Malformed
 * input raises no error: what cannot be found leaves an output unchanged, empty or zero.
 */
#include "launcher/LauncherAddress.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::launcher {
namespace {

// The length of "<scheme>://" at the start of `text` (letters, digits, '+', '-', '.'), or 0.
size_t SchemeLength(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && ((text[i] >= u'a' && text[i] <= u'z') || (text[i] >= u'A' && text[i] <= u'Z') ||
                               (i > 0 && ((text[i] >= u'0' && text[i] <= u'9') || text[i] == u'+' ||
                                          text[i] == u'-' || text[i] == u'.'))))
        ++i;
    // `i` may equal the size here, as for "updates.example"; substr then yields an empty view and
    // the result is 0.
    if (i > 0 && text.substr(i, 3) == u"://") return i + 3;
    return 0;
}

bool IsHttps(std::u16string_view schemePrefix) {
    return Pyx::WCompareNoCase(schemePrefix, u"https://") == 0;
}

int32_t Decimal(std::u16string_view text) {
    // WToI takes a zero-terminated string, which a view does not promise, hence the copy.
    std::u16string copy(text);
    return Pyx::WToI(copy.c_str());
}

}  // namespace

std::u16string PercentEncode(std::u16string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::u16string out;
    // The bytes must be unsigned: a signed one above 0x7F would make b >> 4 a negative index into
    // `hex`. The letter Ж is the bytes D0 96 and becomes "%D0%96".
    for (unsigned char b : Pyx::N(text)) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += static_cast<char16_t>(b);
        } else {
            out += u'%';
            out += static_cast<char16_t>(hex[b >> 4]);
            out += static_cast<char16_t>(hex[b & 15]);
        }
    }
    return out;
}

std::u16string BuildStartPageUrl(std::u16string_view base, std::u16string_view channel, std::u16string_view language,
                                 std::u16string_view country) {
    std::u16string url(base);
    url += u"?channel_code=";
    url += PercentEncode(channel);
    url += u"&language=";
    url += language;
    url += u"&country=";
    url += country;
    std::u16string out;
    // The channel holds no blanks after encoding, so this pass only changes the other parts and
    // leaves its "%20" alone.
    for (char16_t c : url) {
        if (c == u' ') out += u"%20";
        else out += c;
    }
    return out;
}

std::u16string ResolveUrl(std::u16string_view address, std::u16string_view patchBase) {
    if (SchemeLength(address) > 0) return std::u16string(address);
    // Nothing is put between the two parts, so `patchBase` has to end with its own '/'.
    if (!address.empty() && address[0] == u'/') address.remove_prefix(1);
    std::u16string text(patchBase);
    text += address;
    for (size_t p; (p = text.find(u"..")) != std::u16string::npos;) {
        std::u16string before;
        if (p >= 2) {
            before = text.substr(0, p - 1);  // up to position p - 2
            size_t slash = before.rfind(u'/');
            before = slash == std::u16string::npos ? std::u16string() : before.substr(0, slash);
        }
        text = before + text.substr(p + 2);
    }
    return text;
}

void SplitServerUrl(std::u16string_view address, std::u16string& host, int32_t& port) {
    size_t scheme = SchemeLength(address);
    bool https = scheme > 0 && IsHttps(address.substr(0, scheme));
    // The scheme goes first, otherwise its own ':' would be taken for the one before the port.
    std::u16string_view rest = address.substr(scheme);
    size_t colon = rest.find(u':');
    size_t slash = rest.find(u'/');
    if (colon != std::u16string_view::npos) {
        host = rest.substr(0, colon);
        std::u16string_view after = rest.substr(colon + 1);
        size_t end = after.find(u'/');
        if (end != std::u16string_view::npos) port = Decimal(after.substr(0, end));
    } else if (slash != std::u16string_view::npos) {
        host = rest.substr(0, slash);
        if (port == 0) port = https ? 443 : 80;
    }
}

ProxyHostPort SplitProxyName(std::u16string_view proxyName) {
    std::u16string text;
    for (char16_t c : proxyName) text += Pyx::AsciiLower(c);
    bool https = false, http = false;
    for (size_t at; (at = text.find(u"://")) != std::u16string::npos;) {
        // This view points into `text`, so it must not be used after the erase below.
        std::u16string_view scheme = std::u16string_view(text).substr(0, at);
        // Only the end is compared, as other text may stand before the scheme name.
        https = scheme.size() >= 5 && scheme.substr(scheme.size() - 5) == u"https";
        http = !https && scheme.size() >= 4 && scheme.substr(scheme.size() - 4) == u"http";
        text.erase(0, at + 3);
    }
    ProxyHostPort out;
    size_t colon = text.rfind(u':');
    if (colon == std::u16string::npos) {
        out.host = text;
        out.port = https ? 443 : http ? 80 : 0;
    } else {
        out.host = text.substr(0, colon);
        out.port = Decimal(std::u16string_view(text).substr(colon + 1));
    }
    return out;
}

}  // namespace velmora::launcher
