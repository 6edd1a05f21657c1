// Addresses the launcher builds and splits: the start page with its channel,
// language and country; update-file addresses relative to the patch base; the
// update server's host and port; the proxy's host and port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::launcher {

// base "?channel_code=" channel "&language=" language "&country=" country;
// the channel is percent-encoded (UTF-8), then every blank of the whole text
// becomes "%20".
std::u16string BuildStartPageUrl(std::u16string_view base, std::u16string_view channel, std::u16string_view language,
                                 std::u16string_view country);

// An address with a scheme ("http://", "https://", any "<scheme>://") is
// returned as it is; any other is relative to `patchBase`: one leading '/' is
// dropped, the address appended, and each ".." removed together with the
// path part before it.
std::u16string ResolveUrl(std::u16string_view address, std::u16string_view patchBase);

// The update server from the patch base: a "<scheme>://" prefix is cut; the
// host is the text before ':' (the port the number between ':' and the next
// '/', unchanged without a '/'), or before '/' (the port 80, 443 for https,
// when still 0); with neither, host and port stay as they were.
void SplitServerUrl(std::u16string_view address, std::u16string& host, int32_t& port);

struct ProxyHostPort {
    std::u16string host;
    int32_t port = 0;
    bool operator==(const ProxyHostPort&) const = default;
};
// A proxy name as the settings store it: lower case, every "<scheme>://" cut;
// host before the last ':' and the port after it; without ':' the host is the
// whole text and the port 443 after "https://", 80 after "http://", else 0.
ProxyHostPort SplitProxyName(std::u16string_view proxyName);

// Upper-case %XX for every UTF-8 byte outside A-Z a-z 0-9 - . _ ~
std::u16string PercentEncode(std::u16string_view text);

}  // namespace velmora::launcher
