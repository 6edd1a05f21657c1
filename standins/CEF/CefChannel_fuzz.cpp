// Channel messages come from another process: decoding must refuse damage
// cleanly, and whatever it accepts must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CefChannel.h"

using namespace cefstandin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto decoded = DecodeMessage(body);
    if (decoded && EncodeMessage(*decoded).substr(4) != body) std::abort();
    return 0;
}

std::vector<std::string> VelmoraFuzzSeeds() {
    WireMessage message{WireKind::ProcessMessage, 4, 0, u"UIMessage", {}, 0, 0};
    message.arguments = {std::monostate{}, true, int32_t{-7}, 0.5, std::u16string(u"text")};
    WireMessage end{WireKind::LoadEnd, 4, 9, u"failure", {}, 2, 1};
    WireMessage navigate{WireKind::Navigate, 3, 9, u"http://127.0.0.1:1/", {}, 0, 0};
    return {EncodeMessage(message).substr(4), EncodeMessage(end).substr(4), EncodeMessage(navigate).substr(4)};
}
