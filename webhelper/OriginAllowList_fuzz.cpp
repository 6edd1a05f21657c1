// Fuzzes the helper's allow-list: the bytes up to the first NUL as the setting,
// the rest as a frame's address. A web address that passes has its origin on the
// list; nothing passes an empty list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CefURL.h"
#include "OriginAllowList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using velmora::webhelper::OriginAllowList;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\0');
    const std::string_view setting = text.substr(0, cut), url = cut == std::string_view::npos ? "" : text.substr(cut + 1);
    const OriginAllowList list = OriginAllowList::Parse(setting);
    if (list.Allows(url)) {
        CefURLParts parts;
        if (!CefParseURL(url, parts)) std::abort();
        if (parts.scheme != "file" && !list.origins().count(parts.origin)) std::abort();
    }
    if (OriginAllowList::Parse("").Allows(url)) std::abort();
    return 0;
}
