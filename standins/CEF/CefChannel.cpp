/*
 * Turns browser messages into framed bytes and back, and moves them over a Unix stream socket.
 * Send bounds a message, encodes it and writes the frame; Receive reads the four-byte length, then
 * that many bytes, and hands the body without its prefix to DecodeMessage. EncodeMessage and
 * DecodeMessage switch over the same kinds and must change together, field by field in the same
 * order, or the two ends stop understanding each other. The stream itself has no message borders,
 * so a wrong length or a half-read body would put what follows out of step.
 */
#include "CefChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Pyx/PyxBasis/PyxWriteAll.h"

namespace cefstandin {

using velmora::platform::Result;
using velmora::platform::Status;

namespace {

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The count is in code units, not characters or bytes: U+1F600 is two units, so it takes 4 + 2 * 2
// = 8 bytes. Units are copied without conversion, so a lone surrogate survives the trip.
void PutText(std::string& out, const std::u16string& text) {
    PutU32(out, static_cast<uint32_t>(text.size()));
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
}

// Reads fields from the front of a body it does not own; the bytes must outlive it. Each read
// checks what is left before moving pos_, so pos_ never passes data_.size() and the unsigned
// subtraction cannot wrap. A false return means the body is too short, and the caller drops the
// whole message.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool U8(uint8_t& v) {
        if (data_.size() - pos_ < 1) return false;
        v = static_cast<uint8_t>(data_[pos_++]);
        return true;
    }
    bool U32(uint32_t& v) {
        if (data_.size() - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return true;
    }
    // Low word first, matching how EncodeMessage splits a double. If only the high word is
    // missing, the low one is already consumed, so a caller cannot retry after false.
    bool U64(uint64_t& v) {
        uint32_t lo, hi;
        if (!U32(lo) || !U32(hi)) return false;
        v = (static_cast<uint64_t>(hi) << 32) | lo;
        return true;
    }
    bool Text(std::u16string& out) {
        uint32_t count;
        if (!U32(count)) return false;
        // Dividing what is left, rather than doubling count, cannot overflow where size_t has 32
        // bits. The test also comes before resize, so a count of 0x7FFFFFFF with no bytes behind
        // it (0 / 2 < count) is refused without allocating.
        if ((data_.size() - pos_) / 2 < count) return false;
        out.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<char16_t>(static_cast<uint8_t>(data_[pos_ + 2 * i]) |
                                           (static_cast<uint8_t>(data_[pos_ + 2 * i + 1]) << 8));
        pos_ += 2 * static_cast<std::size_t>(count);
        return true;
    }
    std::size_t left() const { return data_.size() - pos_; }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

Status Bad(const char* what) { return Status::Error(EPROTO, std::string("damaged channel message: ") + what); }

}  // namespace

std::string EncodeMessage(const WireMessage& m) {
    std::string body;
    body += static_cast<char>(m.kind);
    PutU32(body, m.browserId);
    switch (m.kind) {
        case WireKind::BrowserCreated:
        case WireKind::BrowserDestroyed:
            break;
        case WireKind::Navigate:
            PutU32(body, m.navigationId);
            PutText(body, m.text);
            break;
        case WireKind::ProcessMessage:
            PutText(body, m.text);
            PutU32(body, static_cast<uint32_t>(m.arguments.size()));
            for (const ListEntry& e : m.arguments) {
                // The variant's index is the type byte on the wire, so the order of alternatives
                // in ListEntry must match cases 0 to 4 in DecodeMessage. A null is the index
                // alone: none of the tests below match it.
                body += static_cast<char>(e.index());
                if (const bool* b = std::get_if<bool>(&e)) body += static_cast<char>(*b ? 1 : 0);
                if (const int32_t* i = std::get_if<int32_t>(&e)) PutU32(body, static_cast<uint32_t>(*i));
                if (const double* d = std::get_if<double>(&e)) {
                    // The bit pattern is sent, not a printed number, so negative zero and NaN
                    // payloads keep their bits. For -0.25 the bits are 0xBFD0000000000000: low
                    // word 0 goes first, then 0xBFD00000.
                    uint64_t bits;
                    std::memcpy(&bits, d, sizeof bits);
                    PutU32(body, static_cast<uint32_t>(bits));
                    PutU32(body, static_cast<uint32_t>(bits >> 32));
                }
                if (const std::u16string* s = std::get_if<std::u16string>(&e)) PutText(body, *s);
            }
            break;
        case WireKind::LoadEnd:
            PutU32(body, m.navigationId);
            PutU32(body, m.frames);
            PutU32(body, m.scriptErrors);
            PutText(body, m.text);
            break;
    }
    // The prefix counts the body only, not itself. BrowserCreated has a body of 1 + 4 = 5 bytes,
    // so the frame starts 05 00 00 00 and is 9 bytes long.
    std::string framed;
    framed.reserve(body.size() + 4);
    PutU32(framed, static_cast<uint32_t>(body.size()));
    framed += body;
    return framed;
}

Result<WireMessage> DecodeMessage(std::string_view body) {
    if (body.size() > kMaxBody) return Bad("too long");
    Reader r(body);
    WireMessage m;
    uint8_t kind;
    if (!r.U8(kind) || !r.U32(m.browserId)) return Bad("short header");
    // WireKind has a fixed uint8_t base, so any byte is a valid value to hold here; the default
    // case below refuses those without a name.
    m.kind = static_cast<WireKind>(kind);
    switch (m.kind) {
        case WireKind::BrowserCreated:
        case WireKind::BrowserDestroyed:
            break;
        case WireKind::Navigate:
            if (!r.U32(m.navigationId) || !r.Text(m.text)) return Bad("short navigation");
            break;
        case WireKind::ProcessMessage: {
            uint32_t count;
            if (!r.Text(m.text) || !r.U32(count)) return Bad("short process message");
            // Both bounds on count come before reserve, so a small body cannot ask for a large
            // allocation just by claiming many arguments.
            if (count > kMaxListEntries) return Bad("too many arguments");
            if (count > r.left()) return Bad("argument count");  // every argument takes a byte at least
            m.arguments.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t type;
                if (!r.U8(type)) return Bad("short argument");
                switch (type) {
                    case 0:
                        m.arguments.emplace_back(std::monostate{});
                        break;
                    case 1: {
                        uint8_t b;
                        // Accepting other non-zero bytes as true would break the rule that an
                        // accepted body encodes back to the same bytes: 2 would come back as 1.
                        if (!r.U8(b) || b > 1) return Bad("bool argument");
                        m.arguments.emplace_back(b == 1);
                        break;
                    }
                    case 2: {
                        uint32_t v;
                        if (!r.U32(v)) return Bad("int argument");
                        m.arguments.emplace_back(static_cast<int32_t>(v));
                        break;
                    }
                    case 3: {
                        uint64_t bits;
                        if (!r.U64(bits)) return Bad("double argument");
                        double d;
                        std::memcpy(&d, &bits, sizeof d);
                        m.arguments.emplace_back(d);
                        break;
                    }
                    case 4: {
                        std::u16string s;
                        if (!r.Text(s)) return Bad("text argument");
                        m.arguments.emplace_back(std::move(s));
                        break;
                    }
                    default:
                        return Bad("argument type");
                }
            }
            break;
        }
        case WireKind::LoadEnd:
            if (!r.U32(m.navigationId) || !r.U32(m.frames) || !r.U32(m.scriptErrors) || !r.Text(m.text))
                return Bad("short load end");
            break;
        default:
            return Bad("unknown kind");
    }
    // Leftover bytes would be lost on encoding again, and they suggest that the two ends disagree
    // about the layout.
    if (r.left() != 0) return Bad("trailing bytes");
    return m;
}

Channel::~Channel() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<Channel>> Channel::Connect(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= so that one zero byte of the cleared address remains as terminator: a
    // sun_path of 108 bytes takes a path of at most 107. An empty path gets the same error.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return Status::Error(ENAMETOOLONG, "channel socket path");
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Status::FromErrno("channel socket");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The status is built before close, which may overwrite errno.
        Status s = Status::FromErrno("connect to " + socketPath);
        ::close(fd);
        return s;
    }
    // From here the Channel owns the descriptor and closes it in its destructor.
    return std::make_unique<Channel>(fd);
}

Status Channel::Send(const WireMessage& message) {
    if (message.arguments.size() > kMaxListEntries) return Status::Error(EMSGSIZE, "too many arguments in a message");
    const std::string bytes = EncodeMessage(message);
    // Takes off the four prefix bytes, since kMaxBody bounds the body alone. The real string size
    // is tested, not the 32-bit length in the frame.
    if (bytes.size() - 4 > kMaxBody) return Status::Error(EMSGSIZE, "channel message too long");
    if (!Pyx::SendAll(fd_, bytes.data(), bytes.size())) return Status::FromErrno("send on channel");
    return Status::Ok();
}

Channel::Received Channel::Receive(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout.count() < 0;
    // One deadline covers header and body together: with a timeout of 100 ms, a header that took
    // 60 ms leaves 40 ms for the body. The steady clock keeps changes of the system time out of
    // it.
    const auto deadline = Clock::now() + (forever ? std::chrono::milliseconds(0) : timeout);
    Received result;

    // Reads exactly `size` bytes; 0 bytes at the very start of a message is a clean close.
    auto readExact = [&](char* out, std::size_t size, bool atStart) -> Outcome {
        std::size_t done = 0;
        while (done < size) {
            int wait = -1;
            if (!forever) {
                // Worked out again on each turn, so interrupted calls and partial reads do not
                // restart the wait.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) return Outcome::TimedOut;
                // poll takes an int, so a long wait is cut to 2^30 ms (about 12 days); when that
                // slice ends, the loop goes round and waits for the rest.
                wait = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, wait);
            if (ready < 0) {
                if (errno == EINTR) continue;
                result.error = std::string("poll on channel: ") + std::strerror(errno);
                return Outcome::Failed;
            }
            if (ready == 0) continue;  // the deadline check above ends the wait
            const ssize_t n = ::recv(fd_, out + done, size - done, 0);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                result.error = std::string("receive on channel: ") + std::strerror(errno);
                return Outcome::Failed;
            }
            if (n == 0) {
                if (atStart && done == 0) return Outcome::Closed;
                result.error = "channel closed inside a message";
                return Outcome::Failed;
            }
            // A stream may deliver a message in pieces, so the loop goes on from here until size
            // bytes are in.
            done += static_cast<std::size_t>(n);
        }
        return Outcome::Message;
    };

    unsigned char header[4];
    Outcome o = readExact(reinterpret_cast<char*>(header), 4, true);
    if (o != Outcome::Message) {
        result.outcome = o;
        return result;
    }
    // The bytes are unsigned, so none is sign-extended. The top one is widened before the shift
    // because 0x80 << 24 does not fit a signed int.
    const uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
    // Tested before the body is allocated, so a bad prefix cannot claim up to 4 GiB.
    if (length > kMaxBody) {
        result.outcome = Outcome::Failed;
        result.error = "channel message too long";
        return result;
    }
    std::string body(length, '\0');
    // Passing false makes an end of stream here a failure, not a clean close. For a length of 0
    // this returns Message without reading, and DecodeMessage then refuses the empty body as a
    // short header.
    o = readExact(body.data(), length, false);
    if (o != Outcome::Message) {
        // A message cut by the deadline leaves the stream out of step: treat as failure.
        result.outcome = Outcome::Failed;
        if (result.error.empty()) result.error = "channel message incomplete";
        return result;
    }
    auto decoded = DecodeMessage(body);
    if (!decoded) {
        result.outcome = Outcome::Failed;
        result.error = decoded.status().message;
        return result;
    }
    result.outcome = Outcome::Message;
    result.message = std::move(decoded.value());
    return result;
}

}  // namespace cefstandin
