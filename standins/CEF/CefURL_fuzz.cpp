// Fuzzes the address reading the runtime and the helper's allow-list rely on:
// any bytes as an address (its parts, its origin), as a reference resolved
// against a page's address, and as text to percent-decode. An origin, when
// there is one, is the address's own scheme and host and reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CefURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CefURLParts parts;
    if (CefParseURL(text, parts) && !parts.origin.empty() && parts.scheme != "file") {
        CefURLParts again;
        if (!CefParseURL(parts.origin, again) || again.origin != parts.origin || again.host != parts.host) std::abort();
    }
    const size_t cut = text.find('\n');
    const std::string_view base = text.substr(0, cut), reference = cut == std::string_view::npos ? "" : text.substr(cut + 1);
    const std::string resolved = cefstandin::ResolveURL(base, reference);
    CefParseURL(resolved, parts);
    const std::string decoded = cefstandin::PercentDecode(text);
    if (decoded.size() > text.size()) std::abort();
    return 0;
}
