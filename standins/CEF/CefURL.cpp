/*
 * Splits an absolute address into parts, derives its origin, resolves references against a base
 * and decodes percent escapes. CefParseURL cuts from the left: scheme, then authority, and from
 * what remains the fragment, the query and the path. An unreadable host or port does not fail the
 * parse; it clears hasAuthority, which leaves the origin empty. ResolveURL runs the same parser on
 * the reference and then on the base, so both follow one reading of what a scheme is.
 */
#include "CefURL.h"

#include <cctype>

#include "Pyx/PyxBasis/PyxText.h"

namespace {

bool IsSpecial(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "file"; }

std::string DefaultPort(const std::string& scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    return "";
}

bool HostCharOk(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7F && c != '%' && c != '/' && c != '\\' && c != '?' && c != '#' && c != '@';
}

}  // namespace

bool CefParseURL(std::string_view url, CefURLParts& parts) {
    // Clears results of an earlier call, since callers may reuse the struct. The trimmed text is
    // stored before the scheme is checked, so it is there even when the parse returns false.
    parts = CefURLParts{};
    // Browsers drop leading and trailing blanks and control characters.
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
    parts.whole = std::string(url);

    std::size_t colon = url.find(':');
    // The order matters: the missing colon is tested first, so url[0] is not read on an empty
    // address.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    parts.scheme = Pyx::AsciiLower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    const bool special = IsSpecial(parts.scheme);

    auto isSlash = [&](char c) { return c == '/' || (special && c == '\\'); };
    bool hasAuthority = false;
    if (rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1])) {
        // From here on the flag means "has an authority that can be read"; the checks below can
        // clear it but do not set it again.
        hasAuthority = true;
        rest.remove_prefix(2);
        std::size_t end = 0;
        while (end < rest.size() && !isSlash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);

        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view user = authority.substr(0, at);
            const std::size_t sep = user.find(':');
            parts.username = std::string(user.substr(0, sep));
            if (sep != std::string_view::npos) parts.password = std::string(user.substr(sep + 1));
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        if (!host.empty() && host.front() == '[') {
            const std::size_t close = host.find(']');
            if (close == std::string_view::npos) {
                hasAuthority = false;  // unreadable host: no origin
            } else {
                // "[::1]:8080" gives the host "[::1]" with its brackets and the port "8080"; text
                // after the bracket that does not start with ":" costs the address its origin.
                port = host.substr(close + 1);
                host = host.substr(0, close + 1);
                if (!port.empty() && port.front() != ':') hasAuthority = false;
                if (!port.empty()) port.remove_prefix(1);
            }
        } else {
            const std::size_t sep = host.rfind(':');
            if (sep != std::string_view::npos) {
                port = host.substr(sep + 1);
                host = host.substr(0, sep);
            }
        }
        // Host and port are stored before they are checked, so they can be filled in while the
        // origin is empty. Code that decides by site should compare the origin, not the host.
        parts.host = Pyx::AsciiLower(host);
        parts.port = std::string(port);
        for (char c : parts.host)
            if (!HostCharOk(c)) hasAuthority = false;
        // Only a bracketed (IPv6) host holds ':' or brackets: "user:http:" is no host and port.
        if (!parts.host.empty() && parts.host.front() != '[' && parts.host.find_first_of(":[]") != std::string::npos)
            hasAuthority = false;
        // Counts the digits as written, so "000080" gives no origin. The limit also keeps the
        // std::stoul call below in range, and the digit check before it keeps that call from
        // throwing.
        if (port.size() > 5) hasAuthority = false;
        for (char c : port)
            if (c < '0' || c > '9') hasAuthority = false;
        if (!port.empty() && port.size() <= 5 && hasAuthority && std::stoul(std::string(port)) > 65535)
            hasAuthority = false;
    }

    // The fragment is cut off before the query is looked for, so a "?" after "#" stays in the
    // fragment: "/p#a?b" has the path "/p" and no query.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.path = std::string(rest);

    if (parts.scheme == "file") {
        // Does not depend on the host or on hasAuthority, so file addresses all share one origin.
        parts.origin = "file://";
    } else if (hasAuthority && !parts.host.empty()) {
        // Leading zeros do not make another port.
        std::string port = parts.port;
        while (port.size() > 1 && port.front() == '0') port.erase(0, 1);
        parts.origin = parts.scheme + "://" + parts.host;
        if (!port.empty() && port != DefaultPort(parts.scheme)) parts.origin += ":" + port;
    }
    return true;
}

namespace cefstandin {

std::string ResolveURL(std::string_view base, std::string_view reference) {
    CefURLParts probe;
    if (CefParseURL(reference, probe)) return probe.whole;  // already absolute
    CefURLParts b;
    // Without a readable base the reference is returned unchanged, so the result need not be
    // absolute.
    if (!CefParseURL(base, b)) return std::string(reference);
    const std::string schemePart = b.scheme + ":";
    const std::string_view baseView = b.whole;
    // Everything of the base before its path: scheme and authority.
    std::string prefix = schemePart;
    // The authority is copied as written, with user information and port. A base without "//",
    // such as about:blank, keeps just its scheme as the prefix.
    if (baseView.size() > schemePart.size() + 1 && baseView.substr(schemePart.size(), 2) == "//") {
        std::size_t end = schemePart.size() + 2;
        while (end < baseView.size() && baseView[end] != '/' && baseView[end] != '\\' && baseView[end] != '?' &&
               baseView[end] != '#')
            ++end;
        prefix = std::string(baseView.substr(0, end));
    }
    const std::string query = b.query.empty() ? "" : "?" + b.query;
    // An empty reference gives the base without its fragment.
    if (reference.empty()) return prefix + b.path + query;
    // Must come before the single "/" test, which would otherwise take "//host/x" for a path on
    // the base's host.
    if (reference.size() >= 2 && reference.substr(0, 2) == "//") return schemePart + std::string(reference);
    if (reference.front() == '/') return prefix + std::string(reference);
    if (reference.front() == '#') return prefix + b.path + query + std::string(reference);
    if (reference.front() == '?') return prefix + b.path + std::string(reference);
    std::string folder = b.path;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "/" : folder.substr(0, slash + 1);
    return prefix + folder + std::string(reference);
}

std::string PercentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it is. Decoded
        // output is not read again: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace cefstandin
