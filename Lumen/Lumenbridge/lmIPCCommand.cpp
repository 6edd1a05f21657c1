#include "Lumen/Lumenbridge/lmIPCCommand.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxNamedObject.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace lmif {

lmIPCCommand::Handler lmIPCCommand::messageMap[ipc::kMessageCount] = {};
uint32_t lmIPCCommand::messageSizes[ipc::kMessageCount] = {};
Pyx::ProtectedLong lmIPCBlockedResponse::nextUniqueID(0);

namespace {

// The live queues of this process (the current one last) and the client's
// reply events by token. Made on first use and never destroyed, so a back end
// deleted while the process exits can still take its entries out.
struct Registry {
    Pyx::CheckedMutex queuesLock;
    std::vector<Pyx::IPCQueue*> queues VELMORA_GUARDED_BY(queuesLock);
    Pyx::CheckedMutex eventsLock;
    std::map<uint64_t, Pyx::WEvent*> events VELMORA_GUARDED_BY(eventsLock);
};
Registry& TheRegistry() {
    static Registry* const registry = new Registry;
    return *registry;
}
Pyx::CheckedMutex& QueuesLock() VELMORA_RETURN_CAPABILITY(TheRegistry().queuesLock) { return TheRegistry().queuesLock; }
std::vector<Pyx::IPCQueue*>& Queues() VELMORA_REQUIRES(TheRegistry().queuesLock) { return TheRegistry().queues; }
Pyx::CheckedMutex& EventsLock() VELMORA_RETURN_CAPABILITY(TheRegistry().eventsLock) { return TheRegistry().eventsLock; }
std::map<uint64_t, Pyx::WEvent*>& Events() VELMORA_REQUIRES(TheRegistry().eventsLock) { return TheRegistry().events; }

}  // namespace

void LMIPCAddQueue(Pyx::IPCQueue* queue) {
    Pyx::MutexLock g(QueuesLock());
    if (queue) Queues().push_back(queue);
}

void LMIPCRemoveQueue(Pyx::IPCQueue* queue) {
    Pyx::MutexLock g(QueuesLock());
    auto& q = Queues();
    q.erase(std::remove(q.begin(), q.end(), queue), q.end());
}

Pyx::IPCQueue* LMIPCCurrentQueue() {
    Pyx::MutexLock g(QueuesLock());
    return Queues().empty() ? nullptr : Queues().back();
}

void* LMIPCAllocate(Pyx::IPCQueue* queue, std::size_t bytes) {
    void* block = queue && bytes <= ipc::kMaxMessageBytes ? queue->Allocate(uint32_t(bytes)) : nullptr;
    if (!block) {
        Pyx::Log::GetClient(u"lmIPCCommands")->OutputString(1, u"Could not allocate a message in the IPC queue.");
        return nullptr;
    }
    std::memset(block, 0, bytes);
    return block;
}

void* LMIPCAllocate(std::size_t bytes, const char*, int) { return LMIPCAllocate(LMIPCCurrentQueue(), bytes); }

void LMIPCDelete(void* block) {
    if (!block) return;
    Pyx::MutexLock g(QueuesLock());
    // A queue refuses a block that is not one of its own.
    for (auto it = Queues().rbegin(); it != Queues().rend(); ++it)
        if ((*it)->Delete(block)) return;
}

void* lmIPCCommand::operator new(std::size_t size) noexcept { return LMIPCAllocate(size, __FILE__, __LINE__); }

void* lmIPCCommand::operator new(std::size_t size, lmIPCInterface& on, std::size_t extra) noexcept {
    return LMIPCAllocate(on.GetIPCQueue(), size + extra);
}

void lmIPCCommand::operator delete(void* p) noexcept { LMIPCDelete(p); }

void lmIPCCommand::operator delete(void* p, lmIPCInterface&, std::size_t) noexcept { LMIPCDelete(p); }

LightmapInterface* lmIPCCommand::GetLMInterface(const lmIPCServer& server, uint64_t handle) {
    return server.Find(handle);
}

bool lmIPCCommand::ReadFromPipe(Pyx::IPCPipe* pipe, void* buffer, uint32_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        uint32_t got = 0;
        if (!pipe || !pipe->Read(p, count, &got) || got == 0 || got > count) {
            Pyx::Log::GetClient(u"lmIPCCommands")
                ->OutputString(1, u"ReadFromPipe: Pipe failed while transferring data.");
            return false;
        }
        p += got;
        count -= got;
    }
    return true;
}

// ---- the blocked response ----

namespace {
constexpr std::chrono::microseconds kLookBeforeSleep{200};
}  // namespace

lmIPCBlockedResponse::ServerEvent::ServerEvent() = default;
lmIPCBlockedResponse::ServerEvent::~ServerEvent() = default;

lmIPCBlockedResponse::lmIPCBlockedResponse(uint32_t processId, lmIPCInterface& endpoint) {
    std::memset(bytes_, 0, sizeof bytes_);
    endpoint.NameReply(*this, processId);
}

std::u16string lmIPCBlockedResponse::CreateUniqueName(uint32_t processId) {
    const uint32_t counter = uint32_t(nextUniqueID.Increment());
    const std::u16string name = ipc::ResponseEventName(processId, counter);
    SetName(name, counter);
    return name;
}

void lmIPCBlockedResponse::SetName(const std::u16string& name, uint64_t token) {
    ipc::PutResponseName(Base(), name);
    ipc::PutU64(bytes_, ipc::kResponseTokenOffset, token);
}

bool lmIPCBlockedResponse::Replied() const {
    return __atomic_load_n(&bytes_[ipc::kResponseRepliedOffset], __ATOMIC_ACQUIRE) == 1;
}

bool lmIPCBlockedResponse::WaitForServer(uint32_t milliseconds) const {
    Pyx::WEvent* event = nullptr;
    {
        Pyx::MutexLock g(EventsLock());
        const auto it = Events().find(GetToken());
        if (it != Events().end()) event = it->second;
    }
    // The event belongs to the connection, which outlives its requests. It is
    // shared by the connection's blocking messages, so it may still carry the
    // signal of an earlier answer that nobody waited for: wait until this
    // message's own answer is there, within the time given.
    if (!event) return false;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(milliseconds);
    // Most answers come within microseconds: look at the flag for a moment
    // before sleeping on the event, since a wake-up costs more than the look.
    while (!Replied() && std::chrono::steady_clock::now() - start < kLookBeforeSleep) PollStep();
    // A wake-up that is not this answer (a stale signal) sleeps again for what is
    // left, rounded up: the wait never ends before its time.
    while (!Replied()) {
        uint32_t wait = Pyx::kWaitForever;
        if (milliseconds != Pyx::kWaitForever) {
            wait = Pyx::MillisecondsLeft(deadline);
            if (wait == 0) return Replied();
        }
        event->Lock(wait);
    }
    return true;
}

void lmIPCBlockedResponse::FreeClientResources() { ipc::PutU64(bytes_, ipc::kResponseTokenOffset, 0); }

bool lmIPCBlockedResponse::SignalTmpWEvent(const lmIPCBlockedResponse& checked, const lmIPCManager& connection,
                                           ServerEvent& kept) {
    const std::u16string name = checked.GetName();
    __atomic_store_n(&bytes_[ipc::kResponseRepliedOffset], uint8_t(1), __ATOMIC_SEQ_CST);
    if (name.empty()) return false;
    if (!kept.event || kept.name != name) {
        kept.event = std::make_unique<Pyx::WEvent>(false, false, connection.ObjectName(name).c_str());
        kept.name = name;
    }
    return kept.event->Set();
}

uint64_t lmIPCBlockedResponse::RegisterClientEvent(Pyx::WEvent* event, uint64_t token) {
    Pyx::MutexLock g(EventsLock());
    Events()[token] = event;
    return token;
}

void lmIPCBlockedResponse::UnregisterClientEvent(uint64_t token) {
    Pyx::MutexLock g(EventsLock());
    Events().erase(token);
}

}  // namespace lmif
