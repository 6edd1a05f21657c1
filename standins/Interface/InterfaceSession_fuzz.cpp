// Session files come from the command line: any bytes must give a session or an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "standins/Interface/InterfaceSession.h"

// Hands arbitrary bytes to the session parser and traps when its result breaks a promise: a
// session may not exceed the step limit, and a refusal must carry a message. The bytes have no
// terminating zero, so the length travels with them in the view.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = velmora::ui::ParseSession(std::string_view(reinterpret_cast<const char*>(data), size));
    if (read.session && read.session->steps.size() > velmora::ui::kMaxSessionSteps) __builtin_trap();
    if (!read.session && read.error.message.empty()) __builtin_trap();
    return 0;
}

// Starting inputs that show the grammar's words and quoting. The third is malformed, with text
// right after a closing quote, so that a refusal is among them.
std::vector<std::string> VelmoraFuzzSeeds() {
    return {"insert 12 type 1 at 1.5 0 2.0 name \"Oak Chair\"\nwait-download 120\nsave \"Demo.home\"\nquit\n",
            "# c\ninsert 7 room\nsave a.home\n", "insert 1 name \"x\"y\n",
            "new\nload a.home\nmerge r.home\nundo\nredo\ntool Ruler\nselect last\nflip\ngroup\ndelete\n",
            "level up\ndisplay toggle\ndialog-mode on\nscreenshot\nlogin 1001 demo \"p w\"\nask home\n",
            "options\nget-option APP_SRV_PROP_PREFS_UNITS\nset-option APP_SRV_PROP_PREFS_UNITS x\nprint landscape\n",
            "dialog \"Hi\"\nshare-upload\nshare-fetch 7\nupload-video a.mp4 t\nwait-video 5\nwait 1\nunit-tests\nslideshow 2\nquit\n"};
}
