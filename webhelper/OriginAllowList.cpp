#include "OriginAllowList.h"

#include <climits>
#include <cstdlib>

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

// The canonical form of an absolute path (links, "." and ".." resolved); empty
// when it does not exist.
std::string Canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

// A folder entry: its canonical form when it exists (a link to the folder, or
// one of the folders above it, names the real one), else as written.
std::string FolderEntry(const std::string& normal) {
    const std::string real = Canonical(normal);
    return AsFolder(real.empty() ? normal : real);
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
            else if (std::string folder = LocalPath(parts); !folder.empty()) list.folders_.insert(FolderEntry(folder));
        }
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return list;
}

OriginAllowList OriginAllowList::Folder(const std::filesystem::path& folder) {
    OriginAllowList list;
    if (folder.is_absolute()) list.folders_.insert(FolderEntry(folder.lexically_normal().string()));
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
    if (folders_.empty()) return false;
    // A local page passes only by its canonical path, the one the runtime opened:
    // no link inside a folder, and no ".." past one, leads out of it.
    if (LocalPath(parts).empty()) return false;
    const std::string decoded = cefstandin::PercentDecode(parts.path);
    const std::string path = Canonical(decoded);
    if (path.empty() || path != decoded) return false;
    for (const std::string& folder : folders_)
        if (path.compare(0, folder.size(), folder) == 0) return true;
    return false;
}

}  // namespace velmora::webhelper
