/*
 * Maps an access type, a proxy list and a bypass list to a mode, a default proxy and an https
 * exception. Direct and non-proxy types return early; otherwise the list is looked up once for
 * each web scheme.
 */
#include "launcher/StartPageProxy.h"

namespace velmora::launcher {

namespace {

std::string ProxyUri(const std::string& entry) {
    if (entry.empty() || entry.find("://") != std::string::npos) return entry;
    return "http://" + entry;
}

}  // namespace

WebProxySettings StartPageProxy(const platform::ProxyOption& option) {
    WebProxySettings settings;
    if (option.accessType == platform::kInternetAccessDirect) {
        settings.mode = WebProxySettings::Mode::Direct;
        return settings;
    }
    if (option.accessType != platform::kInternetAccessProxy) return settings;
    const std::string http = ProxyUri(platform::ProxyForScheme(option.proxyList, "http"));
    const std::string https = ProxyUri(platform::ProxyForScheme(option.proxyList, "https"));
    // A list without an entry for the web's schemes names no usable proxy: go out directly.
    if (http.empty() && https.empty()) {
        settings.mode = WebProxySettings::Mode::Direct;
        return settings;
    }
    settings.mode = WebProxySettings::Mode::Custom;
    settings.defaultUri = http;
    // When both lookups give one address, the default already serves https and no exception is
    // added.
    if (!https.empty() && https != http) settings.schemes.emplace_back("https", https);
    settings.ignoreHosts = platform::BypassHosts(option.bypassList);
    return settings;
}

}  // namespace velmora::launcher
