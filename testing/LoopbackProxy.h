// A proxy on the loopback interface for tests: it speaks HTTP proxying (a
// request with an absolute address, forwarded to the origin) and SOCKS5 (no
// authentication, CONNECT), and records every request that passes through it.
// It connects only to loopback addresses; anything else is refused and recorded
// as refused. Listens on 127.0.0.1; Stop (or the destructor) ends every relay.
#pragma once

#include "TestSupportOnly.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::testing {

struct ProxiedRequest {
    std::string kind;    // "http" or "socks5"
    std::string target;  // the absolute address (http) or host:port (socks5)
    std::string method;  // http only
    bool refused = false;
};

class LoopbackProxy {
public:
    LoopbackProxy() = default;
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    bool Start();
    void Stop();
    int Port() const { return port_; }
    std::vector<ProxiedRequest> Requests() const;

private:
    void AcceptLoop();
    void Serve(int client);
    void ServeHttp(int client, std::string head);
    void ServeSocks(int client);
    void Relay(int a, int b);
    void Record(ProxiedRequest r);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable Pyx::CheckedMutex lock_;
    std::vector<std::thread> connections_ VELMORA_GUARDED_BY(lock_);
    std::vector<ProxiedRequest> requests_ VELMORA_GUARDED_BY(lock_);
};

}  // namespace velmora::testing
