// Which pages get the page function: the origins on the allow-list.
//
// The list is the setting "WebHelperAllowedOrigins" (a string value under
// "Software\Velmora\Velmora" of the current user in the registry store):
// origins separated by blanks, "," or ";", each written as an address
// ("http://127.0.0.1:8080", "https://ui.example/", "file://"). Each is reduced
// to its origin (scheme, host and non-default port, lower case), so a frame
// matches only when its own origin is exactly one of them: user information,
// paths, another port or a longer host name never pass. Entries that are not
// addresses with an origin are left out. When the value is missing or the
// store cannot be read, the list holds the user interface's own origin
// (kUserInterfaceOrigin, its pages are files of the installation); an empty
// value allows nothing.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace velmora::webhelper {

inline constexpr char16_t kSettingsKey[] = u"Software\\Velmora\\Velmora";
inline constexpr char16_t kAllowedOriginsValue[] = u"WebHelperAllowedOrigins";
inline constexpr char kUserInterfaceOrigin[] = "file://";

class OriginAllowList {
public:
    static OriginAllowList Parse(std::string_view setting);
    // The list from the setting in `store`, or the default (see above).
    static OriginAllowList FromSettings(const platform::RegistryStore& store);
    // FromSettings of the default registry store.
    static OriginAllowList Load();

    // True when the frame at `url` has an origin on the list.
    bool Allows(std::string_view url) const;
    const std::set<std::string>& origins() const { return origins_; }

private:
    std::set<std::string> origins_;
};

}  // namespace velmora::webhelper
