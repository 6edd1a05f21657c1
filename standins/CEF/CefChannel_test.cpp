#include "CefChannel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace cefstandin;

std::vector<WireMessage> Samples() {
    WireMessage created{WireKind::BrowserCreated, 3, 0, u"", {}, 0, 0};
    WireMessage navigate{WireKind::Navigate, 3, 9, u"http://127.0.0.1:1/\U0001F600", {}, 0, 0};
    WireMessage message{WireKind::ProcessMessage, 4, 0, u"UIMessage", {}, 0, 0};
    message.arguments = {std::monostate{}, true, int32_t{-7}, -0.25, std::u16string(u"t\xD800\0x", 4)};
    WireMessage end{WireKind::LoadEnd, 4, 9, u"cannot fetch", {}, 2, 1};
    return {created, navigate, message, end, WireMessage{WireKind::BrowserDestroyed, 0xFFFFFFFFu, 0, u"", {}, 0, 0}};
}

TEST(CefChannel, MessagesDecodeToWhatWasEncoded) {
    for (const WireMessage& m : Samples()) {
        const std::string framed = EncodeMessage(m);
        auto decoded = DecodeMessage(std::string_view(framed).substr(4));
        ASSERT_TRUE(decoded) << decoded.status().message;
        EXPECT_TRUE(*decoded == m) << static_cast<int>(m.kind);
    }
}

TEST(CefChannel, DamagedBodiesAreRefused) {
    // Every cut of every sample is refused, and so are these.
    for (const WireMessage& m : Samples()) {
        const std::string body = EncodeMessage(m).substr(4);
        for (std::size_t n = 0; n < body.size(); ++n)
            EXPECT_FALSE(DecodeMessage(std::string_view(body).substr(0, n))) << static_cast<int>(m.kind) << " cut at " << n;
        EXPECT_FALSE(DecodeMessage(body + '\0')) << "trailing byte";
    }
    const std::string cases[] = {
        std::string("\x09\0\0\0\0", 5),                                           // unknown kind
        std::string("\x10\0\0\0\0\0\0\0\0\x01\0\0\0\x01\x02", 15),                // bool that is 2
        std::string("\x10\0\0\0\0\0\0\0\0\x01\0\0\0\x07", 14),                    // unknown argument type
        std::string("\x10\0\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF", 13),                  // more arguments than bytes
        std::string("\x02\0\0\0\0\0\0\0\0\xFF\xFF\xFF\x7F", 13),                  // text longer than the body
    };
    for (const std::string& body : cases) EXPECT_FALSE(DecodeMessage(body));
}

}  // namespace
