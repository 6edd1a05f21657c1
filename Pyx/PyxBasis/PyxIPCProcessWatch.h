// Pyx::IPCProcessWatch: tells one side of a two-process connection that the
// other process has ended.
//
// Both sides initialise a watch of the same name: the creating side first (it
// publishes its process id in a small owner-only shared record), the other side
// afterwards (it publishes its own). Each side then watches the other's process
// through a process descriptor on a thread of its own and calls the callback
// exactly once when that process ends (also when it had already ended). The
// creating side starts watching as soon as the peer has published itself.
// Monitor type 2 (watch the peer process) is the only one there is. The
// destructor stops the thread without calling back; the creator removes the
// name. The callback runs on the watch's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace Pyx {

class IPCProcessWatch {
public:
    IPCProcessWatch() = default;
    ~IPCProcessWatch();
    IPCProcessWatch(const IPCProcessWatch&) = delete;
    IPCProcessWatch& operator=(const IPCProcessWatch&) = delete;

    bool Initialize(bool create, uint32_t monitorType, const char16_t* name, std::function<void()> callback);
    // Process id of the peer once known, else 0.
    uint32_t GetPeerProcessId() const;

private:
    void Run();

    struct Record;
    std::string systemName_;
    Record* record_ = nullptr;
    bool creator_ = false;
    int stopFd_ = -1;
    std::function<void()> callback_;
    std::thread thread_;
};

}  // namespace Pyx
