// Test fixture: a TCP listener on 127.0.0.1 standing in for the support site.
// It accepts connections on a thread of its own, reads once and answers with a
// short HTTP reply (or, when `silent`, keeps the connection open without a
// word until it is stopped). Loopback only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace velmora::compat::testing {

class LoopbackSite {
public:
    explicit LoopbackSite(bool silent = false) : silent_(silent) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackSite() {
        stop_ = true;
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }

    // A port on which nothing listens (bound once, then closed).
    static uint16_t ClosedPort() {
        LoopbackSite site;
        return site.port();
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++accepted_;
            if (silent_) {
                held_.push_back(c);
                continue;
            }
            pollfd r{c, POLLIN, 0};
            char buffer[256];
            if (::poll(&r, 1, 2000) > 0) (void)::recv(c, buffer, sizeof buffer, 0);
            static const char kAnswer[] = "HTTP/1.0 200 OK\r\n\r\n";
            (void)::send(c, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
            ::close(c);
        }
    }

    bool silent_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace velmora::compat::testing
