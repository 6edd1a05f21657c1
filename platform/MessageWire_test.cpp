/*
 * Pins the datagram layout byte by byte, then checks that attached bytes survive the round trip
 * and that damaged datagrams are refused. The damaged ones are derived from one good encoding,
 * each with a single change.
 */
#include "platform/MessageWire.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(MessageWire, FieldsAreFixedWidthLittleEndian) {
    // Each byte of the window and wParam values is distinct, so a swapped or misplaced byte shows.
    // The -2 checks that the sign survives the unsigned encoding.
    WindowMessage m{0x11223344u, 0x0502u, 0x8877665544332211ull, -2, 0, {}};
    std::string bytes = EncodeWindowMessage(m);
    const unsigned char expected[] = {
        'V', 'M', 'S', 'G', 1, 0, 0, 0,                          // magic, version, reserved
        0x44, 0x33, 0x22, 0x11, 0x02, 0x05, 0, 0,                // window, message
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,          // wParam
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,          // lParam -2
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                      // tag, count
    };
    ASSERT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    EXPECT_EQ(DecodeWindowMessage(bytes), m);
}

TEST(MessageWire, CopyDataRoundTripsAndBoundsAreChecked) {
    // The zero byte in the data would cut the message short if it were handled as a C string.
    WindowMessage m{7, WM_COPYDATA, 99, 0, 0xFEEDull, {'h', 'i', 0, 0xFF}};
    std::string good = EncodeWindowMessage(m);
    EXPECT_EQ(DecodeWindowMessage(good), m);

    // Exactly at the limit, which must still pass; one byte more makes the encoder return an empty
    // string.
    WindowMessage big{7, WM_COPYDATA, 0, 0, 0, std::vector<uint8_t>(kMaxCopyData, 'x')};
    EXPECT_EQ(DecodeWindowMessage(EncodeWindowMessage(big)), big);
    big.copyData.push_back('x');
    EXPECT_EQ(EncodeWindowMessage(big), "");
    EXPECT_EQ(EncodeWindowMessage(WindowMessage{7, WM_CLOSE, 0, 0, 0, {'x'}}), "");

    // Overwrites one byte in a fresh copy. Offset 42 is the third byte of the count, so a 1 there
    // turns 4 into 65540.
    auto patched = [&](size_t offset, char value) {
        std::string b = good;
        b[offset] = value;
        return b;
    };
    const std::string bad[] = {
        "",
        good.substr(0, kWireHeaderSize - 1),       // short header
        good.substr(0, good.size() - 1),           // count larger than the bytes
        good + "x",                                // trailing byte
        patched(0, 'X'),                           // magic
        patched(4, 2),                             // version
        patched(6, 1),                             // reserved
        patched(12, WM_CLOSE),                     // bytes on a message other than WM_COPYDATA
        patched(42, 1),                            // count far beyond the datagram
    };
    for (const auto& b : bad) EXPECT_FALSE(DecodeWindowMessage(b).has_value()) << b.size();
}

}  // namespace
}  // namespace velmora::platform
