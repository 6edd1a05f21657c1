// Which pages get the page function: the origins and local folders on the
// allow-list.
//
// The list is the setting "WebHelperAllowedOrigins" (a string value under
// "Software\Velmora\Velmora" of the current user in the registry store):
// entries separated by blanks, "," or ";", each written as an address
// ("http://127.0.0.1:8080", "https://ui.example/", "file:///opt/ui/").
// A web address is reduced to its origin (scheme, host and non-default port,
// lower case), so a frame matches only when its own origin is exactly one of
// them: user information, paths, another port or a longer host name never
// pass. A file address names a folder (kept by its canonical path when it
// exists): a local page passes when its decoded path is canonical (what the
// runtime opens a local page by: no link, "." or ".." in it) and lies inside
// one ("file://" alone is every local file). So a link inside the folder, or
// "<folder>/<link>/../x", never brings a page from elsewhere. Entries that are neither are left out. When the value is
// missing or the store cannot be read, the list holds only the installation's
// user-interface folder (kUserInterfaceFolder in the program's folder); an
// empty value allows nothing.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace velmora::webhelper {

inline constexpr char16_t kSettingsKey[] = u"Software\\Velmora\\Velmora";
inline constexpr char16_t kAllowedOriginsValue[] = u"WebHelperAllowedOrigins";
inline constexpr char kUserInterfaceFolder[] = "UI";

class OriginAllowList {
public:
    static OriginAllowList Parse(std::string_view setting);
    // Only the local folder `folder` (absolute).
    static OriginAllowList Folder(const std::filesystem::path& folder);
    // The list from the setting in `store`, or Folder(interfaceFolder).
    static OriginAllowList FromSettings(const platform::RegistryStore& store,
                                        const std::filesystem::path& interfaceFolder);
    // FromSettings of the default registry store and the user-interface folder
    // beside the program; no list when the program's folder is unknown.
    static OriginAllowList Load();

    // True when the frame at `url` has an origin or, for a local page, a folder on the list.
    bool Allows(std::string_view url) const;
    const std::set<std::string>& origins() const { return origins_; }
    const std::set<std::string>& folders() const { return folders_; }

private:
    std::set<std::string> origins_;
    std::set<std::string> folders_;  // absolute, normalised, ending in "/"
};

}  // namespace velmora::webhelper
