/*
 * Accepts proxy connections on a free loopback port and forwards them to servers on this machine,
 * noting what each client asked for. One thread accepts; each connection gets its own thread,
 * where Serve looks at the first byte to choose SOCKS5 or plain HTTP, the request is recorded, and
 * Relay then copies bytes both ways. A request for any other host is recorded as refused and never
 * connected. The recorded requests and the connection threads share one lock, and an atomic flag
 * tells the accepting and relaying loops to end.
 */
#include "testing/LoopbackProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "Pyx/PyxBasis/PyxWriteAll.h"

namespace velmora::testing {
namespace {

// A stream may deliver fewer bytes than asked for, so this loops until all n have come. A close or
// an error part-way gives false; n of 0 succeeds without reading.
bool ReadExact(int fd, void* buffer, std::size_t n) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool IsLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "localhost"; }

// Takes only a port, so no caller can reach beyond this machine. The caller owns the returned
// descriptor; -1 means no connection, with nothing left open.
int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

LoopbackProxy::~LoopbackProxy() { Stop(); }

bool LoopbackProxy::Start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so bind picks a free one and getsockname reads back
    // which.
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void LoopbackProxy::Stop() {
    // The order matters: once the acceptor has been joined, no new connection thread can appear. A
    // second call finds nothing left to join or close, so the destructor may follow an explicit
    // Stop.
    stopping_.store(true);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> connections;
    {
        // The threads are taken out under the lock but joined without it, because a connection
        // still running may need the same lock in Record.
        Pyx::MutexLock g(lock_);
        connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

std::vector<ProxiedRequest> LoopbackProxy::Requests() const {
    Pyx::MutexLock g(lock_);
    return requests_;
}

void LoopbackProxy::Record(ProxiedRequest r) {
    Pyx::MutexLock g(lock_);
    requests_.push_back(std::move(r));
}

void LoopbackProxy::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listener_, POLLIN, 0};
        // Waits at most 50 ms at a time, so that the loop notices stopping_ even when no client
        // comes.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Pyx::MutexLock g(lock_);
        connections_.emplace_back([this, client] {
            Serve(client);
            ::close(client);
        });
    }
}

void LoopbackProxy::Serve(int client) {
    char first = 0;
    if (!ReadExact(client, &first, 1)) return;
    if (first == 0x05) {
        ServeSocks(client);
        return;
    }
    std::string head(1, first);
    char c = 0;
    // Reading byte by byte ends exactly at the blank line, so a request body stays in the socket
    // for Relay to pass on. The head is capped at 65536 bytes.
    while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos) {
        if (!ReadExact(client, &c, 1)) return;
        head += c;
    }
    ServeHttp(client, std::move(head));
}

void LoopbackProxy::ServeHttp(int client, std::string head) {
    // "METHOD http://host:port/path HTTP/1.1"
    const std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t s1 = line.find(' ');
    const std::size_t s2 = line.rfind(' ');
    ProxiedRequest r{"http", s1 != std::string::npos && s2 > s1 ? line.substr(s1 + 1, s2 - s1 - 1) : "",
                     line.substr(0, s1), false};
    std::string host;
    int port = 80;
    std::string path = "/";
    constexpr std::string_view kScheme = "http://";
    if (r.target.compare(0, kScheme.size(), kScheme) == 0) {
        const std::size_t slash = r.target.find('/', kScheme.size());
        const std::string authority = r.target.substr(kScheme.size(), slash - kScheme.size());
        if (slash != std::string::npos) path = r.target.substr(slash);
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port = std::atoi(authority.c_str() + colon + 1);
    }
    const int origin = IsLoopbackHost(host) ? ConnectLoopback(port) : -1;
    r.refused = origin < 0;
    Record(r);
    if (origin < 0) {
        static const char kRefused[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        Pyx::SendAll(client, kRefused, sizeof kRefused - 1);
        return;
    }
    // Origin form for the server; one request per connection.
    std::string forwarded = r.method + " " + path + line.substr(s2) + "\r\nConnection: close" + head.substr(lineEnd);
    if (Pyx::SendAll(origin, forwarded.data(), forwarded.size())) Relay(client, origin);
    ::close(origin);
}

void LoopbackProxy::ServeSocks(int client) {
    unsigned char count = 0;
    unsigned char methods[255];
    // The offered methods are read to clear them from the stream before the request; count may be
    // 0 to 255, which the buffer holds.
    if (!ReadExact(client, &count, 1) || !ReadExact(client, methods, count)) return;
    const unsigned char noAuth[2] = {0x05, 0x00};
    if (!Pyx::SendAll(client, noAuth, 2)) return;
    unsigned char request[4];
    if (!ReadExact(client, request, 4) || request[0] != 0x05 || request[1] != 0x01) return;
    std::string host;
    if (request[3] == 0x01) {
        unsigned char ip[4];
        if (!ReadExact(client, ip, 4)) return;
        host = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
               std::to_string(ip[3]);
    } else if (request[3] == 0x03) {
        unsigned char length = 0;
        if (!ReadExact(client, &length, 1)) return;
        host.resize(length);
        if (!ReadExact(client, host.data(), length)) return;
    } else {
        return;
    }
    unsigned char portBytes[2];
    if (!ReadExact(client, portBytes, 2)) return;
    // High byte first: 0x1F and 0x90 give 31 * 256 + 144 = 8080.
    const int port = portBytes[0] << 8 | portBytes[1];
    const int origin = IsLoopbackHost(host) ? ConnectLoopback(port) : -1;
    Record(ProxiedRequest{"socks5", host + ":" + std::to_string(port), "", origin < 0});
    unsigned char reply[10] = {0x05, static_cast<unsigned char>(origin < 0 ? 0x02 : 0x00), 0x00, 0x01, 0, 0, 0, 0, 0,
                               0};
    if (!Pyx::SendAll(client, reply, sizeof reply) || origin < 0) {
        if (origin >= 0) ::close(origin);
        return;
    }
    Relay(client, origin);
    ::close(origin);
}

void LoopbackProxy::Relay(int a, int b) {
    char buffer[16384];
    while (!stopping_.load()) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        const int ready = ::poll(p, 2, 50);
        if (ready < 0) return;
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors go to recv as well, where they show as 0 or less and end the
            // relay in both directions.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::recv(p[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            if (!Pyx::SendAll(i == 0 ? b : a, buffer, static_cast<std::size_t>(got))) return;
        }
    }
}

}  // namespace velmora::testing
