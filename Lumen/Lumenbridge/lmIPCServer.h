// lmif::lmIPCServer: the server side's actions for checked messages. It holds
// the in-process back end that does the baking and the table of live
// interfaces, one slot per process block; a handle is the slot number plus one
// in its low word and the slot's generation in its high word, so a handle of a
// deleted interface (or a made-up one) never reaches the baker.
//
// Handle(shared, copy, decoded): `copy` is the checked private copy of the
// message, `shared` the message in the queue (reply fields are written there).
// False means the message did not make sense (unknown handle, no process-block
// array, a failed size check): the connection is then shut down.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Lumen/Lumenbridge/lmIPCProtocol.h"

namespace Pyx {
class OS;
class IPCPipe;
class WEvent;
}

namespace lmif {

class LightmapAPIDLL;
class LightmapInterface;
class lmIPCInterface;

// Reads exactly `count` bytes from the pipe; false (and a log line) when it fails.
bool ReadFromPipe(Pyx::IPCPipe* pipe, void* buffer, uint32_t count);

class lmIPCHandleTable {
public:
    static constexpr uint32_t kSlots = 12;
    uint64_t Issue(uint32_t slot);
    // The slot of a live handle, or -1.
    int Resolve(uint64_t handle) const;
    void Release(uint64_t handle);

private:
    uint32_t generation_[kSlots] = {};
    bool live_[kSlots] = {};
};

class lmIPCServer {
public:
    lmIPCServer(Pyx::OS* os, LightmapAPIDLL* api, lmIPCInterface* endpoint);
    ~lmIPCServer();
    lmIPCServer(const lmIPCServer&) = delete;
    lmIPCServer& operator=(const lmIPCServer&) = delete;

    bool Handle(uint8_t* shared, const uint8_t* copy, const ipc::Decoded& d);
    // True after message 4.
    bool ShutdownAsked() const { return shutdownAsked_; }

private:
    LightmapInterface* Find(uint64_t handle) const;
    bool Answer(uint8_t* shared, const uint8_t* copy);

    Pyx::OS* os_;
    LightmapAPIDLL* api_;
    lmIPCInterface* endpoint_;
    lmIPCHandleTable handles_;
    LightmapInterface* interfaces_[lmIPCHandleTable::kSlots] = {};
    bool haveBlocks_ = false;
    // The client's reply event, kept open while the client names the same one.
    std::u16string replyName_;
    std::unique_ptr<Pyx::WEvent> replyEvent_;
    bool shutdownAsked_ = false;
};

}  // namespace lmif
