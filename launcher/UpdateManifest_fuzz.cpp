// Fuzzes the update-manifest reader: any bytes as a manifest, then every reader.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/UpdateManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora::launcher;
    // A new manifest for each input, so no state carries over from one run to the next.
    UpdateManifest m;
    // The result is ignored on purpose: the readers must also cope with a document that did not
    // load.
    m.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)m.RootName();
    (void)m.PageUrl();
    (void)m.ConfigUrl();
    (void)m.FindLauncherPatch(u"5.0.0.1");
    (void)m.CountMainPatches(u"5.0");
    (void)m.FindMainPatch(u"5.0", [](std::u16string_view u) { return std::u16string(u); });
    (void)MayRun(m.FindRunOnceProgram());
    (void)m.ReadFtpParameters();
    (void)m.ClearDBToken();
    return 0;
}
