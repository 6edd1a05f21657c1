// Fuzzes the browser profile readers: any bytes as Firefox's prefs.js and
// profiles.ini and as Opera's ini file.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/BrowserProxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora::launcher;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ParseFirefoxPrefs(text);
    (void)ParseFirefoxProfiles(text);
    (void)ParseOperaProxy(text);
    return 0;
}

std::vector<std::string> VelmoraFuzzSeeds() {
    return {"user_pref(\"network.proxy.http\", \"proxy.lan\");\nuser_pref(\"network.proxy.http_port\", 8080);\n",
            "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/x.default\n"
            "Default=1\n[Profile1]\nPath=y\n",
            "[Proxy]\r\nUse HTTP=1\r\nHTTP server=cache.lan:3128\r\n"};
}
