// lmif::lmIPCInterface: the message endpoint of one side of the lightmap
// connection, and the 12 process blocks in the queue's shared memory.
//
// A process block (1600 bytes) holds the baker's process state of one bake
// (bytes 0..1583: finished and cancelled flags, progress, options), its owner
// handle at 1584, its index at 1592 and its size at 1596. The client makes the
// array and tells the server its offset (message 0) and its size table
// (message 1); the client reads a bake's status straight from its block.
//
// Client: messages are records of lmIPCMessages.h made in this endpoint's
// queue (`new (endpoint) Msg(...)`, null and a log line when the queue is
// full). PostRequest holds a message whose answer nobody waits for and queues
// the held ones together (Flush: at every other request, or once 64 are held),
// so the server takes a run of them in one wake-up instead of one each.
// QueueRequest queues the held messages and then its own at once. PostAnswered
// holds a blocking message whose answer the caller does not need: it is
// deleted once a later answer shows the server got past it. SendAndWait queues
// a blocking one and waits for the server's answer on the connection's reply
// event, `timeoutMs` at a time: a server whose command thread (the one that
// answers) used the processor during a time-out is working towards the answer
// (a busy machine gives it its turn late) and is given another, up to
// kMostReplyTimeOuts in all; one whose command thread used none (stopped, stuck
// on a lock, gone) is given up after one, however busy its other threads are. The reply event
// (NameReply: "lmIPCBlock_<pid>_<n>") is made on the first blocking request and
// kept for the connection's life, since requests go one at a time from the
// caller's thread; a signal left over from an earlier answer is passed over.
// True: the server answered; read the reply and delete
// the message. False: the message is left to the server and the connection is
// marked unhealthy and used no more, so a late answer is never taken for a
// later one.
//
// Server: ProcessNextCommand takes one message (looked for 50 us, then a
// 100 ms wait), copies it out of
// the shared memory, checks it (ipc::Decode) and runs the handler registered
// for its id (ProcessRequest); an unknown id is dropped and logged, anything
// else malformed shuts this connection down.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lumen/Lumenbridge/lmIPCCommand.h"

namespace lmif {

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

    // Raw zeroed bytes in the queue (what a record's operator new uses); null when full.
    uint8_t* NewMessage(uint32_t size);
    bool QueueRequest(void* message);
    bool PostRequest(void* message);
    bool PostAnswered(lmIPCCommand* message, lmIPCBlockedResponse& response);
    // Queues the held messages in order; false (and the connection unhealthy) when one cannot be.
    bool Flush();
    // Queues a blocking message and waits for its answer (see above).
    bool SendAndWait(lmIPCCommand* message, lmIPCBlockedResponse& response, uint32_t timeoutMs);
    static constexpr uint32_t kMostReplyTimeOuts = 10;
    template <class Msg>
    bool SendAndWait(Msg* message, uint32_t timeoutMs) {
        return message && SendAndWait(message, message->Response(), timeoutMs);
    }
    // Client: names `response` after the connection's reply event, made on first use.
    void NameReply(lmIPCBlockedResponse& response, uint32_t processId);

    bool ProcessNextCommand(lmIPCServer* handler);

    lmIPCManager* GetManager() const { return manager_; }
    Pyx::IPCQueue* GetIPCQueue() const { return queue_; }
    Pyx::IPCPipe* GetIPCPipe() const { return pipe_; }

protected:
    // Runs the handler registered for the checked message's id.
    bool ProcessRequest(lmIPCServer& handler, const lmIPCCommand& checked, uint8_t* shared, const ipc::Decoded& d);

private:
    // Server: the next message and its size, looked for during kPollBeforeSleep
    // before the 100 ms wait on the queue.
    void* NextMessage(uint32_t& size);
    // Client: waits for the answer to a queued blocking message (see above).
    bool WaitForReply(lmIPCBlockedResponse& response, uint32_t timeoutMs);

    lmIPCManager* manager_;
    Pyx::IPCQueue* queue_;
    Pyx::IPCPipe* pipe_;
    uint8_t* blocks_ = nullptr;
    static constexpr std::size_t kMaxHeld = 64;
    static constexpr std::chrono::microseconds kPollBeforeSleep{50};
    std::vector<void*> held_;
    std::vector<uint8_t> copy_;  // server: the checked copy of the message being run
    // Blocking messages queued without a wait, with where their answer lands.
    std::vector<std::pair<void*, lmIPCBlockedResponse*>> unanswered_;
    std::unique_ptr<Pyx::WEvent> replyEvent_;
    std::u16string replyName_;
    uint64_t replyToken_ = 0;
};

}  // namespace lmif
