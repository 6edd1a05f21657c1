// Session files come from the command line: any bytes must give a session or an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/InterfaceSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = velmora::ui::ParseSession(std::string_view(reinterpret_cast<const char*>(data), size));
    if (read.session && read.session->steps.size() > velmora::ui::kMaxSessionSteps) __builtin_trap();
    if (!read.session && read.error.message.empty()) __builtin_trap();
    return 0;
}
