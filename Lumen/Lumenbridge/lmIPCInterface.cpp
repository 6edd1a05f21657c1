#include "Lumen/Lumenbridge/lmIPCInterface.h"

#include <cstring>
#include <vector>

#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCProtocol.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace lmif {

Pyx::ProtectedLong lmIPCInterface::nextUniqueID(0);

namespace {
void Log(const std::u16string& text) { Pyx::Log::GetClient(u"lmIPCInterface")->OutputString(1, text.c_str()); }
}  // namespace

lmIPCInterface::lmIPCInterface(lmIPCManager* manager)
    : manager_(manager), queue_(manager->GetIPCQueue()), pipe_(manager->GetIPCPipe()) {}

lmIPCInterface::~lmIPCInterface() = default;

bool lmIPCInterface::Initialize(bool server) {
    if (server) return true;
    blocks_ = static_cast<uint8_t*>(queue_->AllocateSharedBytes(kBlockCount * kBlockBytes));
    if (!blocks_) {
        Log(u"Could not allocate shared memory storage for process status array.");
        return false;
    }
    std::memset(blocks_, 0, kBlockCount * kBlockBytes);
    for (uint32_t k = 0; k < kBlockCount; ++k) {
        uint8_t* b = blocks_ + k * kBlockBytes;
        ipc::PutU64(b, kOwnerOffset, 0);
        ipc::PutU32(b, kIndexOffset, k);
        ipc::PutU32(b, kSizeOffset, kBlockBytes);
    }
    uint8_t* m0 = NewMessage(ipc::kMessageSizes[ipc::kInitializeSharedMemory]);
    uint8_t* m1 = NewMessage(ipc::kMessageSizes[ipc::kValidateMessageSize]);
    if (!m0 || !m1) return false;
    ipc::EncodeInitializeSharedMemory(m0, static_cast<uint32_t>(queue_->GetSharedBytesOffset(blocks_)));
    ipc::EncodeValidateMessageSize(m1, ipc::kMessageSizes);
    return QueueRequest(m0) && QueueRequest(m1);
}

bool lmIPCInterface::SetProcBlockOffset(uint32_t offset) {
    void* p = queue_->GetSharedBytesAt(offset, uint64_t(kBlockCount) * kBlockBytes);
    if (!p || offset % 8 != 0) return false;
    blocks_ = static_cast<uint8_t*>(p);
    return true;
}

uint8_t* lmIPCInterface::GetProcessBlock(uint32_t index) const {
    return blocks_ && index < kBlockCount ? blocks_ + index * kBlockBytes : nullptr;
}

uint8_t* lmIPCInterface::AllocateProcessBlock() {
    if (!blocks_) return nullptr;
    for (uint32_t k = 0; k < kBlockCount; ++k) {
        uint8_t* b = blocks_ + k * kBlockBytes;
        if (ipc::GetU64(b, kOwnerOffset) != 0) continue;
        if (ipc::GetU32(b, kIndexOffset) != k || ipc::GetU32(b, kSizeOffset) != kBlockBytes) {
            Log(u"ProcessBlock data mismatch!  Cannot continue to operate.");
            return nullptr;
        }
        std::memset(b, 0, kOwnerOffset);
        return b;
    }
    return nullptr;
}

void lmIPCInterface::DeallocateProcessBlock(uint64_t handle) {
    if (!blocks_ || handle == 0) return;
    for (uint32_t k = 0; k < kBlockCount; ++k) {
        uint8_t* b = blocks_ + k * kBlockBytes;
        if (ipc::GetU64(b, kOwnerOffset) == handle) {
            ipc::PutU64(b, kOwnerOffset, 0);
            return;
        }
    }
}

uint8_t* lmIPCInterface::NewMessage(uint32_t size) {
    auto* m = static_cast<uint8_t*>(queue_->Allocate(size));
    if (!m) {
        Log(u"Could not allocate a message in the IPC queue.");
        return nullptr;
    }
    std::memset(m, 0, size);
    return m;
}

bool lmIPCInterface::QueueRequest(uint8_t* message) { return message && queue_->QueueData(message); }

void lmIPCInterface::Release(uint8_t* message) {
    if (message) queue_->Delete(message);
}

bool lmIPCInterface::SendAndWait(uint8_t* message, uint32_t timeoutMs) {
    if (!replyEvent_) {
        replyToken_ = static_cast<uint32_t>(nextUniqueID.Increment());
        replyName_ = ipc::ResponseEventName(Pyx::Thread::GetProcessId(), replyToken_);
        replyEvent_ = std::make_unique<Pyx::WEvent>(false, false, manager_->ObjectName(replyName_).c_str());
    }
    ipc::PutResponseName(message, replyName_);
    ipc::PutU64(message, ipc::kResponseOffset + ipc::kResponseTokenOffset, replyToken_);
    bool answered = replyEvent_->IsValid() && QueueRequest(message) && replyEvent_->Lock(timeoutMs);
    answered = answered && __atomic_load_n(&message[ipc::kResponseOffset + ipc::kResponseRepliedOffset],
                                           __ATOMIC_ACQUIRE) == 1;
    if (!answered) manager_->MarkUnhealthy();
    return answered;
}

bool lmIPCInterface::ProcessNextCommand(lmIPCServer* handler) {
    auto* shared = static_cast<uint8_t*>(queue_->GetNextData(100));
    if (!shared) return false;
    const uint32_t size = queue_->GetPayloadSize(shared);
    // The peer can change the shared message at any time: check and use a copy.
    std::vector<uint8_t> copy(shared, shared + (size <= ipc::kMaxMessageBytes ? size : 0));
    ipc::Decoded d;
    const ipc::Verdict verdict = ipc::Decode(copy.data(), size, d);
    if (verdict == ipc::Verdict::kDrop) {
        Log(u"Dropped a message with an unknown id " + Pyx::W(std::to_string(d.id)) + u".");
        queue_->Delete(shared);
        return true;
    }
    if (verdict == ipc::Verdict::kRefuse || !handler || !handler->Handle(shared, copy.data(), d)) {
        Log(u"Refused a malformed message; closing the connection.");
        manager_->ServerShutdown();
        return true;
    }
    if (!ipc::IsBlocking(d.id)) queue_->Delete(shared);
    if (pipe_->HasFailed()) {
        Log(u"Pipe failed");
        manager_->ProcessFailure();
    }
    return true;
}

}  // namespace lmif
