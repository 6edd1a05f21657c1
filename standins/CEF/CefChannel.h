// The channel between the browser process and a renderer: one Unix stream
// socket, messages framed as a 4-byte little-endian body length and the body.
//
// Body: kind (1 byte), browser id (u32), then by kind
//   BrowserCreated, BrowserDestroyed   nothing
//   Navigate        navigation id (u32), address (text)
//   ProcessMessage  name (text), argument count (u32), each argument:
//                   type (1 byte: 0 null, 1 bool, 2 int, 3 double, 4 text) and
//                   value (bool 1 byte 0/1, int i32, double 8 bytes, text)
//   LoadEnd         navigation id (u32), frames loaded (u32), script errors
//                   (u32), failure (text; empty when the page loaded)
// Text: count of UTF-16 code units (u32) and the code units, little-endian.
// All integers are little-endian.
//
// DecodeMessage checks every bound: a body that is short, long, of an unknown
// kind or type, bigger than kMaxBody or with more arguments than a list may
// hold (kMaxListEntries) is refused with a reason and never read past; Send
// refuses what the peer would refuse. The peer is another process; whatever it sends is outside data.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CefValues.h"
#include "platform/Status.h"

namespace cefstandin {

enum class WireKind : uint8_t { BrowserCreated = 1, Navigate = 2, BrowserDestroyed = 3, ProcessMessage = 16, LoadEnd = 17 };

inline constexpr uint32_t kMaxBody = 64u << 20;

struct WireMessage {
    WireKind kind = WireKind::BrowserCreated;
    uint32_t browserId = 0;
    uint32_t navigationId = 0;        // Navigate, LoadEnd
    std::u16string text;              // Navigate: address; ProcessMessage: name; LoadEnd: failure
    std::vector<ListEntry> arguments;  // ProcessMessage
    uint32_t frames = 0;              // LoadEnd
    uint32_t scriptErrors = 0;        // LoadEnd

    bool operator==(const WireMessage&) const = default;
};

std::string EncodeMessage(const WireMessage& message);
velmora::platform::Result<WireMessage> DecodeMessage(std::string_view body);

// One end of the channel. Owns the descriptor.
class Channel {
public:
    explicit Channel(int fd) : fd_(fd) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    static velmora::platform::Result<std::unique_ptr<Channel>> Connect(const std::string& socketPath);

    velmora::platform::Status Send(const WireMessage& message);

    enum class Outcome { Message, Closed, TimedOut, Failed };
    struct Received {
        Outcome outcome = Outcome::Failed;
        WireMessage message;  // when Message
        std::string error;    // when Failed
    };
    // Waits up to `timeout` (negative: without limit) for one whole message.
    // Closed: the peer ended the channel between messages.
    Received Receive(std::chrono::milliseconds timeout);

    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace cefstandin
