// lmif::lmIPCManager: one side of the connection between the out-of-process
// back end (client) and the lightmap server program. The client creates the
// named objects of one connection, the server opens them:
//   "LightmapIPC.<c>"          queue, 0x504000 message bytes, 0x404000 shared bytes
//   "LightmapIPCPipe.<c>"      pipe for bulk data
//   "LightmapIPCInitSema.<c>"  semaphore, released once when the server runs
//   "LightmapMonitor.<c>"      process watch of the peer
// where <c> is the connection name (client process id and a random part), so
// two connections never share an object; every object is owner-only.
//
// The server state word (12 bytes at offset 0 of the queue's shared bytes: two
// check tags around a signed state) tells each side how far the other has got:
// 0 created, 1 attached, 2 running, 3 shut down, 4 no baker build, 5 server died.
// Below 3 is healthy. The client waits for the server at most the start-up time
// limit, then kills it and fails. The server's command thread handles messages
// until message 4, a failure report, a refused message or the client setting 3.
// The client's process watch reports a dead server: state 5 and the event
// "lmIfaceServerExeFailure" (schedule 1, through lmInterfaceEventNames' sender).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Pyx {
class OS;
class IPCQueue;
class IPCPipe;
class IPCProcessWatch;
class Semaphore;
class WEvent;
class Thread;
class Process;
}  // namespace Pyx

namespace lmif {

class lmIPCInterface;
class lmIPCServer;

class lmIPCManager {
public:
    enum State : int32_t { kCreated = 0, kAttached = 1, kRunning = 2, kShutDown = 3, kDLLLoadFailed = 4, kServerDied = 5 };
    static constexpr uint32_t kQueueBytes = 0x504000;
    static constexpr uint32_t kSharedBytes = 0x404000;
    static constexpr uint32_t kTag1 = 0x4C4D5331u;  // "LMS1"
    static constexpr uint32_t kTag2 = 0x31534D4Cu;
    static constexpr uint32_t kDefaultStartLimitMs = 30000;

    lmIPCManager(Pyx::OS* os, bool server, std::u16string connection);
    ~lmIPCManager();
    lmIPCManager(const lmIPCManager&) = delete;
    lmIPCManager& operator=(const lmIPCManager&) = delete;

    bool Initialize();
    // Client: waits until the started server runs (true), ends, or outlasts the
    // start-up limit (then it is killed).
    bool ClientInitializeServer(Pyx::Process* process);
    // Server: runs the command thread with `handler` until shutdown.
    bool RunServer(lmIPCServer* handler);
    void ServerShutdown();
    void SetDLLLoadFailed();
    void ProcessFailure();
    // Client: a blocking reply did not come; the connection is no longer used.
    void MarkUnhealthy() { unhealthy_.store(true); }
    // Client: the processor time the server's command thread (the thread that
    // runs the handlers and answers, kCommandThreadName) has used so far, in
    // nanoseconds; false without a server process, or when that thread cannot
    // be found or read. A command thread that waits for a processor, or is
    // stopped, or sleeps on a lock, does not add to it, whatever the server's
    // other threads do; one that works does, however little.
    bool ServerProcessorTime(uint64_t& nanoseconds) const;
    static constexpr const char16_t* kCommandThreadName = u"lmIPCCommand";

    bool IsProcessHealthy() const;
    bool GetDLLLoadFailed() const;
    int32_t GetState() const;

    Pyx::OS* GetOS() const { return os_; }
    lmIPCInterface* GetInterface() const { return interface_.get(); }
    Pyx::IPCQueue* GetIPCQueue() const { return queue_.get(); }
    Pyx::IPCPipe* GetIPCPipe() const { return pipe_.get(); }
    bool IsServer() const { return server_; }
    const std::u16string& GetConnection() const { return connection_; }
    // The name of one of this connection's objects.
    std::u16string ObjectName(std::u16string_view base) const;

    // A new connection name: this process's id and a random part.
    static std::u16string NewConnectionName();
    // True when `name` could be one NewConnectionName made (hex digits and one '.').
    static bool IsConnectionName(std::u16string_view name);
    static void SetStartLimitForTesting(uint32_t ms);

private:
    bool CreateIPCQueue();
    bool CreateProcessMonitor();
    void SetState(int32_t state);
    static uint32_t CommandThread(void* self);

    Pyx::OS* os_;
    bool server_;
    std::u16string connection_;
    std::atomic<bool> active_{true};
    std::atomic<bool> unhealthy_{false};
    std::atomic<bool> running_{false};
    volatile int32_t* state_ = nullptr;
    std::unique_ptr<Pyx::Semaphore> semaphore_;
    std::unique_ptr<Pyx::IPCQueue> queue_;
    std::unique_ptr<Pyx::IPCPipe> pipe_;
    std::unique_ptr<Pyx::IPCProcessWatch> watch_;
    std::unique_ptr<lmIPCInterface> interface_;
    std::unique_ptr<Pyx::Thread> thread_;
    std::unique_ptr<Pyx::WEvent> shutdownEvent_;
    Pyx::Process* process_ = nullptr;
    // Client: the server's command thread, once found (0: not yet).
    mutable std::atomic<uint32_t> commandThread_{0};
    lmIPCServer* handler_ = nullptr;
};

}  // namespace lmif
