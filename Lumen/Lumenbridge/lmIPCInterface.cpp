#include "Lumen/Lumenbridge/lmIPCInterface.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCMessages.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"
#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace lmif {

namespace {
void Log(const std::u16string& text) { Pyx::Log::GetClient(u"lmIPCInterface")->OutputString(1, text.c_str()); }
}  // namespace

lmIPCInterface::lmIPCInterface(lmIPCManager* manager)
    : manager_(manager), queue_(manager->GetIPCQueue()), pipe_(manager->GetIPCPipe()) {}

lmIPCInterface::~lmIPCInterface() {
    if (replyEvent_) lmIPCBlockedResponse::UnregisterClientEvent(replyToken_);
}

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
    // The first two messages the server handles: where the blocks are, and the
    // size table it must share with this client.
    auto* m0 = new (*this) InitializeSharedMemoryMsg(static_cast<uint32_t>(queue_->GetSharedBytesOffset(blocks_)));
    auto* m1 = new (*this) ValidateMessageSizeMsg(lmIPCCommand::messageSizes);
    return m0 && m1 && QueueRequest(m0) && QueueRequest(m1);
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

uint8_t* lmIPCInterface::NewMessage(uint32_t size) { return static_cast<uint8_t*>(LMIPCAllocate(queue_, size)); }

bool lmIPCInterface::Flush() {
    const bool ok = queue_->QueueData(held_.data(), held_.size());
    held_.clear();
    if (!ok) manager_->MarkUnhealthy();
    return ok;
}

// The held messages and this one go in one run.
bool lmIPCInterface::QueueRequest(void* message) {
    if (!message) return false;
    held_.push_back(message);
    return Flush();
}

bool lmIPCInterface::PostRequest(void* message) {
    if (!message) return false;
    held_.push_back(message);
    return held_.size() < kMaxHeld || Flush();
}

bool lmIPCInterface::PostAnswered(lmIPCCommand* message, lmIPCBlockedResponse& response) {
    if (!message || !replyEvent_ || !PostRequest(message)) return false;
    unanswered_.emplace_back(message, &response);
    return true;
}

void lmIPCInterface::NameReply(lmIPCBlockedResponse& response, uint32_t processId) {
    if (!replyEvent_) {
        replyName_ = response.CreateUniqueName(processId);
        replyToken_ = response.GetToken();
        replyEvent_ = std::make_unique<Pyx::WEvent>(false, false, manager_->ObjectName(replyName_).c_str());
        lmIPCBlockedResponse::RegisterClientEvent(replyEvent_.get(), replyToken_);
        return;
    }
    response.SetName(replyName_, replyToken_);
}

bool lmIPCInterface::WaitForReply(lmIPCBlockedResponse& response, uint32_t timeoutMs) {
    // Most answers come within a millisecond: only a later one costs a look at
    // the server's processor time.
    constexpr uint32_t kQuickMs = 1;
    if (timeoutMs == Pyx::kWaitForever || timeoutMs <= kQuickMs) return response.WaitForServer(timeoutMs);
    if (response.WaitForServer(kQuickMs)) return true;
    uint64_t worked = 0;
    const bool watched = manager_->ServerProcessorTime(worked);
    uint32_t wait = timeoutMs - kQuickMs;
    for (uint32_t round = 1;; ++round) {
        if (response.WaitForServer(wait)) return true;
        // No answer within the time-out: a server whose command thread used
        // the processor meanwhile is still working towards it (on a busy
        // machine its turn comes late) and is given another time-out, up to
        // kMostReplyTimeOuts in all; one whose command thread did not (stopped,
        // stuck on a lock, gone) is given up, whatever its other threads do.
        uint64_t now = 0;
        if (!watched || round >= kMostReplyTimeOuts || !manager_->ServerProcessorTime(now) || now == worked)
            return false;
        worked = now;
        wait = timeoutMs;
    }
}

bool lmIPCInterface::SendAndWait(lmIPCCommand* message, lmIPCBlockedResponse& response, uint32_t timeoutMs) {
    const bool answered = replyEvent_ && replyEvent_->IsValid() && QueueRequest(message) &&
                          WaitForReply(response, timeoutMs);
    response.FreeClientResources();
    if (!answered) {
        manager_->MarkUnhealthy();
        return false;
    }
    // The server answers in queue order: every message queued before this one
    // has had its answer.
    for (auto& [block, earlier] : unanswered_)
        if (earlier->Replied()) queue_->Delete(block);
    unanswered_.clear();
    return true;
}

bool lmIPCInterface::ProcessRequest(lmIPCServer& handler, const lmIPCCommand& checked, uint8_t* shared,
                                    const ipc::Decoded& d) {
    const lmIPCCommand::Handler run = d.id < ipc::kMessageCount ? lmIPCCommand::messageMap[d.id] : nullptr;
    return run && run(handler, checked, shared, d);
}

void* lmIPCInterface::NextMessage(uint32_t& size) {
    // Messages come in runs (a held batch, a request right after an answer):
    // look for the next one for a moment before sleeping on the queue, since a
    // wake-up costs more than the look.
    const auto until = std::chrono::steady_clock::now() + kPollBeforeSleep;
    do {
        if (void* p = queue_->GetNextData(0, &size)) return p;
        PollStep();
    } while (std::chrono::steady_clock::now() < until);
    return queue_->GetNextData(100, &size);
}

bool lmIPCInterface::ProcessNextCommand(lmIPCServer* handler) {
    uint32_t size = 0;
    auto* shared = static_cast<uint8_t*>(NextMessage(size));
    if (!shared) return false;
    // The peer can change the shared message at any time: check and use a copy
    // (in a buffer kept from message to message).
    copy_.assign(shared, shared + (size <= ipc::kMaxMessageBytes ? size : 0));
    ipc::Decoded d;
    const ipc::Verdict verdict = ipc::Decode(copy_.data(), size, d);
    if (verdict == ipc::Verdict::kDrop) {
        Log(u"Dropped a message with an unknown id " + Pyx::W(std::to_string(d.id)) + u".");
        queue_->Delete(shared);
        return true;
    }
    if (verdict == ipc::Verdict::kRefuse || !handler ||
        !ProcessRequest(*handler, *reinterpret_cast<const lmIPCCommand*>(copy_.data()), shared, d)) {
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
