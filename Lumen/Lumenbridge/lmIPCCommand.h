// The message records of the lightmap connection and their storage.
//
// lmIPCCommand is the 16-byte header every message starts with (id at 0,
// interface handle at 8). A message record is a class of plain bytes laid out
// exactly as the message (lmIPCProtocol.h holds the layouts: the records'
// constructors fill themselves through its encoders, so there is one piece of
// code per layout); `sizeof` of a record is the message's fixed size and a
// variable tail (texts, points) follows it in the same allocation.
//
// lmIPCCommandTemplate<Id, Msg> binds a record to its id: its constructor
// writes the id and the handle; DoExec runs the record's Exec (server side,
// on the checked private copy, replies written into the shared message); and
// Register(size) puts the size into messageSizes and DoExec into messageMap
// under the id. Every message is registered when the library loads.
//
// Storage: records are made in a queue's shared memory. LMIPCAllocate takes a
// zeroed block from a queue (the process's current one, the last made whose
// manager still lives, when none is named) and LMIPCDelete gives a block back
// to whichever live queue of this process holds it, so a process may hold
// several connections. A block that cannot be had is logged and gives null;
// the records' operator new is then null and the call reports failure.
//
// lmIPCBlockedResponse (104 bytes at 16 of each blocking message): the client's
// reply event name "lmIPCBlock_<pid>_<n>" (UTF-16, zero-terminated), at 64 an
// 8-byte token naming the client's event in this process's table (pointers
// never cross the process boundary), and at 100 the replied flag. A client
// connection makes one reply event, on its first blocking request, and names
// it in every blocking message; the server keeps the event it opened while the
// name stays the same, so a round trip makes no system object.
#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Lumen/Lumenbridge/lmIPCProtocol.h"
#include "Pyx/PyxBasis/PyxProtectedLong.h"

namespace Pyx {
class IPCQueue;
class IPCPipe;
class WEvent;
}  // namespace Pyx

namespace lmif {

// One step of polling memory another process writes: a few pause hints, then
// the processor is offered to whoever waits for it (the peer, on a busy machine).
inline void PollStep() {
    for (int k = 0; k < 16; ++k) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        __asm__ __volatile__("" ::: "memory");
#endif
    }
    sched_yield();
}

class LightmapInterface;
class lmIPCInterface;
class lmIPCManager;
class lmIPCServer;

// ---- message storage ----
void* LMIPCAllocate(std::size_t bytes, const char* file = nullptr, int line = 0);
void* LMIPCAllocate(Pyx::IPCQueue* queue, std::size_t bytes);
void LMIPCDelete(void* block);
// The manager makes its queue this process's current one and takes it back
// when it is destroyed (the one made before becomes current again).
void LMIPCAddQueue(Pyx::IPCQueue* queue);
void LMIPCRemoveQueue(Pyx::IPCQueue* queue);
Pyx::IPCQueue* LMIPCCurrentQueue();

class lmIPCCommand {
public:
    // A message's server action: `checked` is the private copy that passed
    // ipc::Decode, `shared` the message in the queue (reply fields go there).
    // False: the message made no sense (unknown handle...): the connection closes.
    using Handler = bool (*)(lmIPCServer& server, const lmIPCCommand& checked, uint8_t* shared,
                             const ipc::Decoded& d);
    static Handler messageMap[ipc::kMessageCount];
    static uint32_t messageSizes[ipc::kMessageCount];

    explicit lmIPCCommand(uint32_t id) { ipc::PutHeader(header_, id, 0); }

    uint32_t GetId() const { return ipc::GetU32(header_, ipc::kIdOffset); }
    uint64_t GetHandle() const { return ipc::GetU64(header_, ipc::kHandleOffset); }
    uint8_t* Bytes() { return header_; }
    const uint8_t* Bytes() const { return header_; }

    // The server's interface for a handle it issued and that still lives; null otherwise.
    static LightmapInterface* GetLMInterface(const lmIPCServer& server, uint64_t handle);
    // Reads exactly `count` bytes of bulk data; false (and a log line) when the pipe fails.
    static bool ReadFromPipe(Pyx::IPCPipe* pipe, void* buffer, uint32_t count);

    // Records live in the queue: in the current one, or in the endpoint's, with
    // `extra` bytes of tail after the record. Null when the queue has no room.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, lmIPCInterface& on, std::size_t extra = 0) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, lmIPCInterface&, std::size_t) noexcept;
    static void operator delete(void*, void*) noexcept {}

private:
    uint8_t header_[ipc::kHeaderBytes];
};

template <uint32_t Id, class Msg>
class lmIPCCommandTemplate : public lmIPCCommand {
public:
    static constexpr uint32_t kId = Id;
    explicit lmIPCCommandTemplate(uint64_t handle) : lmIPCCommand(Id) { ipc::PutHeader(Bytes(), Id, handle); }

    static bool DoExec(lmIPCServer& server, const lmIPCCommand& checked, uint8_t* shared, const ipc::Decoded& d) {
        return static_cast<const Msg&>(checked).Exec(server, shared, d);
    }
    static void Register(uint32_t size) {
        messageSizes[Id] = size;
        messageMap[Id] = &DoExec;
    }
};

class lmIPCBlockedResponse {
public:
    static constexpr uint32_t kBytes = ipc::kResponseBytes;
    static Pyx::ProtectedLong nextUniqueID;

    // Client: names the response after the endpoint's reply event (made on first use).
    lmIPCBlockedResponse(uint32_t processId, lmIPCInterface& endpoint);
    ~lmIPCBlockedResponse() { FreeClientResources(); }
    lmIPCBlockedResponse(const lmIPCBlockedResponse&) = default;
    lmIPCBlockedResponse& operator=(const lmIPCBlockedResponse&) = default;

    // Writes a new name (the process id, the next counter value, which is also
    // the token) and returns it.
    std::u16string CreateUniqueName(uint32_t processId);
    void SetName(const std::u16string& name, uint64_t token);
    std::u16string GetName() const { return ipc::GetResponseName(Base()); }
    uint64_t GetToken() const { return ipc::GetU64(bytes_, ipc::kResponseTokenOffset); }
    bool Replied() const;

    // Client: waits on the event its token names; true when the server answered in time.
    bool WaitForServer(uint32_t milliseconds) const;
    // Client: the response lets go of the client's event (the connection keeps it).
    void FreeClientResources();

    // The reply event the server keeps open while the client names the same one.
    struct ServerEvent {
        std::u16string name;
        std::unique_ptr<Pyx::WEvent> event;
        ServerEvent();
        ~ServerEvent();
    };
    // Server: sets the replied flag of this (shared) response, then sets the event
    // named in `checked` (the private copy) of `connection`. The message is the
    // client's again after this.
    bool SignalTmpWEvent(const lmIPCBlockedResponse& checked, const lmIPCManager& connection, ServerEvent& kept);

    // The client's events by token.
    static uint64_t RegisterClientEvent(Pyx::WEvent* event, uint64_t token);
    static void UnregisterClientEvent(uint64_t token);

private:
    // The message start, so that the protocol's offsets apply (taken from the object's
    // address: the bytes before it lie outside the array).
    const uint8_t* Base() const { return reinterpret_cast<const uint8_t*>(this) - ipc::kResponseOffset; }
    uint8_t* Base() { return reinterpret_cast<uint8_t*>(this) - ipc::kResponseOffset; }
    uint8_t bytes_[kBytes];
};

static_assert(sizeof(lmIPCCommand) == ipc::kHeaderBytes);
static_assert(sizeof(lmIPCBlockedResponse) == ipc::kResponseBytes);

}  // namespace lmif
