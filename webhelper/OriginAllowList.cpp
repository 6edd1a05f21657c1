#include "OriginAllowList.h"

#include "CefURL.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/KnownFolders.h"

namespace velmora::webhelper {

namespace {

// The local path of a file address, decoded and normalised; empty when it is on
// another host, not absolute or holds a NUL.
std::string LocalPath(const CefURLParts& parts) {
    if (parts.scheme != "file" || (!parts.host.empty() && parts.host != "localhost")) return {};
    std::string path = cefstandin::PercentDecode(parts.path.empty() ? "/" : parts.path);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return {};
    return std::filesystem::path(path).lexically_normal().string();
}

std::string AsFolder(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace

OriginAllowList OriginAllowList::Parse(std::string_view setting) {
    OriginAllowList list;
    std::size_t i = 0;
    while (i < setting.size()) {
        const std::size_t end = setting.find_first_of(" \t\r\n,;", i);
        const std::string_view entry = setting.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        CefURLParts parts;
        if (!entry.empty() && CefParseURL(entry, parts) && !parts.origin.empty()) {
            if (parts.scheme != "file") list.origins_.insert(parts.origin);
            else if (std::string folder = LocalPath(parts); !folder.empty()) list.folders_.insert(AsFolder(folder));
        }
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return list;
}

OriginAllowList OriginAllowList::Folder(const std::filesystem::path& folder) {
    OriginAllowList list;
    if (folder.is_absolute()) list.folders_.insert(AsFolder(folder.lexically_normal().string()));
    return list;
}

OriginAllowList OriginAllowList::FromSettings(const platform::RegistryStore& store,
                                              const std::filesystem::path& interfaceFolder) {
    std::u16string value;
    if (store.GetString(platform::RegistryRoot::CurrentUser, kSettingsKey, kAllowedOriginsValue, value) !=
        platform::RegStatus::Ok)
        return Folder(interfaceFolder);
    return Parse(Pyx::Utf16ToUtf8(value));
}

OriginAllowList OriginAllowList::Load() {
    auto program = platform::GetKnownFolder(platform::KnownFolder::Application);
    const std::filesystem::path interfaceFolder = program ? *program / kUserInterfaceFolder : std::filesystem::path();
    auto store = platform::RegistryStore::Default();
    if (!store) return Folder(interfaceFolder);
    return FromSettings(store.value(), interfaceFolder);
}

bool OriginAllowList::Allows(std::string_view url) const {
    CefURLParts parts;
    if (!CefParseURL(url, parts) || parts.origin.empty()) return false;
    if (parts.scheme != "file") return origins_.count(parts.origin) != 0;
    const std::string path = LocalPath(parts);
    if (path.empty()) return false;
    for (const std::string& folder : folders_)
        if (path.compare(0, folder.size(), folder) == 0) return true;
    return false;
}

}  // namespace velmora::webhelper
