#include "OriginAllowList.h"

#include "CefURL.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::webhelper {

OriginAllowList OriginAllowList::Parse(std::string_view setting) {
    OriginAllowList list;
    std::size_t i = 0;
    while (i < setting.size()) {
        const std::size_t end = setting.find_first_of(" \t\r\n,;", i);
        const std::string_view entry = setting.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        CefURLParts parts;
        if (!entry.empty() && CefParseURL(entry, parts) && !parts.origin.empty()) list.origins_.insert(parts.origin);
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return list;
}

OriginAllowList OriginAllowList::FromSettings(const platform::RegistryStore& store) {
    std::u16string value;
    if (store.GetString(platform::RegistryRoot::CurrentUser, kSettingsKey, kAllowedOriginsValue, value) !=
        platform::RegStatus::Ok)
        return Parse(kUserInterfaceOrigin);
    return Parse(Pyx::Utf16ToUtf8(value));
}

OriginAllowList OriginAllowList::Load() {
    auto store = platform::RegistryStore::Default();
    if (!store) return Parse(kUserInterfaceOrigin);
    return FromSettings(store.value());
}

bool OriginAllowList::Allows(std::string_view url) const {
    CefURLParts parts;
    return CefParseURL(url, parts) && !parts.origin.empty() && origins_.count(parts.origin) != 0;
}

}  // namespace velmora::webhelper
