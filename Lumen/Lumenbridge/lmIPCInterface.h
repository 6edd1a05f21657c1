// lmif::lmIPCInterface: the message endpoint of one side of the lightmap
// connection, and the 12 process blocks in the queue's shared memory.
//
// A process block (1600 bytes) holds the baker's process state of one bake
// (bytes 0..1583: finished and cancelled flags, progress, options), its owner
// handle at 1584, its index at 1592 and its size at 1596. The client makes the
// array and tells the server its offset (message 0) and its size table
// (message 1); the client reads a bake's status straight from its block.
//
// Client: NewMessage allocates a zeroed message in the queue (null and a log
// line when the queue is full); Queue appends it; SendAndWait fills the
// blocked response (the connection's reply event "lmIPCBlock_<pid>_<n>", made
// on the first blocking request and kept for the connection's life, since
// requests go one at a time from the caller's thread; the 8-byte token is the
// event's counter value), queues and waits at most `timeoutMs`. True: the
// server answered, read the reply fields and Release the message. False: the
// message is left to the server and the connection is marked unhealthy and
// used no more, so a late answer can never be taken for a later one.
//
// Server: ProcessNextCommand takes one message (100 ms wait), copies it out of
// the shared memory, checks it (lmIPCProtocol Decode) and runs it through the
// lmIPCServer; a refused message shuts this connection down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Pyx/PyxBasis/PyxProtectedLong.h"

namespace Pyx {
class IPCQueue;
class IPCPipe;
class WEvent;
}  // namespace Pyx

namespace lmif {

class lmIPCManager;
class lmIPCServer;

class lmIPCInterface {
public:
    static constexpr uint32_t kBlockCount = 12;
    static constexpr uint32_t kBlockBytes = 1600;
    static constexpr uint32_t kOwnerOffset = 1584;
    static constexpr uint32_t kIndexOffset = 1592;
    static constexpr uint32_t kSizeOffset = 1596;

    explicit lmIPCInterface(lmIPCManager* manager);
    ~lmIPCInterface();
    lmIPCInterface(const lmIPCInterface&) = delete;
    lmIPCInterface& operator=(const lmIPCInterface&) = delete;

    bool Initialize(bool server);
    // Server: the handler of message 0. False when the array does not lie in the region.
    bool SetProcBlockOffset(uint32_t offset);
    uint8_t* GetProcessBlock(uint32_t index) const;
    // Server: the first free block whose index and size check out, with the
    // baker's state zeroed; null when none.
    uint8_t* AllocateProcessBlock();
    void DeallocateProcessBlock(uint64_t handle);

    uint8_t* NewMessage(uint32_t size);
    bool QueueRequest(uint8_t* message);
    bool SendAndWait(uint8_t* message, uint32_t timeoutMs);
    void Release(uint8_t* message);

    bool ProcessNextCommand(lmIPCServer* handler);

    lmIPCManager* GetManager() const { return manager_; }
    Pyx::IPCPipe* GetIPCPipe() const { return pipe_; }

    static Pyx::ProtectedLong nextUniqueID;

private:
    lmIPCManager* manager_;
    Pyx::IPCQueue* queue_;
    Pyx::IPCPipe* pipe_;
    uint8_t* blocks_ = nullptr;
    std::unique_ptr<Pyx::WEvent> replyEvent_;
    std::u16string replyName_;
    uint32_t replyToken_ = 0;
};

}  // namespace lmif
