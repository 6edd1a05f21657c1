/*
 * Turns a window message into a flat datagram and back. Encoding and decoding share one layout, so
 * the order and widths of the Put calls must match the offsets passed to Get. Both directions
 * apply the same limits on attached bytes.
 */
#include "platform/MessageWire.h"

namespace velmora::platform {
namespace {

constexpr uint32_t kMagic = 0x47534D56;
constexpr uint16_t kVersion = 1;

// Shifts out the low byte first, so the result does not depend on the machine's byte order: 0x0502
// in four bytes becomes 02 05 00 00.
void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Does no bounds check; the caller must have checked the length. The unsigned cast stops a byte
// such as 0xFE from sign-extending over the higher ones.
uint64_t Get(std::string_view in, size_t offset, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(static_cast<unsigned char>(in[offset + i])) << (8 * i);
    return value;
}

}  // namespace

std::string EncodeWindowMessage(const WindowMessage& m) {
    if (m.message != WM_COPYDATA && (m.copyDataTag != 0 || !m.copyData.empty())) return {};
    if (m.copyData.size() > kMaxCopyData) return {};
    std::string out;
    out.reserve(kWireHeaderSize + m.copyData.size());
    Put(out, kMagic, 4);
    Put(out, kVersion, 2);
    Put(out, 0, 2);
    Put(out, m.window, 4);
    Put(out, m.message, 4);
    Put(out, m.wParam, 8);
    Put(out, static_cast<uint64_t>(m.lParam), 8);
    Put(out, m.copyDataTag, 8);
    Put(out, m.copyData.size(), 4);
    out.append(reinterpret_cast<const char*>(m.copyData.data()), m.copyData.size());
    return out;
}

std::optional<WindowMessage> DecodeWindowMessage(std::string_view in) {
    if (in.size() < kWireHeaderSize) return std::nullopt;
    if (Get(in, 0, 4) != kMagic || Get(in, 4, 2) != kVersion || Get(in, 6, 2) != 0) return std::nullopt;
    WindowMessage m;
    m.window = static_cast<WindowHandle>(Get(in, 8, 4));
    m.message = static_cast<uint32_t>(Get(in, 12, 4));
    m.wParam = Get(in, 16, 8);
    m.lParam = static_cast<int64_t>(Get(in, 24, 8));
    m.copyDataTag = Get(in, 32, 8);
    uint64_t count = Get(in, 40, 4);
    // The subtraction cannot wrap, because shorter input was refused at the top.
    if (count > kMaxCopyData || count != in.size() - kWireHeaderSize) return std::nullopt;
    if (m.message != WM_COPYDATA && (count != 0 || m.copyDataTag != 0)) return std::nullopt;
    m.copyData.assign(in.begin() + kWireHeaderSize, in.end());
    return m;
}

}  // namespace velmora::platform
