/*
 * Keeps the baker's live interfaces in slots and gives the client handles in place of pointers.
 * Adopt stores an interface and issues its handle, Find and Drop resolve that handle before
 * touching the slot, and Answer wakes a waiting client. A slot holds an interface exactly while
 * its handle is live, so the array and the handle table must change together.
 */
#include "Lumen/Lumenbridge/lmIPCServer.h"

#include <cstring>
#include <string>
#include <vector>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace lmif {

using namespace ipc;

uint64_t lmIPCHandleTable::Issue(uint32_t slot) {
    if (slot >= kSlots || live_[slot]) return 0;
    live_[slot] = true;
    // Raised before use, so slot 4 first yields 0x0000000100000005.
    ++generation_[slot];
    return (uint64_t(generation_[slot]) << 32) | (slot + 1);
}

int lmIPCHandleTable::Resolve(uint64_t handle) const {
    const uint64_t low = handle & 0xFFFFFFFFu;
    // Zero must go first, or the subtraction below would wrap.
    if (low == 0 || low > kSlots) return -1;
    const uint32_t slot = uint32_t(low - 1);
    return live_[slot] && generation_[slot] == uint32_t(handle >> 32) ? int(slot) : -1;
}

void lmIPCHandleTable::Release(uint64_t handle) {
    // A stale handle resolves to -1 and cannot free the slot's newer owner.
    const int slot = Resolve(handle);
    if (slot >= 0) live_[slot] = false;
}

lmIPCServer::lmIPCServer(Pyx::OS* os, LightmapAPIDLL* api, lmIPCInterface* endpoint)
    : os_(os), api_(api), endpoint_(endpoint) {}

lmIPCServer::~lmIPCServer() {
    replyEvent_.event.reset();
    for (auto*& i : interfaces_) {
        if (i) i->ReleaseReference();
        i = nullptr;
    }
}

LightmapInterface* lmIPCServer::Find(uint64_t handle) const {
    const int slot = handles_.Resolve(handle);
    return slot >= 0 ? interfaces_[slot] : nullptr;
}

uint64_t lmIPCServer::Adopt(uint32_t slot, LightmapInterface* iface) {
    // On a 0 result nothing is stored and the caller still holds its reference.
    const uint64_t handle = iface ? handles_.Issue(slot) : 0;
    if (handle) interfaces_[slot] = iface;
    return handle;
}

bool lmIPCServer::Drop(uint64_t handle) {
    const int slot = handles_.Resolve(handle);
    if (slot < 0) return false;
    interfaces_[slot]->ReleaseReference();
    interfaces_[slot] = nullptr;
    handles_.Release(handle);
    return true;
}

bool lmIPCServer::Answer(uint8_t* shared, const lmIPCCommand& checked) {
    auto* response = reinterpret_cast<lmIPCBlockedResponse*>(shared + kResponseOffset);
    // The event name comes from the checked copy, since the client can still change the shared
    // bytes.
    const auto* name = reinterpret_cast<const lmIPCBlockedResponse*>(checked.Bytes() + kResponseOffset);
    return response->SignalTmpWEvent(*name, *endpoint_->GetManager(), replyEvent_);
}

}  // namespace lmif
