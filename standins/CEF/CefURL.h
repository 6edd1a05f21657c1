// Addresses as the runtime reads them.
//
// CefParseURL splits an absolute address into its parts and gives its origin,
// the part that decides what a page may do: scheme "://" host, with ":" port
// when the port is not the scheme's default ("http://127.0.0.1:8080",
// "https://example.org"). Scheme and host are lower case. The host is what
// follows the LAST "@" of the authority (user information is not the host),
// and for http, https and file a backslash ends the authority as "/" does.
// A file address has the origin "file://". An address without an authority
// (about:blank, data:...) has no origin (""), and so does one whose host or
// port cannot be read (control characters, "%", a port above 65535): such
// addresses are never taken for any origin.
//
// ResolveURL takes a reference from a page (absolute, "//host/...", "/path",
// "?query", "#fragment" or a relative path) against the page's address.
#pragma once

#include <string>
#include <string_view>

struct CefURLParts {
    std::string whole;
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;
    std::string port;  // as written; empty when none
    std::string path;  // from the first "/" after the authority, without query and fragment
    std::string query;
    std::string fragment;
    std::string origin;  // "" when the address has none
};

// False when `url` is not an absolute address with a scheme.
bool CefParseURL(std::string_view url, CefURLParts& parts);

namespace cefstandin {

std::string ResolveURL(std::string_view base, std::string_view reference);
// %XX escapes decoded; a "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace cefstandin
