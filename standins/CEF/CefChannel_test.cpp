/*
 * Checks the channel's byte format in both directions and its limits on arguments. Samples
 * supplies messages that must survive encoding and decoding unchanged; the same bytes, cut short
 * or extended, must be refused. Hand-written bodies reach damage that cutting cannot produce, and
 * a socket pair shows that Send applies the argument limit before anything reaches the peer. Tests
 * that call DecodeMessage on encoded samples first drop the four-byte length, as Receive does.
 */
#include "CefChannel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cmath>

namespace {

using namespace cefstandin;

// One message of each kind. Fields that a kind does not carry must keep their defaults here: they
// are not sent, so another value would make the comparison after decoding fail.
std::vector<WireMessage> Samples() {
    WireMessage created{WireKind::BrowserCreated, 3, 0, u"", {}, 0, 0};
    WireMessage navigate{WireKind::Navigate, 3, 9, u"http://127.0.0.1:1/\U0001F600", {}, 0, 0};
    WireMessage message{WireKind::ProcessMessage, 4, 0, u"UIMessage", {}, 0, 0};
    // One argument of each type. The explicit length 4 keeps the text whole past its NUL: t, a
    // lone surrogate, NUL and x.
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
    // Explicit lengths keep the embedded zero bytes. The second case reads as kind 16, browser 0,
    // an empty name, one argument, type 1, value 2: 1 + 4 + 4 + 4 + 1 + 1 = 15 bytes.
    const std::string cases[] = {
        std::string("\x09\0\0\0\0", 5),                                           // unknown kind
        std::string("\x10\0\0\0\0\0\0\0\0\x01\0\0\0\x01\x02", 15),                // bool that is 2
        std::string("\x10\0\0\0\0\0\0\0\0\x01\0\0\0\x07", 14),                    // unknown argument type
        std::string("\x10\0\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF", 13),                  // more arguments than bytes
        std::string("\x02\0\0\0\0\0\0\0\0\xFF\xFF\xFF\x7F", 13),                  // text longer than the body
    };
    for (const std::string& body : cases) EXPECT_FALSE(DecodeMessage(body));
}

// A message holds no more arguments than a list may: a body of millions of one-byte
// arguments is refused before any is made, and nothing bigger is sent.
TEST(CefChannel, ArgumentCountIsBoundedByWhatAListHolds) {
    auto body = [](uint32_t count) {
        std::string b("\x10\x04\0\0\0\0\0\0\0", 9);  // process message, browser 4, empty name
        for (int i = 0; i < 4; ++i) b += static_cast<char>((count >> (8 * i)) & 0xFF);
        b.append(count, '\0');  // null arguments, one byte each
        return b;
    };
    auto full = DecodeMessage(body(static_cast<uint32_t>(kMaxListEntries)));
    ASSERT_TRUE(full) << full.status().message;
    EXPECT_EQ(full->arguments.size(), kMaxListEntries);
    // These bodies really hold as many bytes as they claim arguments, and 10,000,013 bytes is
    // below kMaxBody, so only the argument limit can refuse them. Matching the reason proves that.
    for (uint32_t count : {static_cast<uint32_t>(kMaxListEntries) + 1, 10'000'000u}) {
        auto refused = DecodeMessage(body(count));
        ASSERT_FALSE(refused) << count;
        EXPECT_NE(refused.status().message.find("too many arguments"), std::string::npos) << refused.status().message;
    }

    // The list and the channel must share one limit. Setting the last allowed index grows the list
    // to its full size, and the two refused calls must leave that size alone.
    CefRefPtr<CefListValue> list = CefListValue::Create();
    EXPECT_TRUE(list->SetNull(kMaxListEntries - 1));
    EXPECT_FALSE(list->SetNull(kMaxListEntries));
    EXPECT_FALSE(list->SetSize(kMaxListEntries + 1));
    EXPECT_EQ(list->GetSize(), kMaxListEntries);

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Each Channel owns its end of the pair and closes it when the test leaves.
    Channel sender(ends[0]), receiver(ends[1]);
    WireMessage tooMany{WireKind::ProcessMessage, 4, 0, u"UIMessage", {}, 0, 0};
    tooMany.arguments.resize(kMaxListEntries + 1);
    EXPECT_FALSE(sender.Send(tooMany));
    EXPECT_EQ(receiver.Receive(std::chrono::milliseconds(0)).outcome, Channel::Outcome::TimedOut);  // nothing went
    // Exactly at the limit the message must pass, which pins the boundary from both sides.
    tooMany.arguments.resize(kMaxListEntries);
    ASSERT_TRUE(sender.Send(tooMany));
    Channel::Received got = receiver.Receive(std::chrono::seconds(10));
    ASSERT_EQ(got.outcome, Channel::Outcome::Message) << got.error;
    EXPECT_EQ(got.message.arguments.size(), kMaxListEntries);
}

}  // namespace
