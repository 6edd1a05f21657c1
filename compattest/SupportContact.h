// The support-contact check: does the support site accept a connection?
//
// ContactSupportSite looks the host up (through the resolver), connects a TCP
// stream to the first address at the port, sends "GET / HTTP/1.0\r\n\r\n",
// receives once (at most 1024 bytes; the answer is not examined) and closes.
// The answer is 1 when the connection was accepted, 2 otherwise (no address,
// no socket, refused, timed out). Connecting and receiving each have a
// time-out, so the check always ends by itself.
//
// SupportContact runs the check on a thread of its own and publishes the
// result and a finished flag, which the contact dialog polls; the thread is
// never stopped from outside, and the destructor joins it (bounded by the
// time-outs).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <sys/socket.h>

namespace velmora::compat {

struct SocketAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// The first address of `host` at `port`, or nullopt.
using Resolver = std::function<std::optional<SocketAddress>(const std::string& host, uint16_t port)>;
std::optional<SocketAddress> SystemResolve(const std::string& host, uint16_t port);

struct ContactTarget {
    std::string host;
    uint16_t port = 80;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{10000};
    Resolver resolve = SystemResolve;
};

constexpr int kContactReached = 1, kContactFailed = 2;

int ContactSupportSite(const ContactTarget& target);

class SupportContact {
public:
    explicit SupportContact(ContactTarget target);
    ~SupportContact();
    SupportContact(const SupportContact&) = delete;
    SupportContact& operator=(const SupportContact&) = delete;

    bool Finished() const { return finished_.load(); }
    // kContactFailed until the check has reached the site.
    int Result() const { return result_.load(); }

private:
    std::atomic<int> result_{kContactFailed};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace velmora::compat
