// lmif::lmIPCServer: what the server side's message actions work on. It holds
// the in-process back end that does the baking and the table of live
// interfaces, one slot per process block; a handle is the slot number plus one
// in its low word and the slot's generation in its high word, so a handle of a
// deleted interface (or a made-up one) never reaches the baker.
//
// The actions themselves are the messages' Exec (lmIPCMessages.h), run through
// lmIPCCommand::messageMap by the server's endpoint; they use the accessors
// below. Answer wakes the client of a blocking message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Lumen/Lumenbridge/lmIPCCommand.h"

namespace Pyx {
class OS;
class IPCPipe;
class WEvent;
}

namespace lmif {

class LightmapAPIDLL;
class LightmapInterface;
class lmIPCInterface;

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

    // True after message 4.
    bool ShutdownAsked() const { return shutdownAsked_; }
    void SetShutdownAsked() { shutdownAsked_ = true; }

    Pyx::OS* GetOS() const { return os_; }
    LightmapAPIDLL* GetAPI() const { return api_; }
    lmIPCInterface* GetEndpoint() const { return endpoint_; }
    // The live interface of a handle, or null.
    LightmapInterface* Find(uint64_t handle) const;
    // Takes `iface` (one reference) into the slot of its process block; its handle.
    uint64_t Adopt(uint32_t slot, LightmapInterface* iface);
    // Releases the interface of a live handle; false when the handle is not live.
    bool Drop(uint64_t handle);
    // Process blocks located (message 0).
    bool HaveBlocks() const { return haveBlocks_; }
    void SetHaveBlocks(bool have) { haveBlocks_ = have; }
    // Sets the replied flag of the shared message and wakes its client.
    bool Answer(uint8_t* shared, const lmIPCCommand& checked);

private:
    Pyx::OS* os_;
    LightmapAPIDLL* api_;
    lmIPCInterface* endpoint_;
    lmIPCHandleTable handles_;
    LightmapInterface* interfaces_[lmIPCHandleTable::kSlots] = {};
    bool haveBlocks_ = false;
    lmIPCBlockedResponse::ServerEvent replyEvent_;
    bool shutdownAsked_ = false;
};

}  // namespace lmif
