// The datagram that carries one posted window message to another process.
//
//   offset size  field
//      0     4   magic "VMSG" (0x47534D56)
//      4     2   version, 1
//      6     2   reserved, 0
//      8     4   window handle
//     12     4   message
//     16     8   wParam
//     24     8   lParam (two's complement)
//     32     8   WM_COPYDATA tag (dwData on Windows)
//     40     4   WM_COPYDATA byte count n, at most kMaxCopyData
//     44     n   WM_COPYDATA bytes
//
// All fields are little-endian. Only WM_COPYDATA carries a tag and bytes. The
// decoder checks every field and the exact size and gives nullopt for
// anything else, so a stray or hostile datagram is dropped whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowMessages.h"

namespace velmora::platform {

struct WindowMessage {
    WindowHandle window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint64_t copyDataTag = 0;       // WM_COPYDATA only
    std::vector<uint8_t> copyData;  // WM_COPYDATA only

    bool operator==(const WindowMessage&) const = default;
};

constexpr size_t kWireHeaderSize = 44;
constexpr size_t kMaxCopyData = 64 * 1024;

// Empty when the message cannot travel (bytes on a message other than
// WM_COPYDATA, or more than kMaxCopyData of them).
std::string EncodeWindowMessage(const WindowMessage& message);
std::optional<WindowMessage> DecodeWindowMessage(std::string_view datagram);

}  // namespace velmora::platform
