// Pyx::IPCPipe: a named byte stream between two processes of the same user, for
// bulk data beside a queue.
//
// It is a Unix-domain stream socket named after the pipe in the user's socket
// folder (owner-only). The creating side binds and listens in Initialize and
// accepts its peer on the first Read or Write, waiting at most the connect
// time-out (30 s unless set); the other side connects in Initialize, retrying
// until the same time-out. Each side accepts only a peer of the same user.
//
// Write sends every byte or fails; Read returns at least one byte (at most
// `count`) or fails. A write to a peer that is gone never raises SIGPIPE: it
// fails. Any failure (peer gone, end of stream, time-out, wrong peer) sets the
// failed flag, which stays set and which the owner reads with HasFailed. The
// creator removes the name at the latest when it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Pyx {

class IPCPipe {
public:
    IPCPipe(const char16_t* name, bool create);
    ~IPCPipe();
    IPCPipe(const IPCPipe&) = delete;
    IPCPipe& operator=(const IPCPipe&) = delete;

    // Access mode 2 (both directions) and read mode 0 (byte stream) are the only
    // ones there are; others are refused.
    bool Initialize(uint32_t accessMode = 2, uint32_t readMode = 0);
    bool Write(const void* bytes, uint32_t count);
    bool Read(void* buffer, uint32_t count, uint32_t* countRead);

    bool HasFailed() const { return failed_.load(std::memory_order_acquire); }
    // True when the connected peer has closed its end (the failed flag is then
    // set too) or the pipe failed before; never waits. False before a creator
    // has accepted its peer.
    bool PeerClosed();
    void SetConnectTimeout(uint32_t ms) { connectTimeoutMs_ = ms; }
    // Path of the socket (empty before Initialize).
    const std::string& GetPath() const { return path_; }

private:
    bool EnsureConnected();
    bool Fail();

    std::string name_;
    std::string path_;
    bool create_;
    int listenFd_ = -1;
    int fd_ = -1;
    uint32_t connectTimeoutMs_ = 30000;
    std::atomic<bool> failed_{false};
};

}  // namespace Pyx
