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
