#include "KVR/online/KVRBackgroundTransfer.h"

#include <utility>

#include "KVR/core/KVRTask.h"

KVRBackgroundTransfer::~KVRBackgroundTransfer() {
    if (!thread_.joinable()) return;
    transport_.Cancel();
    Finish();
}

void KVRBackgroundTransfer::Start(std::string what) {
    if (thread_.joinable()) Finish();
    finished_.store(false, std::memory_order_release);
    cancelled_ = false;
    result_ = false;
    if (KVRTask* task = GetTask())
        wait_ = task->GetWebWaits().Begin(std::move(what), [this] { Cancel(); });
    thread_ = std::thread([this] {
        result_ = transport_.Perform();
        finished_.store(true, std::memory_order_release);
    });
}

bool KVRBackgroundTransfer::Finish() {
    if (thread_.joinable()) thread_.join();
    if (wait_ != 0) {
        if (KVRTask* task = GetTask()) task->GetWebWaits().End(wait_);
        wait_ = 0;
    }
    return result_ && !cancelled_;
}

void KVRBackgroundTransfer::Cancel() {
    cancelled_ = true;
    transport_.Cancel();
}

std::string KVRBackgroundTransfer::Cause() const {
    if (cancelled_) return "you stopped waiting for the web service";
    if (transport_.GetTimedOut()) {
        const uint32_t limit = transport_.GetTimeLimit();
        const uint32_t seconds = limit != 0 ? (limit + 999) / 1000 : KVRTransportHTTP::kStallSeconds;
        return "the web service did not answer within " + std::to_string(seconds) + " s";
    }
    return "the web service could not be reached or refused the request";
}
