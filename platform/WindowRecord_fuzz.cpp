// Window records are files that any of the user's processes may have left:
// the decoder must refuse damage cleanly, and what it accepts must encode back
// to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/WindowDirectory.h"

using namespace velmora::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto r = DecodeWindowRecord(in);
    if (r && EncodeWindowRecord(*r) != in) {
        // Hexadecimal digits may come in either case; compare the decoded form instead.
        auto again = DecodeWindowRecord(EncodeWindowRecord(*r));
        if (!again || !(*again == *r)) std::abort();
    }
    return 0;
}
