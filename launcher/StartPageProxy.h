// The start page's proxy: the process-wide default proxy of the internet
// library (what ApplyProxy set from the settings) in the form a web engine
// takes, so the start page goes out the way the launcher's downloads do.
//
// Direct access: no proxy at all (the desktop's proxy is not used either). A
// named proxy: its list's single entry, or its "http=" entry, is the proxy of
// every address; an "https=" entry that differs serves https addresses (with
// only that one, http goes out directly, as the downloads do); a list with
// neither is direct. Entries without a scheme are http proxies. The bypass
// list's hosts are reached directly. Any other access type leaves the
// desktop's own proxy settings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Internet.h"

namespace velmora::launcher {

struct WebProxySettings {
    enum class Mode { Desktop, Direct, Custom };
    Mode mode = Mode::Desktop;
    std::string defaultUri;                                  // Custom: the proxy of the schemes not listed; empty: direct
    std::vector<std::pair<std::string, std::string>> schemes;  // Custom: scheme, proxy address
    std::vector<std::string> ignoreHosts;                    // Custom: reached directly

    bool operator==(const WebProxySettings&) const = default;
};

WebProxySettings StartPageProxy(const platform::ProxyOption& option);

}  // namespace velmora::launcher
