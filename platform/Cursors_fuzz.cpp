// Animated cursor files are read back from disk, where anything may lie: the
// parser must refuse garbage cleanly and never read outside the bytes given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Cursors.h"

using namespace velmora::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed = ParseAnimatedCursor(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed && (parsed->frames == 0 || parsed->steps == 0))
        std::abort();
    return 0;
}
